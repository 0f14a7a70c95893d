// url: the address of the tab in use, from the browser's listing of tabs.
#include <fmt/format.h>

#include "base/options.h"
#include "base/words.h"
#include "browser/browser.h"

Result<void> cmdURL(cliOptions& opts, const Words&) {
  auto url = tabInUseURL(opts);
  if (!url) return std::unexpected(url.error());
  fmt::print("{}\n", *url);
  return {};
}
