// Browser sessions on a Selenium Grid, for a run whose tests have their
// browsers there: made with the WebDriver protocol's new session, driven
// over the DevTools WebSocket that the grid gives each session (se:cdp),
// ended with delete session.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/text.h"

struct gridEndpoint {
  std::string url;                   // as the user wrote it
  httpAddress at;                    // its path without a trailing slash
  boost::json::object capabilities;  // what every session is asked to match
};

// The grid at url (an http:// or https:// address, with the path its
// WebDriver endpoint has, if any), asking for Chrome with --headless=new when headless, and
// extra (a JSON object, the value of VORN_GRID_CAPABILITIES) merged in:
// objects key by key, arrays (the browser's arguments) one after the other.
// Fails with "--grid needs an http:// or https:// address: URL" or "invalid
// VORN_GRID_CAPABILITIES: ...".
Result<gridEndpoint> gridEndpointFor(const std::string& url, bool headless, std::string_view extra);

struct gridSession {
  std::string id;
  std::string cdp;  // the session's DevTools WebSocket
};

// A new session, waited for until deadline (a grid queues requests while
// its slots are busy). Fails with "the grid at URL gave no session: ...".
Result<gridSession> newGridSession(const gridEndpoint& grid, Deadline deadline);

// Ends a session (delete session). Fails with "cannot end the grid session
// ID: ...".
Result<void> endGridSession(const gridEndpoint& grid, const std::string& id, Deadline deadline);

// How the run's guard names a session it ends if the run dies (the
// session's own address on the grid), and how it ends it (see
// startRunGuard).
std::string guardedSession(const gridEndpoint& grid, const std::string& id);
void endGuardedSession(const std::string& what);

// The grid and the session whose DevTools address (se:cdp, such as
// ws://host:4444/session/ID/se/cdp) cdp is; nothing for any other address.
struct gridSessionAddress {
  gridEndpoint grid;
  std::string id;
};
std::optional<gridSessionAddress> gridSessionOf(const std::string& cdp);
