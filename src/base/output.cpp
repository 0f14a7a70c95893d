#include "base/output.h"

#include <cstdio>

void report(const cliOptions& opts, std::string_view text, const boost::json::object& fields) {
  if (opts.jsonFields) {
    for (const auto& [key, value] : fields) (*opts.jsonFields)[key] = value;
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}
