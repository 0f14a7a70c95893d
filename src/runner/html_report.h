// The HTML report of a test run: one page, whole in itself (its pictures
// inside it), that a browser opens from disk.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.h"
#include "runner/runner.h"

// The run's summary, then each test in the files' order: its verdict, file
// and name, duration; its steps with their durations, the failing one
// marked and those that did not run greyed; the error and the page's
// errors; the screenshot of the page at the failure and its accessibility
// tree; the earlier tries of a flaky test. A test is folded until clicked.
// Tests in cutOff were stopped by an interruption.
std::string htmlReport(const std::vector<testResult>& results, std::chrono::system_clock::time_point started,
                       Clock::duration took, const std::vector<const vornTest*>& cutOff = {});

// text fit for HTML text and attribute values: markup characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD.
std::string htmlText(std::string_view text);
