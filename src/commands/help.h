// Each command's own help, made from its row: its synopsis, what it does,
// its arguments and options, examples and its --json fields; and the manual
// page, made from every row.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/grammar.h"

// What `vorn help CMD` prints, ending in a newline.
std::string helpText(const commandRow& h);

// The manual page (roff, section 1): the commands of rows, each with its
// help, the test files' steps, the environment and the exit status. usage
// is the usage text, whose opening lines become the synopsis.
std::string manPage(std::span<const commandRow> rows, std::string_view usage);

// A bash completion script for vorn: its commands and their aliases, each
// command's options, and for an option's value or an argument that is a
// path, file names; for a duration, a few times.
std::string completionScript(std::span<const commandRow> rows);
