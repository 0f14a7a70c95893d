// The arguments and page script of the texts command, apart from the
// command so that they can be tested without a browser.
#pragma once

#include <cstdint>
#include <string>
#include "base/words.h"

struct textsArgs {
  std::string selector;  // empty when none was given
  int64_t limit = 20;
};

// Left to right: "--css S" sets the selector, "--limit N" the limit when N
// is a decimal integer (else it stays); either as the last word is skipped;
// any other word is the selector while there is none yet. Never fails.
textsArgs parseTextsArgs(const Words& words);

// The expression that returns the JSON text {"total":N,"texts":[...]}: the
// trimmed texts of 1 to 79 characters, in document order, at most limit.
std::string textsScript(const std::string& selector, int64_t limit);
