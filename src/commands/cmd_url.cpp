// url: the address of the tab in use.
#include <fmt/format.h>

#include "base/options.h"
#include "base/output.h"
#include "base/words.h"
#include "browser/browser.h"

Result<void> cmdURL(cliOptions& opts, const Words&) {
  Result<std::string> url;
  if (opts.kept) {
    // A test's attachment is at hand: its tab is asked.
    auto c = connect(opts);
    if (!c) return std::unexpected(c.error());
    url = targetURL(c->browser, c->page->targetId(), callDeadline());
    // What connect sent ahead (the capture script's first run) must have
    // run before the command ends, but a page that is busy does not hold it.
    c->page->settle(callDeadline());
  } else {
    // The browser's listing of its tabs holds the address: attaching to
    // the page would cost most of the command.
    url = addressInUse(opts);
    if (!url) return std::unexpected(url.error());
  }
  if (!url) return wrap("failed to get page info", url.error());
  report(opts, fmt::format("{}\n", *url), {{"url", *url}});
  return {};
}
