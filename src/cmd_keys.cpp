// type and press: keyboard input to whatever element of the page has focus.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "browser.h"
#include "commands.h"
#include "keys.h"

namespace json = boost::json;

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

Result<void> cmdType(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn type <text>");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  std::string text = joinWords(words);
  // One committed piece, as an input method gives it: input events, no keys.
  auto r = c->page->call("Input.insertText", {{"text", text}}, devtools::after(connectTimeout));
  if (!r) return wrap("type failed", r.error());
  c->page->settle(devtools::after(connectTimeout));
  fmt::print("typed {}\n", quote(text));
  return {};
}

Result<void> cmdPress(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn press <key>");
  // A key we cannot press is refused before the browser hears of it.
  auto key = resolveKey(words.front());
  if (!key) return std::unexpected(key.error());
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  if (auto r = pressKey(*c->page, *key); !r) return wrap("press failed", r.error());
  c->page->settle(devtools::after(connectTimeout));
  fmt::print("pressed {}\n", words.front());
  return {};
}
