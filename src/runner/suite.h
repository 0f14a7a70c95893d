// Running a suite of tests: several at a time, each against a browser of
// its own, a result block per test as it finishes, then the summary; the
// JUnit report; and the end of every browser, server and shell on an
// interruption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/options.h"
#include "base/words.h"
#include "runner/runner.h"
#include "runner/testfile.h"

struct runSettings {
  int64_t workers = 1;
  testOptions test;  // headless, artifacts, time limit
  Words paths;
  std::string junit;  // where the JUnit XML report goes; empty for none
  std::string report;  // the folder of the HTML report; empty for none
  int64_t shard = 1, shards = 1;
  Words grep;        // only tests whose file or name holds one of these
  Words grepInvert;  // no test whose file or name holds one of these
  bool list = false;  // print the chosen tests instead of running them
  int64_t retries = 0;  // how many more times a failed test runs
  // --grid: the address of a Selenium Grid on which every test gets a
  // browser session of its own (VORN_GRID_CAPABILITIES adds to what each
  // session asks for); empty: browsers on this machine.
  std::string grid;
  // With --json: the run's result as fields (counts and each test's), and
  // the report a person reads goes to standard error; null otherwise.
  boost::json::object* jsonFields = nullptr;
};

// How many tests this machine can run at a time: a browser for each needs
// memory (what the system has available now) and a share of a processor.
struct machineCapacity {
  int64_t processors = 1;
  int64_t availableMiB = 0;  // 0 when the system does not say
  int64_t workers = 1;       // the most that the two allow, at least 1
};
machineCapacity measureCapacity();

// Runs tests, settings.workers at a time, each step that is a command
// through steps. Standard output points at the null device meanwhile, and
// the report goes to the real one. Fails, with the report already printed
// (kind reported), when a test failed; an interruption ends the process
// with status 128 plus the signal's number.
Result<void> runSuite(const runSettings& settings, const std::vector<vornTest>& tests, StepLookup steps);
