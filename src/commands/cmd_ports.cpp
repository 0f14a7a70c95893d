// freeport: a port number that nothing listens on.
#include <fmt/format.h>

#include "base/options.h"
#include "base/words.h"
#include "browser/ports.h"

Result<void> cmdFreeport(cliOptions&, const Words&) {
  auto p = freePort();
  if (!p) return std::unexpected(p.error());
  fmt::print("{}\n", *p);
  return {};
}
