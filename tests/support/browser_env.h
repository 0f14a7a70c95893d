// One headless browser and one test server per test binary, and the fixture
// that gives each test its own tab and temporary directory.
//
// The environment registers itself: any test binary that uses something
// from this header (TabTest, browserPort, server) links browser_env.cpp, whose
// static registrar adds BrowserEnvironment before main runs. A binary that
// uses none of it starts no browser. Tests of one binary run one after the
// other and share the browser. A browser test file reads:
//
//   #include "browser_env.h"
//
//   class UrlTest : public TabTest {};
//
//   TEST_F(UrlTest, PrintsAddress) {
//     openTab(server().url("/hello.html"));
//     RunResult r = vorn("url");
//     EXPECT_EQ(r.out, server().url("/hello.html") + "\n");
//   }
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <boost/json/value.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/options.h"
#include "process.h"
#include "test_server.h"

// A headless browser started as `vorn open --headless` would start it, on a
// free port, with its profile in a directory of its own.
class SharedBrowser {
 public:
  // Starts the browser and waits (up to 20 s) until its DevTools endpoint
  // answers GET /json/version. On failure nothing is left running.
  static Result<std::unique_ptr<SharedBrowser>> launch();
  // Kills the browser's whole process group and reaps the browser.
  ~SharedBrowser();
  SharedBrowser(const SharedBrowser&) = delete;
  SharedBrowser& operator=(const SharedBrowser&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  SharedBrowser() = default;
  Result<void> waitReady();

  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = 0;
};

// Owns the binary's SharedBrowser and TestServer from the first test's start
// to the last one's end. It closes the browser's start page, so every test
// begins with no page open: the tab listing holds only what the test opened.
class BrowserEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// The shared browser's DevTools port and the shared test server. Valid while
// tests run.
int browserPort();
TestServer& server();

// One target of the browser's /json/list.
struct TargetInfo {
  std::string id, type, url;
};

// The shared browser's targets of type "page", in listing order.
Result<std::vector<TargetInfo>> listPages();

// Evaluates expression in the page of targetId (awaiting a promise) through a
// DevTools connection of the test's own, and returns the value. For checking
// page state without going through the binary under test.
Result<boost::json::value> evaluate(const std::string& targetId, const std::string& expression);

// A test with its own TMPDIR. Tabs it opens, and any other page that appears
// while it runs, are closed when it ends.
class TabTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens a new tab at url and, when remember is set, makes it the tab vorn
  // acts on (the remembered-tab file in tmpDir()). Returns its target id, or
  // an empty text after reporting a test failure.
  std::string openTab(const std::string& url, bool remember = true);

  // Writes targetId into the remembered-tab file.
  void selectTab(const std::string& targetId);

  // Runs vorn with --port of the shared browser in front of args and TMPDIR
  // set to tmpDir().
  template <class... Args>
  RunResult vorn(Args&&... args) {
    return vornWith({std::string(std::forward<Args>(args))...});
  }
  // The same with extra environment entries (see runProgram) and a timeout.
  RunResult vornWith(std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {},
                     std::chrono::seconds timeout = std::chrono::seconds(60));

  const std::string& tmpDir() const { return tmp_.path(); }
  // The remembered-tab file of the shared browser: "<tmpDir>/vorn-<key>.tab",
  // the key made of the browser's id.
  std::string tabFile() const;

 private:
  TempDir tmp_;
  std::set<std::string> pagesBefore_;
};

// A TabTest that calls vorn's functions in this process, as the test runner
// does: TMPDIR names the test's own directory while it runs (the tab in use
// is remembered there), and opts_ points at the shared browser.
class InProcessTabTest : public TabTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  cliOptions opts_;

 private:
  std::optional<std::string> oldTmp_;
};
