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

// Where a line was written: a file and its 1-based line number.
struct lineOrigin {
  std::string file;
  int64_t num = 0;
};

// One step line of a test.
struct vornLine {
  // Its 1-based line number in the test's file, blank and comment lines
  // counted; for a line that an include brought in, the include's line;
  // 0 for a line of the folder's setup or teardown.
  int64_t num = 0;
  std::string text;  // the line trimmed of white space (Unicode spaces too), unexpanded
  // For a line of another file (an include, the setup, the teardown): the
  // way to it, outermost first, its own file and line last. Empty for a
  // line written in the test's file.
  std::vector<lineOrigin> via;
};

// One test file, read once before the run and only read afterwards.
struct vornTest {
  std::string name;  // from the first comment line with text; empty when none
  std::string file;  // the path as discovery produced it
  std::vector<vornLine> lines;  // includes in place
  // The setup.vorn and teardown.vorn of the test's folder, includes in
  // place: run before and after the test's lines.
  std::vector<vornLine> setup, teardown;
};

// The names of the files beside the tests of a folder that run before and
// after each of them, and are not tests.
constexpr std::string_view setupFileName = "setup.vorn";
constexpr std::string_view teardownFileName = "teardown.vorn";

// The file a line was written in.
const std::string& lineFile(const vornTest& t, const vornLine& line);
// The folder of that file, which the line's relative paths are read from
// ("." for a file named without one).
std::string lineFolder(const vornTest& t, const vornLine& line);
// Where a line of another file was written, as a failure names it before
// its text: "steps/signin.vorn:2: ", each file on the way to it in order
// ("setup.vorn:1: steps/signin.vorn:2: "); empty for a line of the test's
// file.
std::string writtenAt(const vornLine& line);

// A test's own variables, set by exec and freeport.
using testVars = std::map<std::string, std::string>;

// The longest line a test file may hold, line feed excluded.
constexpr size_t maxTestLine = 65535;

// The test files under the given paths, in order: a path that is not a
// directory is taken as it is; a directory is walked depth first in byte
// order of names, taking the files whose names end in ".vorn", but for
// setup.vorn, teardown.vorn and names that begin with "_" (a file or a
// folder of steps to include, not a test). Fails with
// "cannot access %s: %w" or "no .vorn test files found".
Result<std::vector<std::string>> discoverTests(const Words& paths);

// Reads one test file. Fails with the cause alone (the file cannot be
// opened, a line is too long, a read fails).
Result<vornTest> parseTestFile(const std::string& path);

// Every file read in order, each with its includes in place and its
// folder's setup and teardown; the first file that cannot be read fails
// with "parse %s: %w", an include that cannot be followed with "parse
// FILE: line N: ..." (the file that holds the include, a cycle included).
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
