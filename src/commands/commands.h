// The command table: every command's and test step's row (see commandRow):
// its words, its function, its lines in the usage text, its help and its
// options. Dispatch, the check of words, the usage text, the help, the
// manual page and the test runner's steps all read this one table, so
// adding a command is one row there and one function in a command file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/grammar.h"
#include "base/options.h"

// Every row, in the order of the usage text.
std::span<const commandRow> commandTable();

// The row of a word (or alias), a command's or a step's of test files
// only; null for a word that names none.
const commandRow* findCommand(std::string_view word);

// Runs a row's command with its words checked against its options first
// (see checkWords): its help instead when they ask for it.
Result<void> runChecked(const commandRow& c, cliOptions& opts, const Words& words);

// A test step by its word: its row, and for a command that is a step, its
// function behind runChecked. An empty row for a word that is no step.
stepOf findStep(std::string_view word);

// The usage text, ending in a newline.
std::string usageText();
