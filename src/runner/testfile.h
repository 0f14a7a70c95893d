// Test files: finding them, reading them into steps, and turning a step's
// line into words once its variables are in place.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/words.h"

// One step line of a test file.
struct vornLine {
  int64_t num = 0;   // 1-based line number in the file, blank and comment lines counted
  std::string text;  // the line trimmed of white space (Unicode spaces too), unexpanded
};

// One test file, read once before the run and only read afterwards.
struct vornTest {
  std::string name;  // from the first comment line with text; empty when none
  std::string file;  // the path as discovery produced it
  std::vector<vornLine> lines;
};

// A test's own variables, set by exec and freeport.
using testVars = std::map<std::string, std::string>;

// The longest line a test file may hold, line feed excluded.
constexpr size_t maxTestLine = 65535;

// The test files under the given paths, in order: a path that is not a
// directory is taken as it is; a directory is walked depth first in byte
// order of names, taking the files whose names end in ".vorn". Fails with
// "cannot access %s: %w" or "no .vorn test files found".
Result<std::vector<std::string>> discoverTests(const Words& paths);

// Reads one test file. Fails with the cause alone (the file cannot be
// opened, a line is too long, a read fails).
Result<vornTest> parseTestFile(const std::string& path);

// Every file read in order; the first file that cannot be read fails with
// "parse %s: %w".
Result<std::vector<vornTest>> readTests(const std::vector<std::string>& files);

// Discovery, then every file read in order; the first file that cannot be
// read fails with "parse %s: %w".
Result<std::vector<vornTest>> loadTests(const Words& paths);

// The step's text with its references put in place, in one pass: ${NAME}
// is the test's variable, or else the environment's; $NAME, $1, $# ...
// read the environment; $$ is a dollar sign. What a reference puts in is
// never expanded again.
std::string expandVars(std::string_view text, const testVars& vars);

// exec and start hand their command to the shell as it is written, and the
// shell expands its references itself ($NAME, ${NAME}), from an
// environment that holds the test's variables, so that what a variable
// holds (a page's text, a command's output) is never read as shell code.
// shellText is the command as the shell gets it: "$$" is a dollar sign, as
// on every line, and nothing else changes. shellEnvironment is the test's
// variables as NAME=value entries, those whose names a shell can read
// (letters, digits and "_", not starting with a digit).
std::string shellText(std::string_view command);
std::vector<std::string> shellEnvironment(const testVars& vars);

// The words of an expanded step line: split at ASCII spaces and tabs,
// double quotes grouping and dropped ("" is an empty word), \" a double
// quote of the text itself. The verb is
// empty for a line without words.
struct stepWords {
  std::string verb;
  Words args;
};
stepWords parseLine(std::string_view text);

// The line after its first n words (as parseLine reads them), as written:
// what js and assert js take as the page's code.
std::string textAfterWords(std::string_view text, size_t n);

// What a test is called in reports and lists: its file, and " — " and its
// name when it has one.
std::string testLabel(const vornTest& t);

// Trims white space in the Unicode sense from both ends.
std::string trimUnicodeSpace(std::string_view s);
