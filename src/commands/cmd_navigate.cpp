// navigate, reload, back, forward and resize.
#include "base/addresses.h"
#include "base/json_text.h"
#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/navigation.h"
#include "page_scripts.h"

#include <boost/json/object.hpp>
#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <string>
#include <vector>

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
  auto address = pageAddress(words[0], opts.baseURL, opts.fileDir);
  if (!address) return std::unexpected(address.error());
  return navigateTo(opts, *address);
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

namespace {

// The page's viewport and the window around it, as the page sees them.
struct pageSize {
  int64_t width = 0, height = 0;              // innerWidth, innerHeight
  int64_t windowWidth = 0, windowHeight = 0;  // outerWidth, outerHeight
};

Result<pageSize> readPageSize(PageHandle& page) {
  auto v = page.evaluate(viewportSizeJs, callDeadline());
  if (!v) return std::unexpected(v.error());
  auto* a = v->if_array();
  if (!a || a->size() != 4) return fail("the page gave no size");
  int64_t n[4];
  for (size_t i = 0; i < 4; i++) {
    auto* d = (*a)[i].is_number() ? &(*a)[i] : nullptr;
    if (!d) return fail("the page gave no size");
    // Rounded half away from zero, without the maths library that every
    // start would load for this one call.
    double x = d->to_number<double>();
    n[i] = static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5);
  }
  return pageSize{n[0], n[1], n[2], n[3]};
}


}  // namespace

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
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  devtools::Connection& browser = *c->browser.conn;
  auto win = browser.call("Browser.getWindowForTarget", {{"targetId", c->page->targetId()}}, {},
                          devtools::after(connectTimeout));
  if (!win) return wrap("get window failed", win.error());
  auto* id = win->if_contains("windowId");
  if (!id || !id->is_number()) return fail("get window failed: the browser gave no window id");
  // The size asked for is the page's: what its layout answers to. The
  // browser sizes the window around it, and a headless window, whose frame
  // the page cannot see, gets the viewport asked for all the same.
  auto set = browser.call("Browser.setContentsSize", {{"windowId", *id}, {"width", *width}, {"height", *height}}, {},
                          devtools::after(connectTimeout));
  if (!set) {
    // A browser that cannot size a window's contents (older versions know
    // no such command) has the window sized around them: the frame is the
    // window less what the page sees of it.
    auto before = readPageSize(*c->page);
    if (!before) return wrap("resize failed", before.error());
    int64_t frameWidth = before->windowWidth - before->width, frameHeight = before->windowHeight - before->height;
    auto bounds = browser.call(
        "Browser.setWindowBounds",
        {{"windowId", *id}, {"bounds", {{"width", *width + frameWidth}, {"height", *height + frameHeight}}}}, {},
        devtools::after(connectTimeout));
    if (!bounds) return wrap("resize failed", bounds.error());
  }
  // The page lays itself out anew a moment after the browser has answered.
  Result<pageSize> got = fail("the page gave no size");
  (void)poll(after(resizeSettleTimeout), std::chrono::milliseconds(20), [&]() -> Result<void> {
    got = readPageSize(*c->page);
    if (!got) return std::unexpected(got.error());
    if (got->width != *width || got->height != *height) return fail("", ErrorKind::notFoundYet);
    return {};
  });
  if (!got) return wrap("resize failed", got.error());
  std::vector<std::string> notes;
  if (got->width != *width || got->height != *height)
    notes.push_back(fmt::format("asked for {}x{}: the window allows no other", *width, *height));
  if (got->windowWidth != got->width || got->windowHeight != got->height)
    notes.push_back(fmt::format("window {}x{}", got->windowWidth, got->windowHeight));
  std::string text = fmt::format("resized to {}x{}", got->width, got->height);
  if (!notes.empty()) text += " (" + fmt::format("{}", fmt::join(notes, "; ")) + ")";
  json::object fields{{"width", got->windowWidth},
                      {"height", got->windowHeight},
                      {"viewport", {{"width", got->width}, {"height", got->height}}},
                      {"askedWidth", *width},
                      {"askedHeight", *height}};
  report(opts, text + "\n", fields);
  return {};
}
