/*
 * Pins how resolveKey turns a key name, a single character or a chord such as Control+a into a key
 * and the modifiers held with it. The first two tests cover lone keys, the third covers chords,
 * and the last covers names that give an error instead. A result holds either a chord or an error,
 * so has_value() is asserted before the chord is read. What a chord types depends on its modifiers
 * as well as its key, so key and text() are compared separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/keys.h"

namespace {

TEST(ResolveKey, NamesAndCharactersGiveTheirKeys) {
  struct {
    // The key is the character or name produced and the code names the physical key, so several
    // rows share a code: 1 and ! both give Digit1 with key code 49.
    std::string name, key, code;
    int keyCode;
    // Enter and Tab count as printable too, their keys being the characters \r and \t; Escape,
    // Backspace, the arrows and the function keys do not. The keypad flag is set just for * and +,
    // which resolve to the keypad.
    bool keypad, printable;
  } cases[] = {
      // Named keys, in any letter case.
      {"enter", "\r", "Enter", 13, false, true},
      {"Enter", "\r", "Enter", 13, false, true},
      {"ENTER", "\r", "Enter", 13, false, true},
      {"Tab", "\t", "Tab", 9, false, true},
      {"space", " ", "Space", 32, false, true},
      {"Escape", "Escape", "Escape", 27, false, false},
      {"esc", "Escape", "Escape", 27, false, false},
      {"Backspace", "Backspace", "Backspace", 8, false, false},
      {"delete", "Delete", "Delete", 46, false, false},
      {"home", "Home", "Home", 36, false, false},
      {"End", "End", "End", 35, false, false},
      {"PageUp", "PageUp", "PageUp", 33, false, false},
      {"pagedown", "PageDown", "PageDown", 34, false, false},
      {"up", "ArrowUp", "ArrowUp", 38, false, false},
      {"ArrowUp", "ArrowUp", "ArrowUp", 38, false, false},
      {"down", "ArrowDown", "ArrowDown", 40, false, false},
      {"arrowdown", "ArrowDown", "ArrowDown", 40, false, false},
      {"Left", "ArrowLeft", "ArrowLeft", 37, false, false},
      {"arrowleft", "ArrowLeft", "ArrowLeft", 37, false, false},
      {"right", "ArrowRight", "ArrowRight", 39, false, false},
      {"ARROWRIGHT", "ArrowRight", "ArrowRight", 39, false, false},
      // Letters that lower to the ASCII ones: the Kelvin sign, the dotted I.
      {"BAC\u212ASPACE", "Backspace", "Backspace", 8, false, false},
      {"R\u0130GHT", "ArrowRight", "ArrowRight", 39, false, false},
      // Letters: a capital keeps its case, on the same physical key.
      {"a", "a", "KeyA", 65, false, true},
      {"A", "A", "KeyA", 65, false, true},
      {"z", "z", "KeyZ", 90, false, true},
      {"Q", "Q", "KeyQ", 81, false, true},
      // Digits and their shifted characters share the key.
      {"0", "0", "Digit0", 48, false, true},
      {"1", "1", "Digit1", 49, false, true},
      {"9", "9", "Digit9", 57, false, true},
      {"!", "!", "Digit1", 49, false, true},
      {"@", "@", "Digit2", 50, false, true},
      {"#", "#", "Digit3", 51, false, true},
      {"$", "$", "Digit4", 52, false, true},
      {"%", "%", "Digit5", 53, false, true},
      {"^", "^", "Digit6", 54, false, true},
      {"&", "&", "Digit7", 55, false, true},
      {"(", "(", "Digit9", 57, false, true},
      {")", ")", "Digit0", 48, false, true},
      // The keypad's multiply and add.
      {"*", "*", "NumpadMultiply", 106, true, true},
      {"+", "+", "NumpadAdd", 107, true, true},
      // Punctuation, plain and shifted.
      {"-", "-", "Minus", 189, false, true},
      {"_", "_", "Minus", 189, false, true},
      {"=", "=", "Equal", 187, false, true},
      {"[", "[", "BracketLeft", 219, false, true},
      {"{", "{", "BracketLeft", 219, false, true},
      {"]", "]", "BracketRight", 221, false, true},
      {"}", "}", "BracketRight", 221, false, true},
      {"\\", "\\", "Backslash", 220, false, true},
      {"|", "|", "Backslash", 220, false, true},
      {";", ";", "Semicolon", 186, false, true},
      {":", ":", "Semicolon", 186, false, true},
      {"'", "'", "Quote", 222, false, true},
      {"\"", "\"", "Quote", 222, false, true},
      {",", ",", "Comma", 188, false, true},
      {"<", "<", "Comma", 188, false, true},
      {".", ".", "Period", 190, false, true},
      {">", ">", "Period", 190, false, true},
      {"/", "/", "Slash", 191, false, true},
      {"?", "?", "Slash", 191, false, true},
      {"`", "`", "Backquote", 192, false, true},
      {"~", "~", "Backquote", 192, false, true},
      // Single characters that are keys of their own.
      {" ", " ", "Space", 32, false, true},
      {"\t", "\t", "Tab", 9, false, true},
      {"\r", "\r", "Enter", 13, false, true},
      // The keys added to the named ones: Insert, the function keys, the
      // modifiers alone, and the character keys by their codes.
      {"Insert", "Insert", "Insert", 45, false, false},
      {"F1", "F1", "F1", 112, false, false},
      {"f5", "F5", "F5", 116, false, false},
      {"F12", "F12", "F12", 123, false, false},
      {"Shift", "Shift", "ShiftLeft", 16, false, false},
      {"control", "Control", "ControlLeft", 17, false, false},
      {"ALT", "Alt", "AltLeft", 18, false, false},
      {"Meta", "Meta", "MetaLeft", 91, false, false},
      {"KeyA", "a", "KeyA", 65, false, true},
      {"keyz", "z", "KeyZ", 90, false, true},
      {"Digit1", "1", "Digit1", 49, false, true},
      {"Minus", "-", "Minus", 189, false, true},
      {"BracketLeft", "[", "BracketLeft", 219, false, true},
      {"slash", "/", "Slash", 191, false, true},
  };
  for (const auto& c : cases) {
    auto chord = resolveKey(c.name);
    ASSERT_TRUE(chord.has_value()) << c.name << ": " << chord.error().text;
    // A capital or a shifted character implies no Shift: A and ! come back with an empty modifier
    // list. Shift named alone is the key, not a modifier.
    EXPECT_EQ(chord->modifiers.size(), 0u) << c.name;
    const keyInfo* k = &chord->key;
    EXPECT_EQ(k->key, c.key) << c.name;
    EXPECT_EQ(k->code, c.code) << c.name;
    EXPECT_EQ(k->windowsKeyCode, c.keyCode) << c.name;
    EXPECT_EQ(k->keypad, c.keypad) << c.name;
    EXPECT_EQ(k->printable(), c.printable) << c.name;
  }
}

TEST(ResolveKey, EveryPrintableAsciiCharacterHasAKey) {
  // Space to ~ is 32 to 126, 95 characters in all, and the bound stays below the largest signed
  // char, so c++ cannot overflow. The range includes +, which on its own must be read as a key and
  // not as the separator of a chord.
  for (char c = ' '; c <= '~'; c++) {
    auto chord = resolveKey(std::string(1, c));
    ASSERT_TRUE(chord.has_value()) << int(c);
    const keyInfo* k = &chord->key;
    EXPECT_EQ(chord->modifiers.size(), 0u) << c;
    EXPECT_EQ(k->key, std::string(1, c));
    EXPECT_FALSE(k->code.empty()) << c;
    EXPECT_TRUE(k->printable()) << c;
  }
}

// The last part of a chord is its key and the parts before it are modifiers; in Control++ the
// first plus separates and the second is the key. Shift+1 gives ! and Shift+! stays !, while
// control+A keeps its capital with no Shift held.
TEST(ResolveKey, ChordsHoldTheirModifiers) {
  struct {
    std::string name;
    std::vector<std::string> modifiers;  // the modifier keys' codes, in order
    // A sum of Alt 1, Control 2, Meta 4 and Shift 8: Alt+Shift+a gives 1 + 8 = 9, and all four
    // give 15. Control+ControlOrMeta stays 2, since both names stand for the same key here.
    int bits;
    // The text is empty under Control, Alt or Meta even where the key is a character, as with
    // Control+Enter. Under Shift alone it equals the key, unless the key prints nothing, as with
    // F5.
    std::string key, code, text;
  } cases[] = {
      {"Control+a", {"ControlLeft"}, 2, "a", "KeyA", ""},
      {"control+A", {"ControlLeft"}, 2, "A", "KeyA", ""},
      {"ControlOrMeta+a", {"ControlLeft"}, 2, "a", "KeyA", ""},
      {"Shift+Tab", {"ShiftLeft"}, 8, "\t", "Tab", "\t"},
      {"SHIFT+tab", {"ShiftLeft"}, 8, "\t", "Tab", "\t"},
      // With Shift, a character key gives what the US layout gives.
      {"Shift+a", {"ShiftLeft"}, 8, "A", "KeyA", "A"},
      {"Shift+A", {"ShiftLeft"}, 8, "A", "KeyA", "A"},
      {"Shift+1", {"ShiftLeft"}, 8, "!", "Digit1", "!"},
      {"Shift+!", {"ShiftLeft"}, 8, "!", "Digit1", "!"},
      {"Shift+/", {"ShiftLeft"}, 8, "?", "Slash", "?"},
      {"Shift+Minus", {"ShiftLeft"}, 8, "_", "Minus", "_"},
      {"Shift+Enter", {"ShiftLeft"}, 8, "\r", "Enter", "\r"},
      {"Shift+F5", {"ShiftLeft"}, 8, "F5", "F5", ""},
      // A shortcut types nothing, whatever its key.
      {"Control+Enter", {"ControlLeft"}, 2, "\r", "Enter", ""},
      {"Alt+Shift+a", {"AltLeft", "ShiftLeft"}, 9, "A", "KeyA", ""},
      {"Meta+Alt+Control+Shift+End", {"MetaLeft", "AltLeft", "ControlLeft", "ShiftLeft"}, 15, "End", "End", ""},
      // A modifier named twice is held once.
      {"Control+ControlOrMeta+a", {"ControlLeft"}, 2, "a", "KeyA", ""},
      // A modifier as the key.
      {"Control+Shift", {"ControlLeft"}, 2, "Shift", "ShiftLeft", ""},
      // The plus key, alone and in a chord.
      {"+", {}, 0, "+", "NumpadAdd", "+"},
      {"Control++", {"ControlLeft"}, 2, "+", "NumpadAdd", ""},
      {"Shift++", {"ShiftLeft"}, 8, "+", "NumpadAdd", "+"},
  };
  for (const auto& c : cases) {
    auto chord = resolveKey(c.name);
    ASSERT_TRUE(chord.has_value()) << c.name << ": " << chord.error().text;
    std::vector<std::string> modifiers;
    // The vector comparison below checks order too: modifiers must come back as the chord names
    // them, not sorted by their bits.
    for (const auto& m : chord->modifiers) modifiers.push_back(m.code);
    EXPECT_EQ(modifiers, c.modifiers) << c.name;
    EXPECT_EQ(chord->modifierBits(), c.bits) << c.name;
    EXPECT_EQ(chord->key.key, c.key) << c.name;
    EXPECT_EQ(chord->key.code, c.code) << c.name;
    EXPECT_EQ(chord->text(), c.text) << c.name;
  }
}

TEST(ResolveKey, RefusesWhatHasNoKey) {
  const std::string hint = " (a key name such as Enter, Tab, F5, or a single character; chords as Control+a)";
  struct {
    // The shown form is how the message names the culprit. An empty name, or one with a space, a
    // control character or a byte that is not UTF-8, appears in quotes with escapes, while é
    // appears bare. For Control+Entr just the part that failed is shown. The name is a std::string
    // because one of them starts with a zero byte, which would end a C string.
    std::string name, shown;
  } cases[] = {
      {"", R"("")"},
      {"Entr", "Entr"},
      {"entering", "entering"},
      {"F13", "F13"},
      {"f55", "f55"},
      {"Key", "Key"},
      {"KeyAA", "KeyAA"},
      {"Control+Entr", "Entr"},
      {"Ctrl+a", "Ctrl"},
      // An empty part, or a key where a modifier must be: the whole chord
      // is named.
      {"Control++a", "Control++a"},
      {"Control+", "Control+"},
      {"+a", "+a"},
      {"a+Control", "a+Control"},
      {"Tab+Shift+a", "Tab+Shift+a"},
      {"Enter now", R"("Enter now")"},
      {"\xc3\xa9", "\xc3\xa9"},  // a letter outside ASCII
      {"1\xc3\xa9", "1\xc3\xa9"},
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"},
      {"\n", R"("\n")"},  // only tab and carriage return
      {"\x1b", R"("\x1b")"},
      {"\x1b[A", R"("\x1b[A")"},
      {"\x7f", R"("\x7f")"},
      {std::string("\0a", 2), R"("\x00a")"},
      {"\xff", R"("\xff")"},
  };
  for (const auto& c : cases) {
    auto k = resolveKey(c.name);
    ASSERT_FALSE(k.has_value()) << c.shown;
    EXPECT_EQ(k.error().text, "unknown key: " + c.shown + hint);
  }
}

}  // namespace
