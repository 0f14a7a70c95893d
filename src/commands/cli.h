// Reading the command line and running the command it names.
#pragma once

#include <string>

#include "base/errors.h"
#include "base/options.h"
#include "base/words.h"

// The global options in front of the command word, and what follows.
struct parsedCommandLine {
  cliOptions opts;
  bool hasCommand = false;  // false: print the usage text and exit 1
  std::string command;
  Words words;              // the words after the command word, unchanged
};

// Reads the global options. Fails with "--port requires a value",
// "invalid port: X", "--workers requires a value" or "invalid workers: X".
Result<parsedCommandLine> parseCommandLine(const Words& args);

// Looks the command word up in the command table and runs it. Fails with
// "unknown command: X" or with the command's own error.
Result<void> runCommand(parsedCommandLine& cl);

// The whole program: returns the exit status.
int runMain(int argc, char** argv);
