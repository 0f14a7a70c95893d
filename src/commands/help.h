// Each command's own help: its synopsis, what it does, its arguments and
// options, and examples. `vorn help CMD`, `vorn CMD --help` and the check
// of a command's options all read it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/grammar.h"
#include "base/words.h"


// An argument of a command, by the name its synopsis gives it.
struct argumentHelp {
  std::string_view name;
  std::string_view about;
};

struct commandHelp {
  std::string_view word;
  std::string_view synopsis;  // after "vorn ": "click [--css <sel>] [--id <id>] [--index <n>] [text]"
  std::string_view about;     // what it does, lines of at most 76 characters
  std::span<const argumentHelp> arguments;
  std::span<const optionHelp> options;
  std::span<const std::string_view> examples;
  bool freeText = false;  // its last argument is text of any words: -- ends its options
  bool stepOnly = false;  // a step of test files, not a command
};

// The help of a command word (or alias); null for a word that names none.
const commandHelp* findHelp(std::string_view word);

// Every command's help, in the order of the usage text.
std::span<const commandHelp> helpTable();

// Whether word is one of the command's options that takes a value (the
// next word, whatever it looks like).
bool takesValue(const commandHelp& h, std::string_view word);

// What `vorn help CMD` prints, ending in a newline.
std::string helpText(const commandHelp& h);

// The manual page (roff, section 1): the usage's commands, each with its
// help, the test files' steps, the environment and the exit status. usage
// is the usage text, whose opening lines become the synopsis.
std::string manPage(std::string_view usage);

// The words of a command checked against its options before it runs, as
// checkWords does.
Result<Words> checkOptions(const commandHelp& h, const Words& words, bool& help);
