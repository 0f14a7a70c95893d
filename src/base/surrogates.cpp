#include "base/surrogates.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace {

constexpr std::string_view replacement = "\\ufffd";

// The code unit of the escape "\uXXXX" at text[at], if there is one.
std::optional<uint32_t> unitAt(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  uint32_t unit = 0;
  for (size_t i = at + 2; i < at + 6; i++) {
    char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<uint32_t>(digit);
  }
  return unit;
}

bool leading(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool trailing(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Mends text from its start up to where an escape runs past its end (when
// more may follow), handing the mended text to emit in pieces (views of
// text, and replacements); returns how much of text it took. Backslashes
// occur only in strings' escapes, so every one of them starts an escape.
template <class Emit>
size_t mend(std::string_view text, bool more, Emit&& emit) {
  size_t from = 0;  // start of what is copied unchanged
  size_t at = text.find('\\');
  while (at != std::string_view::npos) {
    // An escape needs two bytes, a \u escape six, and a leading surrogate
    // the six of the escape after it too before it can be judged.
    size_t need = at + 1 < text.size() && text[at + 1] == 'u' ? 6 : 2;
    if (need == 6 && at + 6 <= text.size())
      if (auto u = unitAt(text, at); u && leading(*u)) need = 12;
    if (more && at + need > text.size()) break;
    size_t next = at + 2;
    if (auto u = unitAt(text, at)) {
      next = at + 6;
      bool lone = trailing(*u);
      if (leading(*u)) {
        auto after = unitAt(text, at + 6);
        if (after && trailing(*after))
          next = at + 12;
        else
          lone = true;
      }
      if (lone) {
        if (at > from) emit(text.substr(from, at - from));
        emit(replacement);
        from = next;
      }
    }
    at = next < text.size() ? text.find('\\', next) : std::string_view::npos;
  }
  size_t taken = at == std::string_view::npos ? text.size() : at;
  if (taken > from) emit(text.substr(from, taken - from));
  return taken;
}

}  // namespace

bool needsMending(std::string_view text) {
  for (size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
    auto u = unitAt(text, at);
    if (u && (leading(*u) || trailing(*u))) return true;
  }
  return false;
}

std::string mendSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  mend(text, false, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

void surrogateMender::feed(std::string_view part, const std::function<void(std::string_view)>& emit) {
  if (held_.empty()) {
    size_t taken = mend(part, true, emit);
    held_.assign(part.substr(taken));
    return;
  }
  held_.append(part);
  std::string held = std::move(held_);
  size_t taken = mend(held, true, emit);
  held_.assign(std::string_view(held).substr(taken));
}

void surrogateMender::finish(const std::function<void(std::string_view)>& emit) {
  std::string held = std::move(held_);
  held_.clear();
  mend(held, false, emit);
}
