// test: runs .vorn test files, several at a time, each against a browser of
// its own, and reports each test as it finishes, then a summary.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "base/deadline.h"
#include "base/options.h"
#include "base/output.h"
#include "base/text.h"
#include "browser/emulation.h"
#include "browser/state.h"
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
  Words emulation;  // the options that each test's tab emulates
  s.jsonFields = opts.jsonFields;
  s.workers = opts.workers;
  s.test.headless = opts.headless;
  // --base-url is the command line's, read with its other options.
  s.test.baseURL = opts.baseURL;
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w == "--") {
      // Every word after it is a path.
      s.paths.insert(s.paths.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    if (w == "-w" || w == "--workers") {
      if (i + 1 >= words.size()) return fail("--workers requires a value");
      auto v = parseInt(words[++i]);
      if (!v) return fail("invalid workers: " + words[i]);
      s.workers = *v;
    } else if (w == "--headless") {
      s.test.headless = true;
    } else if (w == "--browser-per-test") {
      s.test.browserPerTest = true;
    } else if (w == "--grid") {
      if (i + 1 >= words.size()) return fail("--grid requires a value");
      s.grid = lowerScheme(words[++i]);
    } else if (w == "--mobile" || w == "--touch" || w == "--reduced-motion") {
      emulation.push_back(w);
    } else if ((w == "--device" || w == "--viewport" || w == "--scale" || w == "--locale" || w == "--timezone" ||
                w == "--geolocation" || w == "--color-scheme" || w == "--user-agent") &&
               i + 1 < words.size()) {
      emulation.push_back(w);
      emulation.push_back(words[++i]);
    } else if (w == "--list") {
      s.list = true;
    } else if (w == "--junit" || w == "--shard" || w == "--artifacts" || w == "--test-timeout" || w == "--grep" ||
               w == "--grep-invert" || w == "--retries" || w == "--browser-timeout" || w == "--report" ||
               w == "--state") {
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
      } else if (w == "--report") {
        s.report = v;
        s.test.keepFailureView = true;
      } else if (w == "--artifacts") {
        s.test.artifactsDir = v;
      } else if (w == "--state") {
        auto state = readStateFile(v);
        if (!state) return wrap("--state", state.error());
        s.test.state = std::make_shared<const savedState>(std::move(*state));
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
  if (!emulation.empty()) {
    auto settings = emulateWords(emulation, {});
    if (!settings) return std::unexpected(settings.error());
    s.test.emulate = std::move(*settings);
  }
  // A grid's address may carry its password: in the environment, it stays
  // out of the process list, where the command line stands for every user
  // to read.
  if (const char* grid = std::getenv("VORN_GRID"); s.grid.empty() && grid && *grid) s.grid = lowerScheme(grid);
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

// Whether a step line takes anything from a variable: a dollar sign that
// is not half of "$$".
bool refersToVariables(std::string_view text) {
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '$') continue;
    if (i + 1 < text.size() && text[i + 1] == '$') {
      i++;
      continue;
    }
    return true;
  }
  return false;
}

// Every step's verb is one that a test can run and its words have the
// shape that the step asks for: a typing mistake is found before any
// browser starts. What a variable puts in a line is known only when the
// line runs: of such a line, only a verb written out is checked.
Result<void> checkSteps(const std::vector<vornTest>& tests, StepLookup steps) {
  for (const auto& t : tests)
    for (const auto* part : {&t.setup, &t.lines, &t.teardown})
      for (const auto& line : *part) {
        // A line of another file (an include, the setup) by its own file and line.
        auto where = [&](const std::string& text) {
          return fail(fmt::format("parse {}: line {}: {}", lineFile(t, line),
                                  line.via.empty() ? line.num : line.via.back().num, text));
        };
        if (!refersToVariables(line.text)) {
          if (auto r = checkStep(steps, expandVars(line.text, {})); !r) return where(r.error().text);
          continue;
        }
        std::string verb = parseLine(line.text).verb;
        if (verb.find('$') != std::string::npos || (steps && steps(verb).row)) continue;
        return where("unknown command: " + verb);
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
  if (auto r = checkSteps(*tests, opts.steps); !r) return r;
  std::erase_if(*tests, [&](const vornTest& t) { return !chosen(t, *settings); });
  if (settings->list) {
    std::string text;
    boost::json::array list;
    for (const auto& t : *tests) {
      text += testLabel(t) + "\n";
      list.push_back(boost::json::object{{"file", t.file}, {"name", t.name}});
    }
    report(opts, text, {{"tests", std::move(list)}});
    return {};
  }
  if (tests->empty()) return fail("no test matches the --grep choice");
  // Never more browsers at once than the machine can hold: the rest would
  // only fail or swap. A grid's browsers run on its own machines.
  auto machine = measureCapacity();
  int64_t wanted = std::min<int64_t>(settings->workers, static_cast<int64_t>(tests->size()));
  if (wanted > machine.workers && settings->grid.empty()) {
    fmt::print(stderr, "vorn: -w {} is more than this machine can hold ({} processors, {} MiB of memory available): "
               "{} tests run at a time\n", settings->workers, machine.processors, machine.availableMiB, machine.workers);
    settings->workers = machine.workers;
  }

  return runSuite(*settings, *tests, opts.steps);
}
