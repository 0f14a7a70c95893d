// The JUnit XML report of a test run, as CI test reporters read it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.h"
#include "runner/runner.h"

// One testsuite for the run, one testcase per finished test (name: the
// test's name or else its file; classname: its file), a failure element for
// each failed one.
std::string junitReport(const std::vector<testResult>& results, std::chrono::system_clock::time_point started,
                        Clock::duration took);

// text made fit for XML character data or an attribute value: markup
// characters escaped, and what XML cannot hold (control characters, bytes
// that are not UTF-8) left out.
std::string xmlText(std::string_view text);
