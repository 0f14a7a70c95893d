// test: runs .vorn test files, several at a time, each against a browser of
// its own, and reports each test as it finishes, then a summary.
#include <fmt/format.h>

#include <algorithm>

#include "base/deadline.h"
#include "base/options.h"
#include "base/text.h"
#include "base/words.h"
#include "runner/runner.h"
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
    } else if (w == "--list") {
      s.list = true;
    } else if (w == "--junit" || w == "--shard" || w == "--artifacts" || w == "--test-timeout" || w == "--grep" ||
               w == "--grep-invert" || w == "--retries" || w == "--browser-timeout") {
      if (i + 1 >= words.size()) return fail(w + " requires a value");
      const std::string& v = words[++i];
      if (w == "--browser-timeout") {
        auto d = parseTimeLimit(v);
        if (!d) return fail("invalid browser timeout: " + v);
        s.test.browserTimeout = std::chrono::duration_cast<Clock::duration>(*d);
        s.test.browserTimeoutText = v;
      } else if (w == "--retries") {
        auto n = parseInt(v);
        if (!n || *n < 0 || *n > 100) return fail("invalid retries: " + v + " (0 to 100)");
        s.retries = *n;
      } else if (w == "--grep") {
        s.grep.push_back(v);
      } else if (w == "--grep-invert") {
        s.grepInvert.push_back(v);
      } else if (w == "--junit") {
        s.junit = v;
      } else if (w == "--artifacts") {
        s.test.artifactsDir = v;
      } else if (w == "--shard") {
        if (!parseShard(v, s))
          return fail(fmt::format("invalid shard: {} (--shard I/N runs the I-th of N parts, 1 <= I <= N)", v));
      } else {
        auto d = parseTimeLimit(v);
        if (!d) return fail("invalid test timeout: " + v);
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

// Whether the test is chosen: its file or name holds one of grep's texts
// (any test when there are none) and none of grepInvert's.
bool chosen(const vornTest& t, const runSettings& s) {
  auto holds = [&](const std::string& text) {
    return t.file.find(text) != std::string::npos || t.name.find(text) != std::string::npos;
  };
  if (!s.grep.empty() && std::none_of(s.grep.begin(), s.grep.end(), holds)) return false;
  return std::none_of(s.grepInvert.begin(), s.grepInvert.end(), holds);
}

// Every step's verb is one that a test can run: a typing mistake is found
// before any browser starts. A verb that a variable makes is known only
// when its line runs.
Result<void> checkSteps(const std::vector<vornTest>& tests, CommandLookup steps) {
  for (const auto& t : tests)
    for (const auto& line : t.lines) {
      std::string verb = parseLine(line.text).verb;
      if (verb.find('$') != std::string::npos || isTestStep(verb) || (steps && steps(verb))) continue;
      return fail(fmt::format("parse {}: line {}: unknown command: {}", t.file, line.num, verb));
    }
  return {};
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
  if (auto r = checkSteps(*tests, opts.stepCommands); !r) return r;
  std::erase_if(*tests, [&](const vornTest& t) { return !chosen(t, *settings); });
  if (settings->list) {
    for (const auto& t : *tests) fmt::print("{}\n", testLabel(t));
    return {};
  }
  if (tests->empty()) return fail("no test matches the --grep choice");

  return runSuite(*settings, *tests, opts.stepCommands);
}
