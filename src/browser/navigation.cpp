#include "browser/navigation.h"

#include <boost/json/object.hpp>
#include <cmath>
#include <fmt/format.h>

#include "base/json_text.h"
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

// A tab held by a native dialog answers nothing but browser-side commands,
// and a navigation is one of them: it closes the dialog and loads url.
Result<void> navigateFrozenTab(cliOptions& opts, const std::string& url) {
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
  auto e = page.conn().waitEvent(
      "Page.frameNavigated", page.sessionId(),
      [&](const devtools::Event& ev) { return isMainFrameOf(ev, frameId, loaderId); }, deadline);
  if (!e) return std::unexpected(e.error());
  return {};
}

Result<void> loadURL(PageHandle& page, const std::string& url) {
  auto deadline = devtools::after(loadTimeout);
  if (auto r = navigatePage(page, url, deadline); !r) {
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

Result<void> reportLanding(PageHandle& page) {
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
  fmt::print("{}\n", url);
  return {};
}

Result<void> navigateTo(cliOptions& opts, const std::string& url) {
  auto c = connect(opts);
  if (c) {
    if (auto r = loadURL(*c->page, url); !r) return r;
  } else if (pageNotAnswering(c.error())) {
    if (auto r = navigateFrozenTab(opts, url); !r) return r;
    // The new document answers: attach again and wait for it as usual.
    c = connect(opts);
    if (!c) return std::unexpected(c.error());
    if (auto r = waitForLoad(*c->page, devtools::after(loadTimeout)); !r) return wrap("wait load failed", r.error());
  } else {
    return std::unexpected(c.error());
  }
  return reportLanding(*c->page);
}

