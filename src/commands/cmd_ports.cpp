// freeport: a port number that nothing listens on.
#include <fmt/format.h>

#include "base/options.h"
#include "base/output.h"
#include "base/words.h"
#include "browser/ports.h"

Result<void> cmdFreeport(cliOptions& opts, const Words&) {
  auto p = freePort();
  if (!p) return std::unexpected(p.error());
  report(opts, fmt::format("{}\n", *p), {{"port", *p}});
  return {};
}
