// The keys that press can send: named keys (Enter, Tab, F5, the arrows,
// the modifiers ...) and the printable characters of the US keyboard layout,
// each with the fields of its key events, alone or held down with modifiers
// (Control+a, Shift+Tab); and pressing them in a page.
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "browser/page.h"

// The bits of the events' modifiers field while a modifier key is held.
enum keyModifier : int { altModifier = 1, controlModifier = 2, metaModifier = 4, shiftModifier = 8 };

struct keyInfo {
  std::string key;         // the key value the page sees (event.key)
  std::string code;        // the physical key (event.code), "KeyA", "Enter"
  int windowsKeyCode = 0;  // the Windows virtual-key code (event.keyCode)
  bool keypad = false;     // a key of the numeric keypad: sent without a location
  int location = 0;        // event.location for a key off the keypad: 1 for the (left) modifiers
  int modifier = 0;        // for a modifier key, its keyModifier bit
  std::string shifted;     // the key value with Shift held, when it is another ("a" gives "A")

  // A key whose value is one character types that character: its events
  // carry it as their text.
  bool printable() const { return key.size() == 1; }
};

// A key and the modifier keys held around it.
struct keyChord {
  std::vector<keyInfo> modifiers;  // pressed in this order, released in the reverse one
  keyInfo key;                     // with Shift among the modifiers, already its shifted value

  // The keyModifier bits of the modifiers.
  int modifierBits() const;
  // What the key types: its character, unless Control, Alt or Meta is held
  // (then it is a shortcut, which types nothing); empty for a key without one.
  std::string text() const;
};

// The chord that name stands for: "Modifier+...+Key", or a key alone. A
// modifier is Control, Shift, Alt, Meta or ControlOrMeta (Meta on macOS,
// else Control). A key is a named key (Enter, Tab, Escape, Backspace,
// Delete, Insert, Home, End, PageUp, PageDown, the arrows, Space, F1 to
// F12, the modifiers themselves, and the code names of the character keys:
// KeyA, Digit1, Minus, Slash ...) or one printable ASCII character, which is
// itself ("A" is the A key's capital; with Shift held, a character key gives
// what the US layout gives: Shift+a is "A", Shift+1 "!"). Names are looked up
// after lowering their letters, so Enter, ENTER and enter are one key, and
// control+a is Control+a; a single character keeps its case. "+" alone, or
// after a "+", is the plus key. Fails with "unknown key: N (a key name such
// as Enter, Tab, F5, or a single character; chords as Control+a)", N being
// the part that is no key, as written (quoted when it is empty or holds
// spaces or characters that need escapes), or the whole name when a key
// stands where a modifier must.
Result<keyChord> resolveKey(std::string_view name);

// The Input.dispatchKeyEvent parameters of one event of key (type keyDown,
// rawKeyDown or keyUp), with the modifiers bits held and the text it types
// (none when empty).
boost::json::object keyEvent(std::string_view type, const keyInfo& key, int modifiers = 0,
                             std::string_view text = {});

// Presses and releases the chord in the page, as real key events of the
// browser that go to the element with focus: a rawKeyDown of each modifier
// (the modifiers bits growing as each goes down), the key's keyDown carrying
// its text (a rawKeyDown when it types nothing) and keyUp with all the
// modifiers held, then each modifier's keyUp in the reverse order. The
// events are sent together; each answer may take up to connectTimeout. Fails
// with the browser's first error (every release is sent all the same, so
// that no modifier stays down).
Result<void> pressKey(PageHandle& page, const keyChord& chord);
// The same for the chord that name stands for (resolveKey and its error).
Result<void> pressKey(PageHandle& page, std::string_view name);
