// The assert step of tests, and reading what errors the page reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/grammar.h"
#include "base/options.h"
#include "base/words.h"

// The assert step's grammar: its synopsis and options, read by its help
// and by its check alike.
inline constexpr std::string_view assertSynopsis =
    "assert url|title|text|gone|js [--timeout <d>] [--frame <frame>] <value> | assert clean";
inline constexpr optionHelp assertOptions[] = {
    {"--timeout", "<d>", "how long the page has to come to hold it (default 10s)", valueKind::duration},
    {"--frame", "<frame>", "look only inside that frame (text, gone and js): its iframe's selector, name or title"},
};

// assert KIND [options] VALUE, or assert clean: polls the tab in use until
// the condition holds or the time is out. Its words are checked first
// (checkWords), so a misspelt option or a value of the wrong kind fails the
// step before anything is looked at; "--" ends the options.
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
