#include "browser/navigation.h"

#include <boost/json/object.hpp>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/output.h"
#include "browser/browser.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// Page.navigate to url as given ("" means about:blank); the browser's reply.
// The browser answers once the server has, so a server that never does must
// not hold the command beyond the deadline.
Result<json::object> requestNavigation(PageHandle& page, const std::string& url, Deadline deadline) {
  auto nav = page.call("Page.navigate", {{"url", url.empty() ? "about:blank" : url}}, deadline);
  if (!nav) return nav;
  if (auto text = stringField(*nav, "errorText"); !text.empty()) return fail("navigation failed: " + text);
  return nav;
}

// Opens url in a new tab that takes the place of the tab in use, whose page
// does not answer: the new tab is remembered as the one in use, the old one
// closed by the browser. Says so (see notice).
Result<Connected> replaceStuckTab(cliOptions& opts, const std::string& url) {
  auto browser = connectBrowser(opts);
  if (!browser) return std::unexpected(browser.error());
  auto stuck = findPageTarget(*browser);
  if (!stuck) return std::unexpected(stuck.error());
  // The new tab goes where the stuck one was: into its browser context (a
  // test's own, with its cookies and storage, which ends with the test).
  json::object params{{"url", "about:blank"}};
  if (auto context = targetContext(*browser, *stuck, callDeadline())) params["browserContextId"] = *context;
  auto created = browser->conn->call("Target.createTarget", std::move(params), {}, callDeadline());
  if (!created) return wrap("navigate failed: cannot open a new tab", created.error());
  std::string fresh = stringField(*created, "targetId");
  if (fresh.empty()) return fail("navigate failed: cannot open a new tab: the browser gave no target id");
  if (auto r = rememberTab(*browser, fresh); !r) return wrap("cannot remember the new tab", r.error());
  // It answers dialogs as the stuck one did, and lists what that was asked.
  if (opts.kept) {
    if (auto book = opts.kept->dialogs.find(*stuck); book != opts.kept->dialogs.end())
      opts.kept->dialogs[fresh] = book->second;
  } else {
    moveDialogBook(browser->key, *stuck, fresh);
  }
  (void)browser->conn->call("Target.closeTarget", {{"targetId", *stuck}}, {}, callDeadline());
  notice(opts, "the page of the tab in use did not answer: the tab was closed, and a new tab in its place is now "
               "the one in use");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  if (auto r = loadURL(*c->page, url); !r) return std::unexpected(r.error());
  return c;
}

}  // namespace

bool isMainFrameOf(const devtools::Event& e, const std::string& frameId, const std::string& loaderId) {
  auto* f = e.params.if_contains("frame");
  if (!f || !f->is_object()) return false;
  const auto& frame = f->as_object();
  if (frame.contains("parentId")) return false;
  if (!frameId.empty() && stringField(frame, "id") != frameId) return false;
  return loaderId.empty() || stringField(frame, "loaderId") == loaderId;
}

bool isMainFrameMove(const devtools::Event& e, const std::string& mainFrameId) {
  if (e.method == "Page.frameNavigated") return isMainFrameOf(e, mainFrameId, "");
  // An iframe that moves within its document says nothing about the tab.
  return e.method == "Page.navigatedWithinDocument" && stringField(e.params, "frameId") == mainFrameId;
}

Result<void> navigatePage(PageHandle& page, const std::string& url, Deadline deadline) {
  auto stopId = page.send("Page.stopLoading");
  if (!stopId) return std::unexpected(stopId.error());
  auto nav = requestNavigation(page, url, deadline);
  (void)page.conn().reply(*stopId, deadline);
  if (!nav) return std::unexpected(nav.error());
  page.forgetWindow();
  std::string loaderId = stringField(*nav, "loaderId");
  if (loaderId.empty()) return {};  // a move within the same document
  std::string frameId = stringField(*nav, "frameId");
  auto e = waitForMove(
      page, [&](const devtools::Event& ev) { return isMainFrameOf(ev, frameId, loaderId); }, deadline);
  if (!e) return std::unexpected(e.error());
  return {};
}

Result<devtools::Event> waitForMove(PageHandle& page, const std::function<bool(const devtools::Event&)>& isMove,
                                    Deadline deadline) {
  auto e = page.conn().waitEvent(
      "", page.sessionId(), [&](const devtools::Event& ev) { return isUnloadQuestion(ev) || isMove(ev); },
      deadline);
  if (!e) return e;
  if (isUnloadQuestion(*e)) return fail(std::string(stayText));
  return e;
}

Result<void> loadURL(PageHandle& page, const std::string& url) {
  auto deadline = devtools::after(loadTimeout);
  if (auto r = navigatePage(page, url, deadline); !r) {
    // A navigation that the page's question stopped fails as the browser
    // saw it (aborted); the question is the cause.
    if (auto s = leftOrStayed(page, "navigate failed"); !s) return s;
    // Running out of time is the load's failure, whichever step it hit.
    if (r.error().kind == ErrorKind::deadline) return wrap("wait load failed", r.error());
    return wrap("navigate failed", r.error());
  }
  if (auto r = waitForLoad(page, deadline); !r) return wrap("wait load failed", r.error());
  return {};
}

Result<void> waitForLoad(PageHandle& page, Deadline deadline) {
  auto r = page.evaluate(waitLoadJs, deadline);
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<void> reportLanding(const cliOptions& opts, PageHandle& page) {
  auto r = page.evaluate(landingJs, devtools::after(loadTimeout));
  if (!r) return wrap("cannot read the landing page", r.error());
  auto* o = r->if_object();
  if (!o) return fail("cannot read the landing page");
  auto* urlValue = o->if_contains("url");
  std::string url = urlValue ? defaultText(*urlValue) : std::string("<nil>");
  auto* statusValue = o->if_contains("status");
  double status = statusValue ? std::trunc(asFloat(*statusValue)) : 0;
  if (status >= 400)
    return fail(fmt::format("{} answered {} \u2014 the page that loaded is the server's error page", url,
                            static_cast<int64_t>(status)));
  report(opts, fmt::format("{}\n", url), {{"url", url}});
  return {};
}

Result<void> navigateTo(cliOptions& opts, const std::string& url) {
  auto c = connect(opts);
  if (c) {
    if (auto r = loadURL(*c->page, url); !r) return r;
  } else if (pageNotAnswering(c.error())) {
    // A page held by a dialog or a script that does not end cannot be moved
    // on reliably: a busy page's process stays busy, and a document of the
    // same site would load into it and never answer either. A new tab
    // takes its place.
    auto fresh = replaceStuckTab(opts, url);
    if (!fresh) return std::unexpected(fresh.error());
    c = std::move(fresh);
  } else {
    return std::unexpected(c.error());
  }
  return reportLanding(opts, *c->page);
}

