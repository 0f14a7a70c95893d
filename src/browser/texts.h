// The arguments and page script of the texts command, apart from the
// command so that they can be tested without a browser.
#pragma once

#include <cstdint>
#include <string>
#include "base/words.h"

struct textsArgs {
  std::string selector;  // empty when none was given
  int64_t limit = 20;
  std::string inText, inCss;  // the scope (see lookupScope); empty: the page
};

// Left to right: "--css S" sets the selector, "--limit N" the limit when N
// is a decimal integer (else it stays), "--in T" and "--in-css S" the
// scope; any of them as the last word is skipped; any other word is the
// selector while there is none yet. Never fails.
textsArgs parseTextsArgs(const Words& words);

// The expression that returns the JSON text {"total":N,"texts":[...]}: the
// trimmed texts of 1 to 79 characters of the elements that selector
// matches (into open shadow roots, inside the scope), in order, at most
// limit.
std::string textsScript(const std::string& selector, int64_t limit, const std::string& inText = "",
                        const std::string& inCss = "");
