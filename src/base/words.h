// The words of a command line or a test step, after the command word.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using Words = std::vector<std::string>;

// words[from], words[from + 1], ... joined with single spaces.
inline std::string joinWords(const Words& words, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < words.size(); i++) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}
