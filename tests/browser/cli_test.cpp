// The command line of the real binary: usage text, option errors and unknown
// commands, none of which needs a browser.
#include "commands/commands.h"
#include "process.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, UsageGoesToStandardOutputWithStatusOne) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--port", "9300"}, {"--headless", "-w", "2"}}) {
    RunResult r = runVorn(args);
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(CommandLine, ErrorsAreOneLineOnStandardError) {
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--help"}, "vorn: unknown command: --help\n"},
      {{"-h"}, "vorn: unknown command: -h\n"},
      {{"URL"}, "vorn: unknown command: URL\n"},
      {{"--port=9300"}, "vorn: unknown command: --port=9300\n"},
      {{"Snapshot"}, "vorn: unknown command: Snapshot\n"},
      {{"--port"}, "vorn: --port requires a value\n"},
      {{"-w"}, "vorn: --workers requires a value\n"},
      {{"--port", "abc", "url"}, "vorn: invalid port: abc\n"},
      {{"--port", "--headless", "url"}, "vorn: invalid port: --headless\n"},
      {{"--workers", "x", "url"}, "vorn: invalid workers: x\n"},
  };
  for (const auto& c : cases) {
    RunResult r = runVorn(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
