#include "runner/suite.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "base/deadline.h"
#include "base/files.h"
#include "base/processes.h"
#include "base/text.h"
#include "runner/grid.h"
#include "runner/html_report.h"
#include "runner/junit.h"
#include "runner/runner.h"

namespace {

// How the report looks on a terminal: a line as each test starts, and its
// result's first word in colour (unless NO_COLOR is set).
struct reportStyle {
  bool progress = false;
  bool colour = false;
};

// "PASS" or "FAIL", green or red when colour is on.
std::string verdict(bool passed, const reportStyle& style) {
  const char* word = passed ? "PASS" : "FAIL";
  if (!style.colour) return word;
  return fmt::format("\x1b[{}m{}\x1b[0m", passed ? 32 : 31, word);
}

// A result as a person reads it, on a terminal or in a file: what the page
// or a command wrote is shown escaped (control characters, escape
// sequences), so that it can neither move the cursor nor erase or forge a
// line of the report.
std::string resultBlock(const testResult& r, const reportStyle& style = {}) {
  const vornTest& t = *r.test;
  std::string notices;
  for (const auto& n : r.notices) notices += fmt::format("        note: {}\n", oneLine(n));
  if (r.passed) {
    std::string label = testLabel(t);
    if (r.earlierFailures.empty())
      return fmt::format("{}  {} ({})\n", verdict(true, style), label, formatDur(r.duration)) + notices;
    std::string out = fmt::format("{}  {} ({}), flaky: passed on try {}\n", verdict(true, style), label,
                                  formatDur(r.duration), r.earlierFailures.size() + 1);
    for (size_t i = 0; i < r.earlierFailures.size(); i++)
      out += fmt::format("        try {}: {}\n", i + 1, oneLine(r.earlierFailures[i]));
    return out + notices;
  }
  std::string where = r.line >= 1 ? fmt::format("{}:{}", t.file, r.line) : t.file;
  std::string out = fmt::format("{}  {} \u2014 {}\n", verdict(false, style), where, escapedLines(r.err.text)) + notices;
  // A page error's further lines (its stack) line up under its first.
  for (const auto& e : r.pageErrs) {
    std::string text = escapedLines(e);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      text.insert(at + 1, 14, ' ');
    out += fmt::format("        page: {}\n", text);
  }
  if (!r.artifact.empty()) out += fmt::format("        screenshot: {}\n", oneLine(r.artifact));
  return out;
}

// runTest, with anything it throws turned into the test's failure.
testResult runGuarded(const testOptions& options, const vornTest& test, StepLookup steps,
                      workerBrowser* browser) {
  auto start = Clock::now();
  auto failed = [&](std::string text) {
    testResult r;
    r.test = &test;
    r.err = Error{std::move(text)};
    r.duration = Clock::now() - start;
    return r;
  };
  try {
    return runTest(options, test, steps, browser);
  } catch (const std::exception& e) {
    return failed(std::string("internal error: ") + e.what());
  } catch (...) {
    return failed("internal error");
  }
}

// The run's own folder in the temporary directory, for what its browsers
// keep (profiles, temporary files): no other run shares it, and it goes
// with the run, however the run ends.
struct runFolder {
  std::string path;
  runFolder() {
    std::string name = joinPath(tempDir(), "vorn-run-XXXXXX");
    if (::mkdtemp(name.data())) {
      path = name;
      guardFolder(path);
    }
  }
  ~runFolder() { remove(); }
  // Once the run's browsers are gone: a step that looks for the folder
  // right after the run must not find it.
  void remove() {
    if (path.empty()) return;
    removeTree(path);
    forgetGuardedFolder(path);
    path.clear();
  }
};

// What the tests of a run share.
struct runState {
  Clock::time_point start = Clock::now();
  std::chrono::system_clock::time_point startedAt = std::chrono::system_clock::now();
  const runSettings* settings = nullptr;
  runFolder* folder = nullptr;
  std::vector<testResult> results;  // as tests finish; under output
  std::set<const vornTest*> running;  // the tests under way; under output
  std::atomic<int32_t> passed{0};
  std::atomic<int32_t> flaky{0};  // passed, but not on the first try
  std::atomic<int32_t> couldNotRun{0};  // failed for the machine's sake: no browser, or none in time
  std::atomic<int32_t> failed{0};
  std::mutex output;      // result blocks, and the end of the run
  int realStdout = -1;    // standard output itself, while the steps' output is discarded
  int reportFd = -1;      // where the result blocks go: realStdout, or standard error with --json
  reportStyle style;      // plain, unless the report goes to a terminal
  size_t started = 0;     // tests started so far; under output
  bool finished = false;  // the summary is out; under output
};

std::string summaryLine(const runState& s, std::string_view note) {
  int32_t passed = s.passed.load(), failed = s.failed.load();
  std::string shard =
      s.settings->shards > 1 ? fmt::format(", shard {}/{}", s.settings->shard, s.settings->shards) : "";
  int32_t flaky = s.flaky.load();
  std::string flakyPart = flaky > 0 ? fmt::format(", {} flaky", flaky) : "";
  return fmt::format("\n{} tests, {} passed, {} failed{} ({}){}{}\n", passed + failed, passed, failed, flakyPart,
                     formatDur(Clock::now() - s.start), shard, note);
}

// The run as a script reads it (--json): the counts, then each test in the
// files' order with its result.
boost::json::object runFields(const runState& s) {
  boost::json::array results;
  for (const auto& [t, r] : inFileOrder(s.results, {})) {
    boost::json::object o{{"file", t->file}, {"name", t->name}, {"passed", r->passed},
                          {"seconds", std::chrono::duration<double>(r->duration).count()}};
    if (!r->passed) {
      o["line"] = r->line;
      o["error"] = r->err.text;
      o["pageErrors"] = boost::json::array(r->pageErrs.begin(), r->pageErrs.end());
      if (!r->artifact.empty()) o["screenshot"] = r->artifact;
      if (r->couldNotRun()) o["couldNotRun"] = true;
    }
    if (!r->earlierFailures.empty())
      o["earlierFailures"] = boost::json::array(r->earlierFailures.begin(), r->earlierFailures.end());
    if (!r->notices.empty()) o["notices"] = boost::json::array(r->notices.begin(), r->notices.end());
    results.push_back(std::move(o));
  }
  return {{"total", s.passed.load() + s.failed.load()},
          {"passed", s.passed.load()},
          {"failed", s.failed.load()},
          {"flaky", s.flaky.load()},
          {"seconds", std::chrono::duration<double>(Clock::now() - s.start).count()},
          {"results", std::move(results)}};
}

// The JUnit report of what finished (and of the tests that an interruption
// cut off), written whole or not at all, when asked for; its folder is made
// if need be. False when it could not be written (said on standard error).
bool writeJUnit(const runState& s) {
  if (s.settings->junit.empty()) return true;
  std::error_code ec;
  if (auto dir = std::filesystem::path(s.settings->junit).parent_path(); !dir.empty())
    std::filesystem::create_directories(dir, ec);
  std::vector<const vornTest*> cutOff(s.running.begin(), s.running.end());
  auto r = replaceFileSafely(s.settings->junit,
                             junitReport(s.results, s.startedAt, Clock::now() - s.start, cutOff));
  if (!r) std::fputs(fmt::format("vorn: cannot write the JUnit report: {}\n", r.error().text).c_str(), stderr);
  return r.has_value();
}

// The HTML report of what finished (and of the tests that an interruption
// cut off), as DIR/index.html, written whole or not at all, when asked for;
// the folder is made if need be. False when it could not be written (said
// on standard error).
bool writeHtmlReport(const runState& s) {
  if (s.settings->report.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(s.settings->report, ec);
  std::vector<const vornTest*> cutOff(s.running.begin(), s.running.end());
  auto r = replaceFileSafely(joinPath(s.settings->report, "index.html"),
                             htmlReport(s.results, s.startedAt, Clock::now() - s.start, cutOff));
  if (!r) std::fputs(fmt::format("vorn: cannot write the HTML report: {}\n", r.error().text).c_str(), stderr);
  return r.has_value();
}

// Both reports, each whether or not the other could be written.
bool writeReports(const runState& s) {
  bool junit = writeJUnit(s);
  bool html = writeHtmlReport(s);
  return junit && html;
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
      if (state_.settings->jsonFields) {
        (void)writeAll(STDERR_FILENO, summaryLine(state_, ", interrupted"));
        (void)writeAll(STDOUT_FILENO, "{\"ok\":false,\"error\":\"interrupted\",\"kind\":\"interrupted\"}\n");
      } else {
        (void)writeAll(STDOUT_FILENO, summaryLine(state_, ", interrupted"));
      }
      writeReports(state_);
    }
    // The guard would remove it too, but only after this process is gone.
    if (state_.folder) state_.folder->remove();
    ::_exit(128 + sig);
  }

  runState& state_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  std::thread thread_;
};

// A test that the others of its run wait for: "*.setup.vorn".
bool isSetUpTest(const vornTest& t) { return t.file.ends_with(".setup.vorn"); }

}  // namespace

machineCapacity measureCapacity() {
  // A headless browser with one tab takes about 300 MiB; more than a few
  // browsers per processor only wait for each other.
  constexpr int64_t mibPerBrowser = 384;
  constexpr int64_t browsersPerProcessor = 8;
  machineCapacity c;
  c.processors = std::max<int64_t>(1, static_cast<int64_t>(std::thread::hardware_concurrency()));
  int64_t limit = c.processors * browsersPerProcessor;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key, unit; meminfo >> key;) {
    int64_t kib = 0;
    if (!(meminfo >> kib)) break;
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") {
      c.availableMiB = kib / 1024;
      break;
    }
  }
  if (c.availableMiB > 0) limit = std::min(limit, c.availableMiB / mibPerBrowser);
  c.workers = std::max<int64_t>(1, limit);
  return c;
}

Result<void> runSuite(const runSettings& settings, const std::vector<vornTest>& tests, StepLookup steps) {
  std::optional<gridEndpoint> grid;
  if (!settings.grid.empty()) {
    const char* extra = std::getenv("VORN_GRID_CAPABILITIES");
    auto g = gridEndpointFor(settings.grid, settings.test.headless, extra ? extra : "");
    if (!g) return std::unexpected(g.error());
    grid = std::move(*g);
  }
  // Before any thread of the run starts: the guard is a fork of this process.
  // It ends the grid sessions that a run killed without warning leaves.
  startRunGuard(endGuardedSession);
  struct guardStop {
    ~guardStop() { stopRunGuard(); }
  } guardStopper;
  runFolder folder;
  if (folder.path.empty()) return fail(fmt::format("cannot create the run's folder in {}: {}", tempDir(), std::strerror(errno)));
  testOptions options = settings.test;
  options.runDir = folder.path;
  if (grid) options.grid = &*grid;
  runState state;
  state.settings = &settings;
  state.folder = &folder;
  // What the steps print is not the report: standard output goes to the
  // null device while tests run, the report to the real one.
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull < 0) return fail(fmt::format("failed to open devnull: {}", std::strerror(errno)));
  std::fflush(stdout);
  state.realStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  // With --json, standard output holds the one JSON object; the report a
  // person reads goes to standard error.
  state.reportFd = settings.jsonFields ? STDERR_FILENO : state.realStdout;
  state.style.progress = state.reportFd >= 0 && ::isatty(state.reportFd);
  const char* noColour = std::getenv("NO_COLOR");
  state.style.colour = state.style.progress && !(noColour && *noColour);
  if (state.realStdout < 0) {
    ::close(devnull);
    return fail(fmt::format("failed to open devnull: {}", std::strerror(errno)));
  }
  ::dup2(devnull, STDOUT_FILENO);
  ::close(devnull);

  bool reportWritten = true;
  {
    interruptWatch watch(state);
    // Workers take the tests in their order; each keeps a browser from one
    // test to the next (a context of its own for each test), unless every
    // test is to have a whole browser.
    size_t workers = std::min<size_t>(static_cast<size_t>(std::max<int64_t>(settings.workers, 1)),
                                      std::max<size_t>(tests.size(), 1));
    std::atomic<size_t> next{0};
    // Set-up tests ("*.setup.vorn": signing in and saving the state, say)
    // run first, and the others start once every one of them has ended.
    std::vector<size_t> order;
    for (size_t i = 0; i < tests.size(); i++)
      if (isSetUpTest(tests[i])) order.push_back(i);
    const size_t setUps = order.size();
    for (size_t i = 0; i < tests.size(); i++)
      if (!isSetUpTest(tests[i])) order.push_back(i);
    std::mutex setUpMutex;
    std::condition_variable setUpEnded;
    size_t setUpsDone = 0;
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (size_t w = 0; w < workers; w++)
      pool.emplace_back([&, w] {
        workerBrowser browser;
        browser.opts.profileDir = joinPath(options.runDir, fmt::format("worker-{}", w + 1));
        browser.opts.headless = options.headless;
        browser.opts.downloadsDir = absolutePath(runDownloads(options)).value_or(runDownloads(options));
        browser.opts.browserTimeout = options.browserTimeout;
        browser.opts.browserTimeoutText = options.browserTimeoutText;
        // The next test's tab is made ahead only where a processor is to
        // spare for it: with as many workers as processors, making it
        // beside each running test slows the run down.
        if (workers < std::thread::hardware_concurrency())
          browser.moreTests = [&] { return next.load() < tests.size(); };
        for (size_t k = next++; k < tests.size(); k = next++) {
          size_t i = order[k];
          if (k >= setUps) {
            std::unique_lock lock(setUpMutex);
            setUpEnded.wait(lock, [&] { return setUpsDone == setUps; });
          }
          {
            std::lock_guard lock(state.output);
            state.running.insert(&tests[i]);
            state.started++;
            if (state.style.progress)
              (void)writeAll(state.reportFd, fmt::format("[{}/{}] {}\n", state.started, tests.size(),
                                                           testLabel(tests[i])));
          }
          // Tests share the worker's browser unless each has its own, here or on a grid.
          workerBrowser* shared = options.browserPerTest || options.grid ? nullptr : &browser;
          testResult r = runGuarded(options, tests[i], steps, shared);
          // A failed test runs again, up to --retries more times.
          std::vector<std::string> earlier;
          for (int64_t retry = 0; !r.passed && retry < settings.retries; retry++) {
            std::string first = firstLine(r.err.text);
            earlier.push_back(r.line > 0 ? fmt::format("line {}: {}", r.line, first) : first);
            r = runGuarded(options, tests[i], steps, shared);
          }
          r.earlierFailures = std::move(earlier);
          std::lock_guard lock(state.output);
          if (r.passed && !r.earlierFailures.empty()) state.flaky++;
          if (r.couldNotRun()) state.couldNotRun++;
          state.running.erase(&tests[i]);
          (r.passed ? state.passed : state.failed)++;
          (void)writeAll(state.reportFd, resultBlock(r, state.style));
          state.results.push_back(std::move(r));
          if (k < setUps) {
            std::lock_guard setUpLock(setUpMutex);
            setUpsDone++;
            setUpEnded.notify_all();
          }
        }
        browser.end();
      });
    for (auto& t : pool) t.join();

    std::lock_guard lock(state.output);
    std::fflush(stdout);
    ::dup2(state.realStdout, STDOUT_FILENO);
    ::close(state.realStdout);
    stopStartedServers();
    if (settings.jsonFields) {
      (void)writeAll(STDERR_FILENO, summaryLine(state, ""));
      *settings.jsonFields = runFields(state);
    } else {
      fmt::print("{}", summaryLine(state, ""));
    }
    std::fflush(stdout);
    reportWritten = writeReports(state);
    state.finished = true;
  }
  // Tests that the machine could not run are not the tests' failures.
  if (state.couldNotRun > 0) return failReportedEnvironment();
  // A report that CI or people cannot read is no success.
  if (state.failed > 0 || !reportWritten) return failReported();
  return {};
}
