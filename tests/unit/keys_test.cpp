#include <gtest/gtest.h>

#include "browser/keys.h"

namespace {

TEST(ResolveKey, NamesAndCharactersGiveTheirKeys) {
  struct {
    std::string name, key, code;
    int keyCode;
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
      // Any other name: only its first character, as written.
      {"f5", "f", "KeyF", 70, false, true},
      {"Shift+Tab", "S", "KeyS", 83, false, true},
      {"Control+a", "C", "KeyC", 67, false, true},
      {"entering", "e", "KeyE", 69, false, true},
      {"1\xc3\xa9", "1", "Digit1", 49, false, true},
  };
  for (const auto& c : cases) {
    auto k = resolveKey(c.name);
    ASSERT_TRUE(k.has_value()) << c.name << ": " << k.error().text;
    EXPECT_EQ(k->key, c.key) << c.name;
    EXPECT_EQ(k->code, c.code) << c.name;
    EXPECT_EQ(k->windowsKeyCode, c.keyCode) << c.name;
    EXPECT_EQ(k->keypad, c.keypad) << c.name;
    EXPECT_EQ(k->printable(), c.printable) << c.name;
  }
}

TEST(ResolveKey, EveryPrintableAsciiCharacterHasAKey) {
  for (char c = ' '; c <= '~'; c++) {
    auto k = resolveKey(std::string(1, c));
    ASSERT_TRUE(k.has_value()) << int(c);
    EXPECT_EQ(k->key, std::string(1, c));
    EXPECT_FALSE(k->code.empty()) << c;
    EXPECT_TRUE(k->printable()) << c;
  }
}

TEST(ResolveKey, RefusesWhatHasNoKey) {
  struct {
    std::string name, err;
  } cases[] = {
      {"", R"(unknown key: "")"},
      {"\xc3\xa9", "unknown key: \"\xc3\xa9\""},        // a letter outside ASCII
      {"\xc3\x89t\xc3\xa9", "unknown key: \"\xc3\x89t\xc3\xa9\""},
      {"\n", R"(unknown key: "\n")"},                     // only tab and carriage return
      {"\x1b", R"(unknown key: "\x1b")"},
      {"\x7f", R"(unknown key: "\x7f")"},
      {std::string("\0a", 2), R"(unknown key: "\x00a")"},
      {"\xff", R"(unknown key: "\xff")"},
  };
  for (const auto& c : cases) {
    auto k = resolveKey(c.name);
    ASSERT_FALSE(k.has_value()) << c.err;
    EXPECT_EQ(k.error().text, c.err);
  }
}

}  // namespace
