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
#include <semaphore>
#include <thread>

#include "children.h"
#include "commands.h"
#include "runner.h"
#include "testfile.h"

namespace {

constexpr std::string_view testUsage = "usage: vorn test <file.vorn|dir> [-w N] [--headless]";

struct runSettings {
  int64_t workers = 1;
  bool headless = false;
  Words paths;
};

Result<runSettings> parseTestArgs(const cliOptions& opts, const Words& words) {
  runSettings s{opts.workers, opts.headless, {}};
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w == "-w" || w == "--workers") {
      if (i + 1 >= words.size()) return fail("--workers requires a value");
      auto v = parseInt(words[++i]);
      if (!v) return fail("invalid workers: " + words[i]);
      s.workers = *v;
    } else if (w == "--headless") {
      s.headless = true;
    } else {
      s.paths.push_back(w);
    }
  }
  if (s.paths.empty()) return fail(std::string(testUsage));
  // At least one test must be able to run.
  if (s.workers < 1) return fail(fmt::format("invalid workers: {} (at least 1)", s.workers));
  return s;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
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
  return out;
}

// runTest, with anything it throws turned into the test's failure.
testResult runGuarded(bool headless, const vornTest& test) {
  auto start = Clock::now();
  try {
    return runTest(headless, test);
  } catch (const std::exception& e) {
    return testResult{&test, false, Error{std::string("internal error: ") + e.what()}, 0, Clock::now() - start, {}};
  } catch (...) {
    return testResult{&test, false, Error{"internal error"}, 0, Clock::now() - start, {}};
  }
}

// What the tests of a run share.
struct runState {
  Clock::time_point start = Clock::now();
  std::atomic<int32_t> passed{0};
  std::atomic<int32_t> failed{0};
  std::mutex output;      // result blocks, and the end of the run
  int realStdout = -1;    // where the report goes while standard output is discarded
  bool finished = false;  // the summary is out; under output
};

std::string summaryLine(const runState& s, std::string_view note) {
  int32_t passed = s.passed.load(), failed = s.failed.load();
  return fmt::format("\n{} tests, {} passed, {} failed ({}){}\n", passed + failed, passed, failed,
                     formatDur(Clock::now() - s.start), note);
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
      writeAll(STDOUT_FILENO, summaryLine(state_, ", interrupted"));
    }
    ::_exit(128 + sig);
  }

  runState& state_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  std::thread thread_;
};

}  // namespace

std::string formatDur(Clock::duration d) {
  using namespace std::chrono;
  if (d < seconds(1)) return fmt::format("{}ms", duration_cast<milliseconds>(d).count());
  auto ns = duration_cast<nanoseconds>(d).count();
  double secs = static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  return fmt::format("{:.1f}s", secs);
}

Result<void> cmdTest(cliOptions& opts, const Words& words) {
  auto settings = parseTestArgs(opts, words);
  if (!settings) return std::unexpected(settings.error());
  auto tests = loadTests(settings->paths);
  if (!tests) return std::unexpected(tests.error());

  runState state;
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
      tasks.emplace_back([&, headless = settings->headless] {
        slots.acquire();
        testResult r = runGuarded(headless, test);
        slots.release();
        std::lock_guard lock(state.output);
        (r.passed ? state.passed : state.failed)++;
        writeAll(state.realStdout, resultBlock(r));
      });
    for (auto& t : tasks) t.join();

    std::lock_guard lock(state.output);
    std::fflush(stdout);
    ::dup2(state.realStdout, STDOUT_FILENO);
    ::close(state.realStdout);
    stopStartedServers();
    fmt::print("{}", summaryLine(state, ""));
    std::fflush(stdout);
    state.finished = true;
  }
  if (state.failed > 0) std::exit(1);
  return {};
}
