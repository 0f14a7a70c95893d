// The command table: every command's words, its function, its lines in the
// usage text and whether test files may use it as a step. Dispatch, the
// usage text and the test runner's steps all read this one table, so adding
// a command is one row there and one function in a command file.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/options.h"

// One line of the usage text.
struct usageEntry {
  // The synopsis; a second synopsis line follows a line end, indented as it
  // is to be printed.
  std::string_view synopsis;
  // The description. One line starts at column (gap spaces after a
  // synopsis that reaches it); several, separated by line ends, are printed
  // under the synopsis, each on a line of its own at column 24.
  std::string_view description;
  size_t column = 24;
  size_t gap = 3;
};

struct commandSpec {
  std::string_view word;
  std::string_view alias;  // another word for the same command; empty when none
  CommandRun run;
  std::string_view section;               // the usage text's heading; empty: not listed
  std::array<usageEntry, 4> usage = {};  // the command's usage lines; unused ones empty
  bool step = false;                      // test files may use it as a step
};

// Every command, in the order of the usage text.
std::span<const commandSpec> commandTable();

// The row of a command word (or alias); null for a word that names none.
const commandSpec* findCommandRow(std::string_view word);

// Runs a command with its words checked against its options first (see
// checkOptions): its help instead when they ask for it.
Result<void> runChecked(const commandSpec& c, cliOptions& opts, const Words& words);

// The same for the commands that are test steps too, their words checked
// as runChecked checks them.
CommandRun findStep(std::string_view word);

// The usage text, ending in a newline.
std::string usageText();
