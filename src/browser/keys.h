// The keys that press can send: named keys (Enter, Tab, the arrows ...) and
// the printable characters of the US keyboard layout, each with the fields of
// its key events; and pressing one in a page.
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "browser/page.h"

struct keyInfo {
  std::string key;         // the key value the page sees (event.key)
  std::string code;        // the physical key (event.code), "KeyA", "Enter"
  int windowsKeyCode = 0;  // the Windows virtual-key code (event.keyCode)
  bool keypad = false;     // a key of the numeric keypad: sent without a location

  // A key whose value is one character types that character: its events
  // carry it as their text.
  bool printable() const { return key.size() == 1; }
};

// The key that name stands for. The name is looked up in the table of named
// keys after lowering its letters, so Enter, ENTER and enter are one key.
// Any other name stands for the key of its first character exactly as
// written (f5 is the f key, Shift+Tab the S key). Fails with
// "unknown key: <name quoted>" when the name is empty or its first character
// has no key on the layout (a non-ASCII letter, a control character other
// than tab and carriage return).
Result<keyInfo> resolveKey(std::string_view name);

// The Input.dispatchKeyEvent parameters of one event of key (type keyDown,
// rawKeyDown or keyUp).
boost::json::object keyEvent(std::string_view type, const keyInfo& key);

// Presses and releases key in the page, as real key events of the browser
// that go to the element with focus: a keyDown carrying the character for a
// printable key, a rawKeyDown for any other, then a keyUp. Each event may
// take up to connectTimeout. Fails with the browser's error (the release is
// not sent when the press failed).
Result<void> pressKey(PageHandle& page, const keyInfo& key);
// The same for the key that name stands for (resolveKey and its error).
Result<void> pressKey(PageHandle& page, std::string_view name);
