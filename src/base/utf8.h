// Walking UTF-8 text one code point at a time, for the escapers and case
// mappings that must look at characters rather than bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <utf8proc.h>

// A byte that does not start valid UTF-8 comes as this code point, with a
// view of that one byte.
inline constexpr int32_t invalidUtf8 = -1;

// Calls visit(codePoint, bytes) for each character of text in order, bytes
// being the character's own bytes in text.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t r = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &r);
    if (n <= 0) {
      r = invalidUtf8;
      n = 1;
    }
    visit(static_cast<int32_t>(r), std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
    p += n;
    left -= n;
  }
}
