// test: runs .vorn test files, several at a time, each against a browser of
// its own, and reports each test as it finishes, then a summary.
#include <fmt/format.h>

#include "base/deadline.h"
#include "base/options.h"
#include "base/text.h"
#include "base/words.h"
#include "runner/suite.h"
#include "runner/testfile.h"

namespace {

constexpr std::string_view testUsage = "usage: vorn test <file.vorn|dir> [-w N] [--headless]";

// "I/N" with 1 <= I <= N.
bool parseShard(const std::string& text, runSettings& s) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  auto i = parseInt(text.substr(0, slash));
  auto n = parseInt(text.substr(slash + 1));
  if (!i || !n || *i < 1 || *i > *n) return false;
  s.shard = *i;
  s.shards = *n;
  return true;
}

Result<runSettings> parseTestArgs(const cliOptions& opts, const Words& words) {
  runSettings s;
  s.workers = opts.workers;
  s.test.headless = opts.headless;
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w == "-w" || w == "--workers") {
      if (i + 1 >= words.size()) return fail("--workers requires a value");
      auto v = parseInt(words[++i]);
      if (!v) return fail("invalid workers: " + words[i]);
      s.workers = *v;
    } else if (w == "--headless") {
      s.test.headless = true;
    } else if (w == "--browser-per-test") {
      s.test.browserPerTest = true;
    } else if (w == "--junit" || w == "--shard" || w == "--artifacts" || w == "--test-timeout") {
      if (i + 1 >= words.size()) return fail(w + " requires a value");
      const std::string& v = words[++i];
      if (w == "--junit") {
        s.junit = v;
      } else if (w == "--artifacts") {
        s.test.artifactsDir = v;
      } else if (w == "--shard") {
        if (!parseShard(v, s))
          return fail(fmt::format("invalid shard: {} (--shard I/N runs the I-th of N parts, 1 <= I <= N)", v));
      } else {
        auto d = parseDuration(v);
        if (!d || d->count() <= 0) return fail("invalid test timeout: " + v);
        s.test.timeLimit = std::chrono::duration_cast<Clock::duration>(*d);
        s.test.timeLimitText = v;
      }
    } else {
      s.paths.push_back(w);
    }
  }
  if (s.paths.empty()) return fail(std::string(testUsage));
  // At least one test must be able to run.
  if (s.workers < 1) return fail(fmt::format("invalid workers: {} (at least 1)", s.workers));
  return s;
}

}  // namespace

Result<void> cmdTest(cliOptions& opts, const Words& words) {
  auto settings = parseTestArgs(opts, words);
  if (!settings) return std::unexpected(settings.error());
  auto files = discoverTests(settings->paths);
  if (!files) return std::unexpected(files.error());
  // The I-th of N parts: every N-th file from the I-th on, so that the parts
  // differ by one file at most, and N machines run every file once.
  if (settings->shards > 1) {
    std::vector<std::string> part;
    for (size_t i = static_cast<size_t>(settings->shard - 1); i < files->size();
         i += static_cast<size_t>(settings->shards))
      part.push_back((*files)[i]);
    *files = std::move(part);
  }
  auto tests = readTests(*files);
  if (!tests) return std::unexpected(tests.error());

  return runSuite(*settings, *tests, opts.stepCommands);
}
