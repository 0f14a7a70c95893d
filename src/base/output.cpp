/*
 * Sends each message to exactly one place: a result to stdout or into the JSON object, a remark to
 * stderr or the test's list, where it stays bare.
 */
#include "base/output.h"

#include <cstdio>
#include <string>

void report(const cliOptions& opts, std::string_view text, const boost::json::object& fields) {
  if (opts.jsonFields) {
    for (const auto& [key, value] : fields) (*opts.jsonFields)[key] = value;
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void notice(const cliOptions& opts, std::string_view text) {
  if (opts.notices) {
    opts.notices->emplace_back(text);
    return;
  }
  std::string line = "vorn: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}
