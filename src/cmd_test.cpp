// test: runs .vorn test files, several at a time, each against a browser of
// its own, and reports each test as it finishes, then a summary.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "children.h"
#include "commands.h"
#include "junit.h"
#include "runner.h"
#include "testfile.h"

namespace {

constexpr std::string_view testUsage = "usage: vorn test <file.vorn|dir> [-w N] [--headless]";

struct runSettings {
  int64_t workers = 1;
  testOptions test;  // headless, artifacts, time limit
  Words paths;
  std::string junit;  // where the JUnit XML report goes; empty for none
  int64_t shard = 1, shards = 1;
};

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

std::string resultBlock(const testResult& r) {
  const vornTest& t = *r.test;
  if (r.passed) {
    std::string label = t.name.empty() ? t.file : fmt::format("{} \u2014 {}", t.file, t.name);
    return fmt::format("PASS  {} ({})\n", label, formatDur(r.duration));
  }
  std::string where = r.line >= 1 ? fmt::format("{}:{}", t.file, r.line) : t.file;
  std::string out = fmt::format("FAIL  {} \u2014 {}\n", where, r.err.text);
  for (const auto& e : r.pageErrs) out += fmt::format("        page: {}\n", e);
  if (!r.artifact.empty()) out += fmt::format("        screenshot: {}\n", r.artifact);
  return out;
}

// runTest, with anything it throws turned into the test's failure.
testResult runGuarded(const testOptions& options, const vornTest& test) {
  auto start = Clock::now();
  try {
    return runTest(options, test);
  } catch (const std::exception& e) {
    return testResult{&test, false, Error{std::string("internal error: ") + e.what()}, 0, Clock::now() - start, {}, {}};
  } catch (...) {
    return testResult{&test, false, Error{"internal error"}, 0, Clock::now() - start, {}, {}};
  }
}

// What the tests of a run share.
struct runState {
  Clock::time_point start = Clock::now();
  std::chrono::system_clock::time_point startedAt = std::chrono::system_clock::now();
  const runSettings* settings = nullptr;
  std::vector<testResult> results;  // as tests finish; under output
  std::atomic<int32_t> passed{0};
  std::atomic<int32_t> failed{0};
  std::mutex output;      // result blocks, and the end of the run
  int realStdout = -1;    // where the report goes while standard output is discarded
  bool finished = false;  // the summary is out; under output
};

std::string summaryLine(const runState& s, std::string_view note) {
  int32_t passed = s.passed.load(), failed = s.failed.load();
  std::string shard =
      s.settings->shards > 1 ? fmt::format(", shard {}/{}", s.settings->shard, s.settings->shards) : "";
  return fmt::format("\n{} tests, {} passed, {} failed ({}){}{}\n", passed + failed, passed, failed,
                     formatDur(Clock::now() - s.start), shard, note);
}

// The JUnit report of what finished, written whole or not at all. A report
// that cannot be written is said on standard error; the run's result stays.
void writeJUnit(const runState& s) {
  if (s.settings->junit.empty()) return;
  auto r = replaceFileSafely(s.settings->junit, junitReport(s.results, s.startedAt, Clock::now() - s.start));
  if (!r) std::fputs(fmt::format("vorn: cannot write the JUnit report: {}\n", r.error().text).c_str(), stderr);
}

// SIGINT and SIGTERM during a run: the handler only wakes a thread of ours,
// which ends every browser, server and shell that the run started, reports
// what finished, and exits with the signal's status.
int signalPipe[2] = {-1, -1};

extern "C" void onInterrupt(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  int saved = errno;
  (void)!::write(signalPipe[1], &b, 1);
  errno = saved;
}

class interruptWatch {
 public:
  explicit interruptWatch(runState& s) : state_(s) {
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    thread_ = std::thread([this] { watch(); });
  }

  ~interruptWatch() {
    if (!thread_.joinable()) return;
    unsigned char stop = 0;
    (void)!::write(signalPipe[1], &stop, 1);
    thread_.join();
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
  }

 private:
  void watch() {
    unsigned char sig = 0;
    for (;;) {
      ssize_t n = ::read(signalPipe[0], &sig, 1);
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    if (sig == 0) return;
    // Held to the end: no result block follows the summary.
    state_.output.lock();
    if (!state_.finished) {
      runChildren().closeAndEndAll();
      std::fflush(stdout);
      ::dup2(state_.realStdout, STDOUT_FILENO);
      (void)writeAll(STDOUT_FILENO, summaryLine(state_, ", interrupted"));
      writeJUnit(state_);
    }
    ::_exit(128 + sig);
  }

  runState& state_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  std::thread thread_;
};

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

  runState state;
  state.settings = &*settings;
  // What the steps print is not the report: standard output goes to the
  // null device while tests run, the report to the real one.
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull < 0) return fail(fmt::format("failed to open devnull: {}", std::strerror(errno)));
  std::fflush(stdout);
  state.realStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (state.realStdout < 0) {
    ::close(devnull);
    return fail(fmt::format("failed to open devnull: {}", std::strerror(errno)));
  }
  ::dup2(devnull, STDOUT_FILENO);
  ::close(devnull);

  {
    interruptWatch watch(state);
    std::counting_semaphore<> slots(static_cast<std::ptrdiff_t>(settings->workers));
    std::vector<std::jthread> tasks;
    tasks.reserve(tests->size());
    for (const auto& test : *tests)
      tasks.emplace_back([&] {
        slots.acquire();
        testResult r = runGuarded(settings->test, test);
        slots.release();
        std::lock_guard lock(state.output);
        (r.passed ? state.passed : state.failed)++;
        (void)writeAll(state.realStdout, resultBlock(r));
        state.results.push_back(std::move(r));
      });
    for (auto& t : tasks) t.join();

    std::lock_guard lock(state.output);
    std::fflush(stdout);
    ::dup2(state.realStdout, STDOUT_FILENO);
    ::close(state.realStdout);
    stopStartedServers();
    fmt::print("{}", summaryLine(state, ""));
    std::fflush(stdout);
    writeJUnit(state);
    state.finished = true;
  }
  if (state.failed > 0) std::exit(1);
  return {};
}
