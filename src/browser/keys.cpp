#include "browser/keys.h"

#include <array>
#include <fmt/format.h>
#include <optional>
#include <vector>

#include "base/text.h"
#include "browser/browser.h"

namespace json = boost::json;

namespace {

struct namedKey {
  std::string_view name;
  std::string_view key;
  std::string_view code;
  int windowsKeyCode;
  int modifier = 0;
};

constexpr std::array namedKeys = {
    namedKey{"enter", "\r", "Enter", 13},
    namedKey{"tab", "\t", "Tab", 9},
    namedKey{"space", " ", "Space", 32},
    namedKey{"escape", "Escape", "Escape", 27},
    namedKey{"esc", "Escape", "Escape", 27},
    namedKey{"backspace", "Backspace", "Backspace", 8},
    namedKey{"delete", "Delete", "Delete", 46},
    namedKey{"insert", "Insert", "Insert", 45},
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
    namedKey{"f1", "F1", "F1", 112},
    namedKey{"f2", "F2", "F2", 113},
    namedKey{"f3", "F3", "F3", 114},
    namedKey{"f4", "F4", "F4", 115},
    namedKey{"f5", "F5", "F5", 116},
    namedKey{"f6", "F6", "F6", 117},
    namedKey{"f7", "F7", "F7", 118},
    namedKey{"f8", "F8", "F8", 119},
    namedKey{"f9", "F9", "F9", 120},
    namedKey{"f10", "F10", "F10", 121},
    namedKey{"f11", "F11", "F11", 122},
    namedKey{"f12", "F12", "F12", 123},
    // The modifiers are the left-hand ones.
    namedKey{"shift", "Shift", "ShiftLeft", 16, shiftModifier},
    namedKey{"control", "Control", "ControlLeft", 17, controlModifier},
    namedKey{"alt", "Alt", "AltLeft", 18, altModifier},
    namedKey{"meta", "Meta", "MetaLeft", 91, metaModifier},
#ifdef __APPLE__
    namedKey{"controlormeta", "Meta", "MetaLeft", 91, metaModifier},
#else
    namedKey{"controlormeta", "Control", "ControlLeft", 17, controlModifier},
#endif
};

keyInfo namedKeyInfo(const namedKey& k) {
  keyInfo info;
  info.key = k.key;
  info.code = k.code;
  info.windowsKeyCode = k.windowsKeyCode;
  info.modifier = k.modifier;
  if (k.modifier) info.location = 1;
  return info;
}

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
  auto key = [c](std::string_view code, int windowsKeyCode, char shifted, bool keypad = false) {
    keyInfo k;
    k.key = std::string(1, c);
    k.code = code;
    k.windowsKeyCode = windowsKeyCode;
    k.keypad = keypad;
    if (shifted != c) k.shifted = std::string(1, shifted);
    return k;
  };
  if (c >= 'a' && c <= 'z') return key("Key" + std::string(1, char(c - 'a' + 'A')), 65 + (c - 'a'), char(c - 'a' + 'A'));
  if (c >= 'A' && c <= 'Z') return key("Key" + std::string(1, c), 65 + (c - 'A'), c);
  if (c >= '0' && c <= '9') return key("Digit" + std::string(1, c), 48 + (c - '0'), shiftedDigits[c - '0']);
  // The asterisk and the plus sign come from the numeric keypad, where they
  // need no shift.
  if (c == '*') return key("NumpadMultiply", 106, c, true);
  if (c == '+') return key("NumpadAdd", 107, c, true);
  if (auto i = shiftedDigits.find(c); i != std::string_view::npos)
    return key("Digit" + std::to_string(i), 48 + static_cast<int>(i), c);
  for (const auto& p : punctuationKeys) {
    if (c == p.plain) return key(p.code, p.windowsKeyCode, p.shifted);
    if (c == p.shifted) return key(p.code, p.windowsKeyCode, c);
  }
  if (c == ' ') return key("Space", 32, c);
  if (c == '\t') return key("Tab", 9, c);
  if (c == '\r') return key("Enter", 13, c);
  return std::nullopt;
}

// The character key whose code (KeyA, Digit1, Slash ...) is low once lowered.
std::optional<keyInfo> keyByCode(std::string_view low) {
  if (low.size() == 4 && low.starts_with("key") && low[3] >= 'a' && low[3] <= 'z') return characterKey(low[3]);
  if (low.size() == 6 && low.starts_with("digit") && low[5] >= '0' && low[5] <= '9') return characterKey(low[5]);
  for (const auto& p : punctuationKeys)
    if (lowerText(p.code) == low) return characterKey(p.plain);
  return std::nullopt;
}

// The key that one name stands for, modifiers included; none for a name
// that is no key's.
std::optional<keyInfo> keyNamed(std::string_view name) {
  // A single character is itself, in its own case.
  if (name.size() == 1) return characterKey(name.front());
  // The names hold ASCII letters only, but a few other letters lower to them
  // (the Kelvin sign to k, the dotted capital I to i).
  std::string low = lowerText(name);
  for (const auto& k : namedKeys)
    if (k.name == low) return namedKeyInfo(k);
  return keyByCode(low);
}

std::unexpected<Error> unknownKey(std::string_view name) {
  return fail(fmt::format(
      "unknown key: {} (a key name such as Enter, Tab, F5, or a single character; chords as Control+a)",
      shownWord(name)));
}

}  // namespace

int keyChord::modifierBits() const {
  int bits = 0;
  for (const auto& m : modifiers) bits |= m.modifier;
  return bits;
}

std::string keyChord::text() const {
  if (!key.printable() || (modifierBits() & ~shiftModifier)) return {};
  return key.key;
}

Result<keyChord> resolveKey(std::string_view name) {
  // The key is what follows the last "+"; a "+" there is the plus key itself.
  std::string_view keyName = name, held;
  bool chorded = false;
  if (name.size() > 1 && name.ends_with("++")) {
    keyName = name.substr(name.size() - 1);
    held = name.substr(0, name.size() - 2);
    chorded = true;
  } else if (auto plus = name.rfind('+'); plus != std::string_view::npos && name.size() > 1) {
    keyName = name.substr(plus + 1);
    held = name.substr(0, plus);
    chorded = true;
  }
  keyChord chord;
  for (size_t start = 0; chorded;) {
    size_t plus = held.find('+', start);
    std::string_view part = held.substr(start, plus == std::string_view::npos ? plus : plus - start);
    auto m = keyNamed(part);
    // An empty part, or a key where a modifier must be: the chord as a
    // whole is wrong.
    if (part.empty() || (m && !m->modifier)) return unknownKey(name);
    if (!m) return unknownKey(part);
    if (!(chord.modifierBits() & m->modifier)) chord.modifiers.push_back(*m);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  auto key = keyNamed(keyName);
  if (!key) return unknownKey(chorded && keyName.empty() ? name : keyName);
  if ((chord.modifierBits() & shiftModifier) && !key->shifted.empty()) key->key = key->shifted;
  chord.key = std::move(*key);
  return chord;
}

json::object keyEvent(std::string_view type, const keyInfo& k, int modifiers, std::string_view text) {
  json::object e{{"type", type},
                 {"key", k.key},
                 {"code", k.code},
                 {"windowsVirtualKeyCode", k.windowsKeyCode},
                 {"modifiers", modifiers}};
  if (k.keypad)
    e["isKeypad"] = true;
  else
    e["location"] = k.location;
  if (!text.empty()) {
    e["text"] = text;
    e["unmodifiedText"] = text;
  }
  return e;
}

Result<void> pressKey(PageHandle& page, const keyChord& chord) {
  // Each modifier goes down with its own bit already set, and comes up
  // without it, as a keyboard's do; the key itself is pressed with them all.
  std::vector<json::object> events;
  int held = 0;
  for (const auto& m : chord.modifiers) {
    held |= m.modifier;
    events.push_back(keyEvent("rawKeyDown", m, held));
  }
  // Only a key that types a character goes down with the keyDown that makes
  // it type; the others go down raw, as the browser's own keyboard sends them.
  std::string text = chord.text();
  events.push_back(keyEvent(text.empty() ? "rawKeyDown" : "keyDown", chord.key, held | chord.key.modifier, text));
  events.push_back(keyEvent("keyUp", chord.key, held));
  for (auto m = chord.modifiers.rbegin(); m != chord.modifiers.rend(); ++m) {
    held &= ~m->modifier;
    events.push_back(keyEvent("keyUp", *m, held));
  }
  // The browser takes a session's events in order: they travel together,
  // and every answer is read, so that a failure leaves no modifier down.
  std::vector<Result<int64_t>> sent;
  for (auto& e : events) sent.push_back(page.send("Input.dispatchKeyEvent", std::move(e)));
  std::optional<Error> first;
  for (const auto& id : sent) {
    Result<void> r = id ? Result<void>() : std::unexpected(id.error());
    if (id)
      if (auto answer = page.conn().reply(*id, devtools::after(connectTimeout)); !answer)
        r = std::unexpected(answer.error());
    if (!r && !first) first = r.error();
  }
  if (first) return std::unexpected(*first);
  return {};
}

Result<void> pressKey(PageHandle& page, std::string_view name) {
  auto chord = resolveKey(name);
  if (!chord) return std::unexpected(chord.error());
  return pressKey(page, *chord);
}
