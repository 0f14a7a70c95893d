// navigate, reload, back, forward and resize.
#include "base/json_text.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/navigation.h"
#include "page_scripts.h"

#include <boost/json/object.hpp>
#include <cmath>
#include <fmt/format.h>

namespace json = boost::json;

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
  if (auto h = page.call("Page.getNavigationHistory", {}, devtools::after(loadTimeout))) {
    auto* idx = h->if_contains("currentIndex");
    auto* entries = h->if_contains("entries");
    if (idx && idx->is_int64() && entries && entries->is_array()) {
      int64_t target = idx->as_int64() + delta;
      moves = target >= 0 && target < static_cast<int64_t>(entries->as_array().size());
    }
  }
  auto stepped = page.evaluate(delta < 0 ? historyBackJs : historyForwardJs,
                               devtools::after(loadTimeout));
  if (!stepped) return wrap(name, stepped.error());

  auto deadline = devtools::after(loadTimeout);
  if (moves) {
    // Success is the tab's move, never the step's request alone.
    auto e = waitForMove(
        page, [&](const devtools::Event& ev) { return isMainFrameMove(ev, page.targetId()); }, deadline);
    if (!e && e.error().kind == ErrorKind::deadline)
      return fail(fmt::format("{}: the tab did not move within {}s", name, loadTimeout.count()));
    if (!e) return wrap(name, e.error());
    if (e->method == "Page.frameNavigated") page.forgetWindow();
  }
  (void)waitForLoad(page, deadline);

  auto url = targetURL(c->browser, page.targetId(), devtools::after(loadTimeout));
  page.settle(devtools::after(loadTimeout));
  if (url) report(opts, fmt::format("{}\n", *url), {{"url", *url}});
  return {};
}

}  // namespace

Result<void> cmdNavigate(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn navigate <url>");
  return navigateTo(opts, words[0]);
}

Result<void> cmdReload(cliOptions& opts, const Words&) {
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  PageHandle& page = *c->page;
  auto deadline = devtools::after(loadTimeout);
  auto r = page.evaluate(reloadJs, deadline, {}, true);
  if (!r) return wrap("reload failed", r.error());
  // A server that never answers the reload would otherwise hold the command.
  auto e = waitForMove(
      page, [&](const devtools::Event& ev) { return isMainFrameOf(ev, page.targetId(), ""); }, deadline);
  if (!e) return wrap("reload failed", e.error());
  page.forgetWindow();
  if (auto w = waitForLoad(page, devtools::after(loadTimeout)); !w) return wrap("wait load failed", w.error());
  return reportLanding(opts, page);
}

Result<void> cmdBack(cliOptions& opts, const Words&) { return historyStep(opts, -1); }
Result<void> cmdForward(cliOptions& opts, const Words&) { return historyStep(opts, +1); }

Result<void> cmdResize(cliOptions& opts, const Words& words) {
  if (words.size() < 2) return fail("usage: vorn resize <width> <height>");
  // A window larger than this holds up the browser for half a minute, and
  // one of 0 or less is none.
  constexpr int64_t largest = 16384;
  auto width = parseInt(words[0]);
  if (!width) return fail("invalid width: " + words[0]);
  if (*width < 1 || *width > largest) return fail(fmt::format("invalid width: {} (1 to {})", words[0], largest));
  auto height = parseInt(words[1]);
  if (!height) return fail("invalid height: " + words[1]);
  if (*height < 1 || *height > largest) return fail(fmt::format("invalid height: {} (1 to {})", words[1], largest));
  auto browser = connectBrowser(opts);
  if (!browser) return std::unexpected(browser.error());
  auto target = findPageTarget(opts);
  if (!target) return std::unexpected(target.error());
  auto win = browser->conn->call("Browser.getWindowForTarget", {{"targetId", *target}}, {},
                                 devtools::after(connectTimeout));
  if (!win) return wrap("get window failed", win.error());
  auto* id = win->if_contains("windowId");
  if (!id || !id->is_number()) return fail("get window failed: the browser gave no window id");
  auto set = browser->conn->call("Browser.setWindowBounds",
                                 {{"windowId", *id}, {"bounds", {{"width", *width}, {"height", *height}}}},
                                 {}, devtools::after(connectTimeout));
  if (!set) return wrap("resize failed", set.error());
  // The window's own limits may give it another size than asked: the size
  // it got is the one reported.
  auto got = browser->conn->call("Browser.getWindowBounds", {{"windowId", *id}}, {}, devtools::after(connectTimeout));
  if (!got) return wrap("resize failed", got.error());
  auto* bounds = got->if_contains("bounds");
  auto* o = bounds ? bounds->if_object() : nullptr;
  auto* w = o ? o->if_contains("width") : nullptr;
  auto* h = o ? o->if_contains("height") : nullptr;
  if (!w || !h || !w->is_int64() || !h->is_int64()) return fail("resize failed: the browser gave no window size");
  int64_t gotWidth = w->as_int64(), gotHeight = h->as_int64();
  json::object fields{{"width", gotWidth}, {"height", gotHeight}, {"askedWidth", *width}, {"askedHeight", *height}};
  if (gotWidth == *width && gotHeight == *height)
    report(opts, fmt::format("resized to {}x{}\n", gotWidth, gotHeight), fields);
  else
    report(opts,
           fmt::format("resized to {}x{} (asked for {}x{}; the window allows no other)\n", gotWidth, gotHeight,
                       *width, *height),
           fields);
  return {};
}
