// Running one test: its own port and browser, its steps in order, the
// page-error check at the end, and the clean-up on every way out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/deadline.h"
#include "base/grammar.h"
#include "base/options.h"
#include "runner/testfile.h"

// One step of a test as it ran.
struct stepRecord {
  int64_t line = 0;  // its line in the test's file
  Clock::duration duration{};
  bool passed = false;
};

// The page when a test failed, as the HTML report shows it.
struct failureView {
  std::string png;       // a screenshot of the tab
  std::string url;       // its address; empty when it could not be read
  std::string snapshot;  // its accessibility tree, as snapshot prints it; empty when it could not be read
};

struct testResult {
  const vornTest* test = nullptr;
  bool passed = false;
  Error err;             // the failure; empty text when passed
  int64_t line = 0;      // the failing step's line number; 0 when passed or failed at the end
  Clock::duration duration{};
  std::vector<std::string> pageErrs;  // the page's errors when a test with a browser failed
  std::string artifact;  // the failure's screenshot: its path, or "failed: " and why; empty when none
  // The failures of earlier tries of a test run again (--retries), each as
  // "line N: " and the error's first line; a test that passed after some
  // is flaky.
  std::vector<std::string> earlierFailures;
  std::vector<stepRecord> steps;  // the steps that ran, in order (of the last try)
  // What the steps said beside their results (a tab that did not answer,
  // replaced by a new one), in order.
  std::vector<std::string> notices;
  // The page at the failure, when the run keeps it (testOptions::keepFailureView)
  // and the test had a browser; the error that prevented it otherwise.
  std::optional<failureView> view;
  std::string viewError;

  // Failed for the machine's sake, not the test's: no browser to be found,
  // or none that started in time.
  bool couldNotRun() const { return !passed && err.kind == ErrorKind::environment; }
};

// A test as a run's report lists it: its result, or none for a test that an
// interruption cut off.
using reportCase = std::pair<const vornTest*, const testResult*>;

// The finished tests and those cut off, in the files' order: results' tests
// and cutOff's point into one vector of tests, whose order is the files'.
std::vector<reportCase> inFileOrder(const std::vector<testResult>& results,
                                    const std::vector<const vornTest*>& cutOff);

struct gridEndpoint;
struct savedState;

// What a run asks of every test beyond its steps.
struct testOptions {
  bool headless = false;
  std::string baseURL;  // what a page's path (/login) is read against; empty: none
  std::string artifactsDir;                  // a screenshot of each failure there; empty for none
  std::optional<Clock::duration> timeLimit;  // none: a test lasts as long as its steps
  std::string timeLimitText;                 // the limit as the user wrote it
  // How long a browser may take to start (see testBrowserTimeout).
  Clock::duration browserTimeout = testBrowserTimeout;
  std::string browserTimeoutText = "30s";
  std::string runDir;  // the run's own folder, where each test's browser keeps its profile
  bool browserPerTest = false;  // a whole browser for each test instead of a context in the worker's
  bool keepFailureView = false;  // each failure's page kept in its result (screenshot, address, tree)
  // --state: the cookies and storage that each test's browser starts with
  // (see use state); none: a browser that starts signed out.
  std::shared_ptr<const savedState> state;
  // --device, --locale...: what each test's tab emulates from its open on
  // (see emulateWords); empty: nothing.
  boost::json::object emulate;
  // --grid: the Selenium Grid that each test's browser runs on, a session
  // of its own there (null: browsers on this machine).
  const gridEndpoint* grid = nullptr;
};

// Where the browsers of a run save downloads: "downloads" in the artifacts
// folder, else in the run's own folder (or the temporary folder).
std::string runDownloads(const testOptions& options);

struct BrowserHandle;

struct keptAttachment;

// A browser context with one blank tab, made for a test before it starts.
struct preparedContext {
  std::string context;
  std::string target;
  int64_t process = 0;  // the browser it is in
  // The steps' attachment to the tab, made ahead too when it could be;
  // null when the test's first step is to attach.
  std::shared_ptr<keptAttachment> kept;
};

// A worker's browser, kept from one test to the next: each test that opens
// a page gets a browser context of its own in it (no cookies, storage,
// cache or permissions of any other test), disposed when the test ends. It
// is launched at the first open, and again after a test closed it or it
// died. While a test runs, the next test's context and tab are made beside
// it, so that the next test starts on a tab whose renderer is up.
struct workerBrowser {
  workerBrowser();
  ~workerBrowser();
  cliOptions opts;  // its port, process and profile once launched
  // Its process while it runs, for a test's time limit to end it from the
  // limit's own thread (a step can wait on a page for as long as the
  // user's script runs).
  std::atomic<int64_t> process{0};
  // Whether another test may come to this worker; none are made ready
  // when not.
  std::function<bool()> moreTests;
  // The next test's context, while it is made or once it is ready.
  std::future<Result<preparedContext>> next;
  // The worker's own connection to the browser, for making and disposing
  // contexts; opened when first needed.
  std::unique_ptr<BrowserHandle> conn;
  // What was asked on conn without waiting for its answer, so that the
  // next test's page loads meanwhile: the disposal of the last test's
  // context, the activation of the next test's tab. The next test goes on
  // only once each has worked.
  std::vector<int64_t> unanswered;
  // Ends the browser and removes its profile.
  void end();
};

// Runs test from its first step to its clean-up, as options ask; a step
// that is not one of the runner's own runs the command that steps gives for
// its word. Never fails as a function: every failure is in the result.
testResult runTest(const testOptions& options, const vornTest& test, StepLookup steps,
                   workerBrowser* browser = nullptr);

// Whether a step line (its variables in place) is one that can run, as far
// as its words tell without a browser: its verb is known and its arguments
// have the shape that the step asks for. Nothing runs and no browser is
// reached; the failure is the one the step itself would give.
Result<void> checkStep(StepLookup steps, const std::string& line);

// exec [--as NAME] command: runs the command through sh, with the test's
// variables in its environment (see shellText), and keeps its output in a
// test variable. line is as written: only NAME is expanded here.
struct execRequest {
  std::string name;     // the variable that receives the output
  std::string command;  // for sh -c
};
Result<execRequest> parseExec(const commandRow& row, const std::string& line, const testVars& vars);
// It runs in dir (empty: the current folder), the folder of its test file.
Result<void> execShell(const commandRow& row, const std::string& line, testVars& vars, const std::string& dir = {});

// start [--timeout D] :PORT command: starts a server for the rest of the
// run, once per port, with the test's variables in its environment, and
// waits until it answers HTTP (5 s, or D). line is as written: D and PORT
// are expanded here, the command is the shell's.
struct startRequest {
  int64_t port = 0;
  std::string command;  // for sh -c
  Clock::duration timeout = startTimeout;
  std::string timeoutText = "5s";  // the limit as the user wrote it
};
Result<startRequest> parseStart(const commandRow& row, const std::string& line, const testVars& vars);
// The server runs in dir (empty: the current folder), the folder of the
// test file that started it.
Result<void> execStart(const commandRow& row, const std::string& line, const testVars& vars,
                       const std::string& dir = {});

// freeport [NAME]: a free port number into a test variable.
Result<void> execFreeport(const Words& words, testVars& vars);

// Waits up to timeout for anything to answer HTTP on the loopback port;
// the failure names the limit as timeoutText.
Result<void> waitForPort(int64_t port, Clock::duration timeout, const std::string& timeoutText);

// A duration as a result line shows it: "850ms" under a second, else
// seconds to a tenth ("1.2s").
std::string formatDur(Clock::duration d);

// Ends every server that start steps launched, in the order they started.
void stopStartedServers();
