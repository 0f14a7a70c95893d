// url: the address of the tab in use.
#include <fmt/format.h>

#include "base/options.h"
#include "base/output.h"
#include "base/words.h"
#include "browser/browser.h"

Result<void> cmdURL(cliOptions& opts, const Words&) {
  // Attached, not read from the browser's list of tabs: a navigation that
  // the last command started (a click on a link) commits before the page
  // answers, so the address is where that command led.
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  auto url = targetURL(c->browser, c->page->targetId(), callDeadline());
  // What connect sent ahead (the capture script's first run) must have run
  // before the command ends, but a page that is busy does not hold it.
  c->page->settle(callDeadline());
  if (!url) return wrap("failed to get page info", url.error());
  report(opts, fmt::format("{}\n", *url), {{"url", *url}});
  return {};
}
