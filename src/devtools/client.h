// A small synchronous DevTools-protocol client: HTTP GET to the browser's
// endpoints and one WebSocket that carries commands, replies and events.
//
// Nothing here throws: library failures come back as error values. Every
// operation takes a deadline and fails with "context deadline exceeded"
// (kind deadline) once it passes; only forever waits for the answer or for
// the connection to close (kind closed).
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/deadline.h"
#include "base/text.h"

namespace devtools {

using ::after;
using ::Deadline;
using ::deadlineExceeded;
using ::forever;

// The body of GET http://host:port/path. The status is not examined.
Result<std::string> httpGet(const std::string& host, int64_t port, const std::string& path,
                            Deadline deadline);

// What an HTTP server answered: its status and body.
struct httpAnswer {
  int status = 0;
  std::string body;
};

// One request to the host and port of at (over TLS when at says so: the
// server's certificate checked against the system's store and host) with
// method ("GET", "POST", "DELETE"...) for target, with body as JSON
// (Content-Type "application/json; charset=utf-8") when it is not empty,
// and at's credentials, if any, as Basic authorization. Any status is an
// answer; only the exchange failing is an error.
Result<httpAnswer> httpRequest(std::string_view method, const httpAddress& at, const std::string& target,
                               const std::string& body, Deadline deadline);

// Several GETs to the same host and port at once, each on its own connection,
// so that their round trips overlap. Answers come back in the order asked.
std::vector<Result<std::string>> httpGetMany(const std::string& host, int64_t port,
                                             const std::vector<std::string>& paths,
                                             Deadline deadline);

// One protocol event: its method, the session it came from (empty for the
// browser) and its params.
struct Event {
  std::string method;
  std::string sessionId;
  boost::json::object params;
};

class Connection {
 public:
  // Opens the WebSocket at url ("ws://host:port/path", or "wss://" over
  // TLS; without a port, 80 or 443; "user:password@" before the host is
  // sent as Basic authorization).
  static Result<std::unique_ptr<Connection>> open(const std::string& url, Deadline deadline);
  static Result<std::unique_ptr<Connection>> open(const httpAddress& at, Deadline deadline);
  ~Connection();

  // Sends one command and returns its id without waiting for the reply, so
  // that independent commands can be pipelined.
  Result<int64_t> send(std::string_view method, boost::json::object params = {},
                       std::string_view sessionId = {});

  // Reads until the reply to id arrives. A reply with an error member becomes
  // an error whose text is the browser's message (kind contextGone when the
  // message says that the document or object went away).
  Result<boost::json::object> reply(int64_t id, Deadline deadline);

  // Reads the reply to id in parts, each handed to part as it arrives: for
  // answers too large to hold (a large page's whole accessibility tree),
  // which the caller reads as a stream. The parts together are the message
  // as the browser sent it ({"id":N,"result":...}). An error reply fails as
  // reply does.
  Result<void> replyStream(int64_t id, Deadline deadline,
                           const std::function<void(std::string_view)>& part);

  // send, then reply.
  Result<boost::json::object> call(std::string_view method, boost::json::object params,
                                   std::string_view sessionId, Deadline deadline);

  // The first event of that method (any method when empty) and session for
  // which match is true (any when match is empty):
  // queued events first, then newly read ones. Unmatched events stay queued.
  Result<Event> waitEvent(std::string_view method, std::string_view sessionId,
                          const std::function<bool(const Event&)>& match, Deadline deadline);

  // Events read while waiting for something else are queued for a later
  // waitEvent. A long-lived connection with target discovery on hears about
  // every tab of the browser, so the queue keeps only the newest limit
  // events (default defaultEventLimit).
  static constexpr size_t defaultEventLimit = 1000;

  // Called with every event as it is read, before it is queued, for what
  // must be answered at once whatever the program is waiting for. It may
  // send commands, never wait for a reply.
  void setEventHook(std::function<void(const Event&)> hook);

  // The queued events, taken out of the queue.
  std::vector<Event> takeEvents();

  void setEventLimit(size_t limit);
  size_t queuedEvents() const;

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace devtools
