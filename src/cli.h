// Reading the command line, the command table and the usage text.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "options.h"
#include "util.h"

// The global options in front of the command word, and what follows.
struct parsedCommandLine {
  cliOptions opts;
  bool portGiven = false;
  bool hasCommand = false;  // false: print the usage text and exit 1
  std::string command;
  Words words;              // the words after the command word, unchanged
};

// Reads the global options. Fails with "--port requires a value",
// "invalid port: X", "--workers requires a value" or "invalid workers: X".
Result<parsedCommandLine> parseCommandLine(const Words& args);

// The usage text, ending in a newline.
std::string usageText();

// A command's function: the options, the words after the command word, and
// whether --port was given.
using CommandRun = Result<void> (*)(cliOptions&, const Words&, bool portGiven);

// The function of a command word, or null for a word that names none.
CommandRun findCommand(std::string_view word);

// Looks the command word up and runs it. Fails with "unknown command: X" or
// with the command's own error.
Result<void> runCommand(parsedCommandLine& cl);

// The whole program: returns the exit status.
int runMain(int argc, char** argv);
