// The grammar that every command and test step shares: options, the kinds
// of value they take, and the check of a step's words against them before
// anything runs.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/options.h"
#include "base/words.h"

// What an option's value must be.
enum class valueKind {
  text,      // any word
  duration,  // a time, 0 or more: 500ms, 2s, 1m
  count,     // a whole number, 0 or more
  percent,   // a whole number from 0 to 100
  factor,    // a number above zero: 2, 1.5
};

// An option: its word, the name of its value (empty for a flag), what it
// does, and what its value must be.
struct optionHelp {
  std::string_view word;
  std::string_view value;
  std::string_view about;
  valueKind kind = valueKind::text;
};

// A word that reads as an option: "-" and a letter, or "--" and more ("-5"
// is a number).
bool optionLike(std::string_view w);

// The words of command (whose synopsis follows "usage: vorn " in errors)
// checked against its options: fails with "COMMAND: unknown option --y",
// "COMMAND: --y needs a value (<v>)", "COMMAND: --y takes no value" (for
// "--flag=x") or "COMMAND: --y takes KIND, not "V"", each followed by a
// line with the usage. "--y=v" is read as "--y v". Options end at "--",
// which is kept when options is not empty (the command's parser ends its
// options there too) and dropped otherwise. help is set when the words ask
// for help (--help or -h before any "--"); the words before it are answered.
Result<Words> checkWords(std::string_view command, std::string_view synopsis, std::span<const optionHelp> options,
                         const Words& words, bool& help);

// An argument of a command, by the name its synopsis gives it.
struct argumentHelp {
  std::string_view name;
  std::string_view about;
};

// One line of the usage text.
struct usageEntry {
  // The synopsis; a second synopsis line follows a line end, indented as it
  // is to be printed.
  std::string_view synopsis;
  // The description. One line starts at column (gap spaces after a
  // synopsis that reaches it); several, separated by line ends, are printed
  // under the synopsis, each on a line of its own at column 24; so is one
  // line after a synopsis that reaches the column when gap is 0.
  std::string_view description;
  size_t column = 24;
  size_t gap = 3;
};

// Whether a word is a step of test files, and who runs it.
enum class testStep {
  none,     // a command of the command line only
  command,  // the command itself, run as the command line runs it
  // The steps that the test runner runs itself (open and freeport are
  // commands too, which a test runs its own way).
  open,
  exec,
  start,
  freeport,
  pause,
  assert,
  include,  // read with the file: its lines take its place before the run
  use,      // use state FILE: the state that the test's browser starts with
};

// Everything about one command or test step: dispatch, the check of its
// words, the usage text, its help, the manual page and the test runner all
// read its row, and nothing else.
struct commandRow {
  std::string_view word = {};
  std::string_view alias = {};  // another word for it; empty when none
  CommandRun run = nullptr;  // the command line's function; null for a step of test files only
  testStep step = testStep::none;
  std::string_view section = {};         // its heading in the usage text; empty: not listed there
  std::array<usageEntry, 4> usage = {};  // its lines there; unused ones empty
  std::array<usageEntry, 3> stepUsage = {};  // a step the runner runs: its lines under the test files' steps
  std::string_view synopsis = {};  // after "vorn ": "click [--css <sel>] [--id <id>] [--index <n>] [text]"
  std::string_view about = {};     // what it does, lines of at most 76 characters
  std::span<const argumentHelp> arguments = {};
  std::span<const optionHelp> options = {};
  std::span<const std::string_view> examples = {};
  std::string_view json = {};  // what its --json object holds besides "ok"
  bool freeText = false;  // its last argument is text of any words: -- ends its options
};

// The words of a row's command checked against its options, as checkWords
// checks them.
Result<Words> checkWords(const commandRow& row, const Words& words, bool& help);

// Whether word is one of the row's options that takes a value (the next
// word, whatever it looks like).
bool takesValue(const commandRow& row, std::string_view word);

// A step of test files as the runner finds it by its word: its row, and for
// a command the command's function behind the check of its words (null for
// the runner's own steps).
struct stepOf {
  const commandRow* row = nullptr;
  CommandRun run = nullptr;
};
