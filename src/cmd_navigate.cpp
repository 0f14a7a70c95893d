/*
 * Moves the tab to another document, by address, reload or history step, and waits until that
 * document has loaded; it also resizes the browser window. The order matters throughout: first the
 * move is requested, then an event shows that the new document has replaced the old one, and only
 * then is the ready state asked for, since the old document would answer that it is complete.
 * After a replacement the page's remembered window is dropped. Navigate and reload end in
 * reportLanding, which turns an HTTP error page into a failure, while history steps just print the
 * tab's address.
 */
#include "cmd_navigate.h"

#include <boost/json/object.hpp>
#include <cmath>
#include <fmt/format.h>

#include "browser.h"
#include "commands.h"
#include "json_text.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// The ready state is checked first because the load event fires once: a listener added after it
// would wait forever.
constexpr std::string_view waitLoadJs = R"js(function() {
  if (document.readyState === 'complete') return true;
  return new Promise(resolve => window.addEventListener('load', () => resolve(true), {once: true}));
})js";

// An empty frameId or loaderId matches any. A frame with a parentId is an iframe and never
// matches.
bool isMainFrameOf(const devtools::Event& e, const std::string& frameId, const std::string& loaderId) {
  auto* f = e.params.if_contains("frame");
  if (!f || !f->is_object()) return false;
  const auto& frame = f->as_object();
  if (frame.contains("parentId")) return false;
  if (!frameId.empty() && stringField(frame, "id") != frameId) return false;
  return loaderId.empty() || stringField(frame, "loaderId") == loaderId;
}

}  // namespace

// The two events carry the frame differently: frameNavigated holds a whole frame object, while
// navigatedWithinDocument has just a frameId beside its other parameters.
bool isMainFrameMove(const devtools::Event& e, const std::string& mainFrameId) {
  if (e.method == "Page.frameNavigated") return isMainFrameOf(e, mainFrameId, "");
  // An iframe that moves within its document says nothing about the tab.
  return e.method == "Page.navigatedWithinDocument" && stringField(e.params, "frameId") == mainFrameId;
}

namespace {

// Runs one history step and reports where the tab ended up.
Result<void> historyStep(cliOptions& opts, int delta) {
  std::string_view name = delta < 0 ? "back failed" : "forward failed";
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  PageHandle& page = *c->page;

  // The history API moves asynchronously; knowing whether there is an entry
  // to move to tells whether a new document is worth waiting for.
  bool moves = false;
  // When the history cannot be read, moves stays false: the step is still taken, but no event is
  // awaited.
  if (auto h = page.call("Page.getNavigationHistory", {}, devtools::after(loadTimeout))) {
    auto* idx = h->if_contains("currentIndex");
    auto* entries = h->if_contains("entries");
    if (idx && idx->is_int64() && entries && entries->is_array()) {
      // With three entries and currentIndex 2, back aims at 1 and moves, while forward aims at 3,
      // past the end, and does not. Waiting for an event in that case would use up the whole
      // deadline.
      int64_t target = idx->as_int64() + delta;
      moves = target >= 0 && target < static_cast<int64_t>(entries->as_array().size());
    }
  }
  auto stepped = page.evaluate(delta < 0 ? "function() { window.history.back(); }"
                                         : "function() { window.history.forward(); }",
                               devtools::after(loadTimeout));
  if (!stepped) return wrap(name, stepped.error());

  // The wait for the event and the wait for the load share this one deadline.
  auto deadline = devtools::after(loadTimeout);
  if (moves) {
    // No method is named here because either of two events can end the step; the predicate tells
    // them apart.
    auto e = page.conn().waitEvent(
        "", page.sessionId(), [&](const devtools::Event& ev) { return isMainFrameMove(ev, page.targetId()); },
        deadline);
    // A move within the same document keeps its window, so only a new document makes the page
    // forget it.
    if (e && e->method == "Page.frameNavigated") page.forgetWindow();
  }
  (void)waitForLoad(page, deadline);

  // The browser is asked for the address, not the page. If it gives none, nothing is printed and
  // the step still counts as done.
  auto url = targetURL(c->browser, page.targetId(), devtools::after(loadTimeout));
  page.settle(devtools::after(loadTimeout));
  if (url) fmt::print("{}\n", *url);
  return {};
}

}  // namespace

namespace {

// Page.navigate to url as given ("" means about:blank); the browser's reply.
// The browser answers once the server has, so a server that never does must
// not hold the command beyond the deadline.
Result<json::object> requestNavigation(PageHandle& page, const std::string& url, Deadline deadline) {
  auto nav = page.call("Page.navigate", {{"url", url.empty() ? "about:blank" : url}}, deadline);
  if (!nav) return nav;
  // A navigation that fails, on an unknown host for example, still gets a normal reply; the
  // failure shows only in errorText.
  if (auto text = stringField(*nav, "errorText"); !text.empty()) return fail("navigation failed: " + text);
  return nav;
}

}  // namespace

Result<void> navigatePage(PageHandle& page, const std::string& url, Deadline deadline) {
  // Sent without waiting, so that the navigation follows at once. Its reply is collected after the
  // navigation's, even when that one failed, and its outcome does not matter.
  auto stopId = page.send("Page.stopLoading");
  if (!stopId) return std::unexpected(stopId.error());
  auto nav = requestNavigation(page, url, deadline);
  (void)page.conn().reply(*stopId, deadline);
  if (!nav) return std::unexpected(nav.error());
  page.forgetWindow();
  std::string loaderId = stringField(*nav, "loaderId");
  if (loaderId.empty()) return {};  // a move within the same document
  std::string frameId = stringField(*nav, "frameId");
  // Matching the loader as well as the frame keeps a late event of an earlier navigation from
  // passing for this one.
  auto e = page.conn().waitEvent(
      "Page.frameNavigated", page.sessionId(),
      [&](const devtools::Event& ev) { return isMainFrameOf(ev, frameId, loaderId); }, deadline);
  if (!e) return std::unexpected(e.error());
  return {};
}

Result<void> loadURL(PageHandle& page, const std::string& url) {
  // One deadline covers both steps: if the new document takes 7 of the 10 seconds to arrive, 3 are
  // left for it to load.
  auto deadline = devtools::after(loadTimeout);
  if (auto r = navigatePage(page, url, deadline); !r) {
    // Running out of time is the load's failure, whichever step it hit.
    if (r.error().kind == ErrorKind::deadline) return wrap("wait load failed", r.error());
    return wrap("navigate failed", r.error());
  }
  if (auto r = waitForLoad(page, deadline); !r) return wrap("wait load failed", r.error());
  return {};
}

// The script's value is not looked at: an answer without an error already means that the document
// has loaded.
Result<void> waitForLoad(PageHandle& page, Deadline deadline) {
  auto r = page.evaluate(waitLoadJs, deadline);
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<void> reportLanding(PageHandle& page) {
  auto r = page.evaluate(landingJs, devtools::after(loadTimeout));
  if (!r) return wrap("cannot read the landing page", r.error());
  auto* o = r->if_object();
  if (!o) return fail("cannot read the landing page");
  auto* urlValue = o->if_contains("url");
  // A missing url is shown as "<nil>" and a missing status counts as 0, which passes as no error.
  std::string url = urlValue ? defaultText(*urlValue) : std::string("<nil>");
  auto* statusValue = o->if_contains("status");
  // The fraction is cut off before the comparison, so 404 fails and 399.9 counts as 399.
  double status = statusValue ? std::trunc(asFloat(*statusValue)) : 0;
  if (status >= 400)
    return fail(fmt::format("{} answered {} \u2014 the page that loaded is the server's error page", url,
                            static_cast<int64_t>(status)));
  fmt::print("{}\n", url);
  return {};
}

namespace {

// A tab held by a native dialog answers nothing but browser-side commands,
// and a navigation is one of them: it closes the dialog and loads url.
Result<void> navigateFrozenTab(cliOptions& opts, const std::string& url) {
  // The browser connection and the attachment are made separately here, because connect has just
  // failed on this tab. Both end with this function, and cmdNavigate connects afresh afterwards.
  auto browser = connectBrowser(opts);
  if (!browser) return std::unexpected(browser.error());
  auto target = findPageTarget(opts.port);
  if (!target) return std::unexpected(target.error());
  auto page = attachToTarget(*browser, *target);
  if (!page) return std::unexpected(page.error());
  auto nav = requestNavigation(**page, url, devtools::after(loadTimeout));
  if (!nav) return wrap("navigate failed", nav.error());
  return {};
}

}  // namespace

Result<void> cmdNavigate(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn navigate <url>");
  auto c = connect(opts);
  // There are three cases: a tab that answers is loaded as usual, one that does not answer is
  // navigated from the browser's side, and any other connection error is returned as it is.
  if (c) {
    if (auto r = loadURL(*c->page, words[0]); !r) return r;
  } else if (pageNotAnswering(c.error())) {
    if (auto r = navigateFrozenTab(opts, words[0]); !r) return r;
    // The new document answers: attach again and wait for it as usual.
    c = connect(opts);
    if (!c) return std::unexpected(c.error());
    if (auto r = waitForLoad(*c->page, devtools::after(loadTimeout)); !r) return wrap("wait load failed", r.error());
  } else {
    return std::unexpected(c.error());
  }
  return reportLanding(*c->page);
}

Result<void> cmdReload(cliOptions& opts) {
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  PageHandle& page = *c->page;
  auto deadline = devtools::after(loadTimeout);
  auto r = page.evaluate("function() { location.reload(); }", deadline, {}, true);
  if (!r) return wrap("reload failed", r.error());
  // A server that never answers the reload would otherwise hold the command.
  auto e = page.conn().waitEvent(
      "Page.frameNavigated", page.sessionId(),
      [&](const devtools::Event& ev) { return isMainFrameOf(ev, page.targetId(), ""); }, deadline);
  if (!e) return wrap("reload failed", e.error());
  page.forgetWindow();
  // The load gets a fresh deadline, so a reload can wait up to 10 seconds for the new document and
  // 10 more for it to load.
  if (auto w = waitForLoad(page, devtools::after(loadTimeout)); !w) return wrap("wait load failed", w.error());
  return reportLanding(page);
}

Result<void> cmdBack(cliOptions& opts) { return historyStep(opts, -1); }
Result<void> cmdForward(cliOptions& opts) { return historyStep(opts, +1); }

Result<void> cmdResize(cliOptions& opts, const Words& words) {
  if (words.size() < 2) return fail("usage: vorn resize <width> <height>");
  // Both numbers are read before connecting, so a bad one is reported without a browser. Words
  // after the second are ignored.
  auto width = parseInt(words[0]);
  if (!width) return fail("invalid width: " + words[0]);
  auto height = parseInt(words[1]);
  if (!height) return fail("invalid height: " + words[1]);
  auto browser = connectBrowser(opts);
  if (!browser) return std::unexpected(browser.error());
  auto target = findPageTarget(opts.port);
  if (!target) return std::unexpected(target.error());
  auto win = browser->conn->call("Browser.getWindowForTarget", {{"targetId", *target}}, {},
                                 devtools::after(connectTimeout));
  if (!win) return wrap("get window failed", win.error());
  auto* id = win->if_contains("windowId");
  if (!id || !id->is_number()) return fail("get window failed: the browser gave no window id");
  // The size is that of the browser window, not of the page's viewport. The window id is passed
  // back just as the browser gave it.
  auto set = browser->conn->call("Browser.setWindowBounds",
                                 {{"windowId", *id}, {"bounds", {{"width", *width}, {"height", *height}}}},
                                 {}, devtools::after(connectTimeout));
  if (!set) return wrap("resize failed", set.error());
  fmt::print("resized to {}x{}\n", *width, *height);
  return {};
}
