// Attaching to the browser on a DevTools port, choosing the tab that commands
// act on, and remembering that tab between invocations.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/deadline.h"
#include "base/errors.h"
#include "base/options.h"
#include "browser/dialogs.h"
#include "browser/page.h"
#include "browser/page_log.h"
#include "devtools/client.h"

// One entry of the browser's target listing.
struct chromeTarget {
  std::string ID;
  std::string Type;
  std::string URL;
};

// The browser-level connection. The process exit ends it.
struct BrowserHandle {
  std::unique_ptr<devtools::Connection> conn;
  int64_t port = 0;
  int64_t discoverId = 0;  // target discovery, sent but its reply not yet read
  std::string key;         // whose tab memory is this browser's (see browserKey)
};

struct keptAttachment;

// A command's attachment to its tab. One that came from a keptAttachment
// goes back there when the command is done with it.
struct Connected {
  BrowserHandle browser;
  std::unique_ptr<PageHandle> page;  // stable address: element handles point at it
  keptAttachment* keepIn = nullptr;

  Connected(BrowserHandle b, std::unique_ptr<PageHandle> p, keptAttachment* keep = nullptr)
      : browser(std::move(b)), page(std::move(p)), keepIn(keep) {}
  Connected(Connected&& o) noexcept
      : browser(std::move(o.browser)), page(std::move(o.page)), keepIn(std::exchange(o.keepIn, nullptr)) {}
  Connected& operator=(Connected&& o) noexcept {
    if (this == &o) return *this;
    giveBack();
    browser = std::move(o.browser);
    page = std::move(o.page);
    keepIn = std::exchange(o.keepIn, nullptr);
    return *this;
  }
  ~Connected() { giveBack(); }

 private:
  void giveBack();
};

// An attachment to a tab kept from one command to the next in one process
// (the test runner keeps one per test), so that each command does not
// attach anew: its connection, its session (the page domain on, the capture
// script registered, frames attached) and its world. connect takes it when
// it is still good for the tab in use, and the command's Connected gives it
// back.
struct keptAttachment {
  std::string reached;  // the browser it belongs to, as the options named it
  std::string key;      // that browser's tab memory (BrowserHandle::key)
  BrowserHandle browser;
  std::unique_ptr<PageHandle> page;
  // The errors the browser reported for the tabs it was attached to, kept
  // whatever becomes of the attachment.
  pageLog errors{true};
  // The test's tabs' dialog books, by target id: they live as long as the
  // test, in no file.
  std::map<std::string, std::shared_ptr<dialogBook>> dialogs;
  void clear() {
    page.reset();
    browser = {};
  }
};


// The deadline of one call to the browser or the page, from now.
inline Deadline callDeadline() { return after(connectTimeout); }

// The loopback host, always by name.
inline constexpr const char* loopbackHost = "localhost";

// Whether what listens on port is a browser's DevTools endpoint (its
// /json/version names a WebSocket). Fails with "port N answers, but not as
// a browser's DevTools endpoint (...)".
Result<void> checkDevTools(int64_t port);

// Opens the browser-level WebSocket and enables target discovery.
// Fails with "cannot connect to Chrome on port N: ...\nRun: vorn --port N open" or
// "failed to connect: ...".
Result<BrowserHandle> connectBrowser(const cliOptions& opts);

// The address of a tab that a test runner made ready for its next test:
// not a tab of anyone's yet, so no listing shows it.
inline constexpr const char* preparedTabAddress = "about:blank#vorn-next-test";

// The page targets in listing order: ordinary pages, or when there are none,
// every page including the browser's own chrome:// pages. A tab at
// preparedTabAddress is left out unless it is the remembered one.
Result<std::vector<chromeTarget>> listPageTargets(int64_t port);

// The page targets of the browser that opts name (on the port, or with
// --cdp through the browser's own target listing on its WebSocket), and
// the tab in use among them (see findPageTarget; empty when none is listed).
struct pageListing {
  std::vector<chromeTarget> pages;
  std::string inUse;
};
Result<pageListing> listPageTargets(const cliOptions& opts);

// Decodes a target listing body into page targets as listPageTargets does;
// keep is the one tab at preparedTabAddress that is listed (none if empty).
Result<std::vector<chromeTarget>> parsePageTargets(std::string_view body, std::string_view keep = {});
// The same choice among targets already read.
std::vector<chromeTarget> pageTargetsOf(std::vector<chromeTarget> all, std::string_view keep);

// The tab that commands act on: the remembered one while it is listed, else
// the last page. A remembered tab that is gone is forgotten. Fails with
// "no pages open in Chrome" when no page is listed.
Result<std::string> findPageTarget(const cliOptions& opts);
// The same for a browser already connected to.
Result<std::string> findPageTarget(BrowserHandle& browser);

// The tab in use is remembered per browser, whichever address reached it
// (a port, an HTTP endpoint, a WebSocket address): in "vorn-KEY.tab" in the
// temporary directory, KEY naming the browser by its id, the last segment
// of its WebSocket address (/devtools/browser/ID). A browser started anew
// has a new id, so it never inherits the tab of the one before it.

// The key of the browser whose WebSocket address is given: "browser-" and
// 16 hexadecimal digits of a hash of its id (the browser names itself, and
// a name it chose never becomes a path); empty when the address names no
// browser id. Where none is named, the address stands for the browser: a
// port by its number, a --cdp address by "cdp-" and a hash of it.
std::string browserKey(std::string_view socketAddress);
// The key of the browser that opts name, for callers without a connection:
// from a WebSocket address as given; otherwise from the WebSocket address
// that the browser's /json/version names (one request).
Result<std::string> endpointKey(const cliOptions& opts);

std::string selectedTabFile(std::string_view key);
std::string rememberedTab(std::string_view key);
// Remembers the tab in use of browser; for a browser reached on a port, the
// port's record ("vorn-PORT.browser") names it too, for forgetTab(port).
Result<void> rememberTab(const BrowserHandle& browser, const std::string& targetId);
// The same without a connection, the browser named by endpointKey.
Result<void> rememberTab(const cliOptions& opts, const std::string& targetId);
Result<void> rememberTab(int64_t port, const std::string& targetId);
void forgetTab(const BrowserHandle& browser);
// The browser on a port has gone, or is going: the tab it remembered, found
// through the port's record of it, goes with that record. Asks nothing of
// the port.
void forgetTab(int64_t port);
// forgetTab(port), or for --cdp the tab of the browser that endpointKey names.
void forgetTab(const cliOptions& opts);

// What a command does with the page it attaches to. One that only reads it
// (a wait, a snapshot, a check) starts nothing new in it, and does not
// register the capture script for documents made while it is attached: a
// document that the page makes meanwhile of its own accord gets the script
// from the next command, as one made between two commands does.
enum class pageUse { act, read };

// connectBrowser, findPageTarget, attach to that tab and install the capture
// script; or, when opts keep an attachment that is still good for the tab
// in use, that attachment. A tab whose document does not answer (see pageNotAnswering) fails
// after connectTimeout.
Result<Connected> connect(const cliOptions& opts, pageUse use = pageUse::act);
// The attaching half of connect, for a tab already chosen on a browser
// already connected to: a test runner readies the next test's tab with it,
// before that tab is anyone's in use. A tab whose document is only to be
// navigated away from (toBeNavigated) is not given the capture script's
// first run: its next document gets the script as it loads.
Result<Connected> connectTo(const cliOptions& opts, BrowserHandle browser, const std::string& targetId,
                            pageUse use = pageUse::act, bool toBeNavigated = false);

// True for connect's error about a tab whose document does not answer: its
// main thread is busy, or a native dialog that opened while nobody was
// attached holds it. The browser still obeys a navigation of such a tab.
bool pageNotAnswering(const Error& e);

// The address the browser reports for a tab (Target.getTargetInfo).
Result<std::string> targetURL(BrowserHandle& browser, const std::string& targetId,
                              Deadline deadline);
// The title the browser reports for a tab (Target.getTargetInfo).
Result<std::string> targetTitle(BrowserHandle& browser, const std::string& targetId,
                                Deadline deadline);
// The browser context that a tab belongs to (Target.getTargetInfo).
Result<std::string> targetContext(BrowserHandle& browser, const std::string& targetId,
                                  Deadline deadline);

// Attaches to a target in a flattened session (no Page.enable, no capture).
// Fails with "failed to connect: ..." (target discovery) or "failed to
// connect to page: ...".
Result<std::unique_ptr<PageHandle>> attachToTarget(BrowserHandle& browser,
                                                   const std::string& targetId);
