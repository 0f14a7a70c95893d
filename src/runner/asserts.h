// The assert step of tests, and reading what errors the page reported.
#pragma once

#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/options.h"
#include "base/words.h"

// assert <url|title|text|gone|js|clean> <value> [--timeout D]: polls the
// tab in use until the condition holds or the time is out.
Result<void> execAssert(cliOptions& opts, const Words& words);

Result<void> assertURL(cliOptions& opts, const std::string& value, Clock::duration timeout);
Result<void> assertTitle(cliOptions& opts, const std::string& value, Clock::duration timeout);
Result<void> assertText(cliOptions& opts, const std::string& value, Clock::duration timeout);
Result<void> assertGone(cliOptions& opts, const std::string& value, Clock::duration timeout);
Result<void> assertJS(cliOptions& opts, const std::string& value, Clock::duration timeout);
Result<void> assertClean(cliOptions& opts);

// The texts of the errors that the capture script recorded in the tab in
// use, oldest first; nothing at all, without attaching, when started is
// false.
Result<std::vector<std::string>> pageErrors(cliOptions& opts, bool started);
