// The JUnit XML report of a test run, as CI test reporters read it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.h"
#include "runner/runner.h"

// One testsuite per test file, in the files' order whatever order the tests
// finished in, each with its test's testcase (name: the test's name or else
// its file; classname and file: its file; line: the failing step's, else
// the first step's): a failure element for a failed test, with its
// screenshot named as CI servers attach it ("[[ATTACHMENT|path]]" in
// system-out); a flakyFailure element for each failed try of a test that
// passed on a later one; an error element for a test that the machine
// could not run (no browser, or none in time), and one ("interrupted") for each test in cutOff,
// which an interruption stopped before it finished. results' tests and
// cutOff's point into one vector of tests, whose order is the files'.
std::string junitReport(const std::vector<testResult>& results, std::chrono::system_clock::time_point started,
                        Clock::duration took, const std::vector<const vornTest*>& cutOff = {});

// text made fit for XML character data or an attribute value: markup
// characters escaped, and what XML cannot hold (control characters, bytes
// that are not UTF-8) left out.
std::string xmlText(std::string_view text);
