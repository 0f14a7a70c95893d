#include "browser/keys.h"

#include <array>
#include <optional>

#include "base/text.h"
#include "browser/browser.h"

namespace json = boost::json;

namespace {

struct namedKey {
  std::string_view name;
  std::string_view key;
  std::string_view code;
  int windowsKeyCode;
};

constexpr std::array namedKeys = {
    namedKey{"enter", "\r", "Enter", 13},
    namedKey{"tab", "\t", "Tab", 9},
    namedKey{"space", " ", "Space", 32},
    namedKey{"escape", "Escape", "Escape", 27},
    namedKey{"esc", "Escape", "Escape", 27},
    namedKey{"backspace", "Backspace", "Backspace", 8},
    namedKey{"delete", "Delete", "Delete", 46},
    namedKey{"home", "Home", "Home", 36},
    namedKey{"end", "End", "End", 35},
    namedKey{"pageup", "PageUp", "PageUp", 33},
    namedKey{"pagedown", "PageDown", "PageDown", 34},
    namedKey{"up", "ArrowUp", "ArrowUp", 38},
    namedKey{"arrowup", "ArrowUp", "ArrowUp", 38},
    namedKey{"down", "ArrowDown", "ArrowDown", 40},
    namedKey{"arrowdown", "ArrowDown", "ArrowDown", 40},
    namedKey{"left", "ArrowLeft", "ArrowLeft", 37},
    namedKey{"arrowleft", "ArrowLeft", "ArrowLeft", 37},
    namedKey{"right", "ArrowRight", "ArrowRight", 39},
    namedKey{"arrowright", "ArrowRight", "ArrowRight", 39},
};

// The physical key behind a punctuation character on the US layout: the
// unshifted and the shifted character share it.
struct punctuationKey {
  char plain, shifted;
  std::string_view code;
  int windowsKeyCode;
};

constexpr std::array punctuationKeys = {
    punctuationKey{'-', '_', "Minus", 189},      punctuationKey{'=', '+', "Equal", 187},
    punctuationKey{'[', '{', "BracketLeft", 219}, punctuationKey{']', '}', "BracketRight", 221},
    punctuationKey{'\\', '|', "Backslash", 220}, punctuationKey{';', ':', "Semicolon", 186},
    punctuationKey{'\'', '"', "Quote", 222},     punctuationKey{',', '<', "Comma", 188},
    punctuationKey{'.', '>', "Period", 190},     punctuationKey{'/', '?', "Slash", 191},
    punctuationKey{'`', '~', "Backquote", 192},
};

// The shifted characters of the digit row, from 0 to 9.
constexpr std::string_view shiftedDigits = ")!@#$%^&*(";

std::optional<keyInfo> characterKey(char c) {
  auto key = [c](std::string_view code, int windowsKeyCode, bool keypad = false) {
    return keyInfo{std::string(1, c), std::string(code), windowsKeyCode, keypad};
  };
  if (c >= 'a' && c <= 'z') return key("Key" + std::string(1, char(c - 'a' + 'A')), 65 + (c - 'a'));
  if (c >= 'A' && c <= 'Z') return key("Key" + std::string(1, c), 65 + (c - 'A'));
  if (c >= '0' && c <= '9') return key("Digit" + std::string(1, c), 48 + (c - '0'));
  // The asterisk and the plus sign come from the numeric keypad, where they
  // need no shift.
  if (c == '*') return key("NumpadMultiply", 106, true);
  if (c == '+') return key("NumpadAdd", 107, true);
  if (auto i = shiftedDigits.find(c); i != std::string_view::npos)
    return key("Digit" + std::to_string(i), 48 + static_cast<int>(i));
  for (const auto& p : punctuationKeys)
    if (c == p.plain || c == p.shifted) return key(p.code, p.windowsKeyCode);
  if (c == ' ') return key("Space", 32);
  if (c == '\t') return key("Tab", 9);
  if (c == '\r') return key("Enter", 13);
  return std::nullopt;
}

}  // namespace

Result<keyInfo> resolveKey(std::string_view name) {
  // The names hold ASCII letters only, but a few other letters lower to them
  // (the Kelvin sign to k, the dotted capital I to i).
  std::string low = lowerText(name);
  for (const auto& k : namedKeys)
    if (k.name == low) return keyInfo{std::string(k.key), std::string(k.code), k.windowsKeyCode};
  if (!name.empty())
    if (auto k = characterKey(name.front())) return *k;
  return fail("unknown key: " + quote(name));
}

json::object keyEvent(std::string_view type, const keyInfo& k) {
  json::object e{{"type", type},
                 {"key", k.key},
                 {"code", k.code},
                 {"windowsVirtualKeyCode", k.windowsKeyCode},
                 {"modifiers", 0}};
  if (k.keypad)
    e["isKeypad"] = true;
  else
    e["location"] = 0;
  if (k.printable()) {
    e["text"] = k.key;
    e["unmodifiedText"] = k.key;
  }
  return e;
}

Result<void> pressKey(PageHandle& page, const keyInfo& key) {
  // Only a key that types a character goes down with the keyDown that makes
  // it type; the others go down raw, as the browser's own keyboard sends them.
  auto down = page.call("Input.dispatchKeyEvent", keyEvent(key.printable() ? "keyDown" : "rawKeyDown", key),
                        devtools::after(connectTimeout));
  if (!down) return std::unexpected(down.error());
  auto up = page.call("Input.dispatchKeyEvent", keyEvent("keyUp", key), devtools::after(connectTimeout));
  if (!up) return std::unexpected(up.error());
  return {};
}

Result<void> pressKey(PageHandle& page, std::string_view name) {
  auto key = resolveKey(name);
  if (!key) return std::unexpected(key.error());
  return pressKey(page, *key);
}
