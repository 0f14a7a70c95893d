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
#include "browser/find.h"

// The assert step's grammar: its synopsis and options, read by its help
// and by its check alike.
inline constexpr std::string_view assertSynopsis =
    "assert url|title|text|gone|js [--timeout <d>] [--frame <frame>] <value> | assert clean\n"
    "       assert text|gone [--exact] [--role <role>] [--in <text> | --in-css <sel>] <value>\n"
    "       assert focused|checked|unchecked|enabled|disabled|visible|hidden|expanded|collapsed|selected\n"
    "              [--css <sel>] [--index <n>] [text]\n"
    "       assert value [--css <sel>] [label] <value> | assert count <n> [--css <sel>] [text]\n"
    "       assert attribute <name> <value> [--css <sel>] [text] | assert class <name> [--css <sel>] [text]";
inline constexpr optionHelp assertOptions[] = {
    {"--timeout", "<d>", "how long the page has to come to hold it (default 10s)", valueKind::duration},
    {"--frame", "<frame>", "look only inside that frame: its iframe's selector, name or title"},
    {"--css", "<sel>", "the element that the selector matches (with text: the one whose text holds it); for count, "
                       "the elements it matches"},
    {"--index", "<n>", "the n-th match (0 for the first), where several match", valueKind::count},
    {"--exact", "", "text, gone and the element's text: the whole text, letter case and all (white space collapsed)"},
    {"--role", "<role>", "text, gone and the element's text: only elements of that role (button, link, ...)"},
    {"--in", "<text>", "look only inside the container (row, list item, card, dialog ...) that shows this text"},
    {"--in-css", "<sel>", "look only inside the elements that the selector matches"},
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

// The checks of one element's state: kind is one of focused, checked,
// unchecked, enabled, disabled, visible, hidden, expanded, collapsed,
// selected, value (want: the value), attribute (name and want), class
// (name). q names the element (a field's label for value); the check is
// polled until it holds, and fails with what was found instead: "assert
// checked: "Remember me": expected checked, found unchecked".
struct stateCheck {
  std::string kind;
  std::string name;  // the attribute's or the class's
  std::string want;  // the value or the attribute's value
};
Result<void> assertState(cliOptions& opts, const stateCheck& check, const elementQuery& q, Clock::duration timeout);

// How many elements the selector matches (else: show the text) is n.
Result<void> assertCount(cliOptions& opts, int64_t n, const elementQuery& q, Clock::duration timeout);

// The texts of the errors that the capture script recorded in the tab in
// use, oldest first; nothing at all, without attaching, when started is
// false.
Result<std::vector<std::string>> pageErrors(cliOptions& opts, bool started);
