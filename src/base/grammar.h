// The grammar that every command and test step shares: options, the kinds
// of value they take, and the check of a step's words against them before
// anything runs.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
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
