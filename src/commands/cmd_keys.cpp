// type and press: keyboard input to whatever element of the page has focus.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/output.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/interact.h"
#include "browser/keys.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// Types text key by key: each character a press of its key, as real key
// events that the page's key handlers hear (keydown, keypress, input,
// keyup); a character that no key of the US layout gives is sent as a key
// of its own that types it.
Result<void> typeKeys(PageHandle& page, std::string_view text) {
  Result<void> r;
  forEachCodePoint(text, [&](int32_t, std::string_view ch) {
    if (!r) return;
    if (auto chord = resolveKey(ch); chord && chord->key.printable()) {
      r = pressKey(page, *chord);
      return;
    }
    keyInfo key;
    key.key = std::string(ch);
    for (auto* type : {"keyDown", "keyUp"}) {
      auto sent = page.call("Input.dispatchKeyEvent", keyEvent(type, key, 0, std::string_view(type) == "keyDown" ? ch : ""),
                            devtools::after(connectTimeout));
      if (!sent) {
        r = std::unexpected(sent.error());
        return;
      }
    }
  });
  return r;
}

}  // namespace

Result<void> cmdType(cliOptions& opts, const Words& given) {
  // --keys before the text; "--" ends the options, so that the text may
  // look like one.
  bool keys = false;
  Words words;
  for (size_t i = 0; i < given.size(); i++) {
    if (given[i] == "--") {
      words.insert(words.end(), given.begin() + static_cast<std::ptrdiff_t>(i) + 1, given.end());
      break;
    }
    if (given[i] == "--keys") keys = true;
    else words.push_back(given[i]);
  }
  if (words.empty()) return fail("usage: vorn type [--keys] <text>");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  std::string text = joinWords(words);
  // Text goes only where a person's typing would show; elsewhere it would
  // vanish without a word.
  auto focused = c->page->evaluate(focusedTakesTextJs, devtools::after(connectTimeout));
  if (!focused) return wrap("type failed", focused.error());
  auto* answer = focused->if_array();
  if (!answer || answer->size() != 2 || !(*answer)[0].is_string() || !(*answer)[1].is_bool())
    return fail("type failed: the page gave no answer about its focused element");
  if (std::string_view why = (*answer)[0].as_string(); !why.empty())
    return fail(fmt::format("type failed: {}: click or fill a field first (press sends keys to whatever has the focus)",
                            why));
  bool secret = (*answer)[1].as_bool();
  if (keys) {
    if (auto r = typeKeys(*c->page, text); !r) return wrap("type failed", r.error());
  } else {
    // One committed piece, as an input method gives it: input events, no keys.
    auto r = c->page->call("Input.insertText", {{"text", text}}, devtools::after(connectTimeout));
    if (!r) return wrap("type failed", r.error());
  }
  c->page->settle(devtools::after(connectTimeout));
  // What goes into a password field is shown by its length only.
  if (secret) {
    size_t length = characterCount(text);
    report(opts, fmt::format("typed {}\n", secretLength(length)), {{"secret", true}, {"length", length}});
    return {};
  }
  report(opts, fmt::format("typed {}\n", quote(text)), {{"typed", text}});
  return {};
}

Result<void> cmdPress(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn press <key>");
  // A key we cannot press is refused before the browser hears of it.
  auto chord = resolveKey(words.front());
  if (!chord) return std::unexpected(chord.error());
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  if (auto r = pressKey(*c->page, *chord); !r) return wrap("press failed", r.error());
  if (auto r = leftOrStayed(*c->page, "press failed"); !r) return r;
  c->page->settle(devtools::after(connectTimeout));
  report(opts, fmt::format("pressed {}\n", words.front()), {{"pressed", words.front()}});
  return {};
}

Result<void> cmdFocus(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn focus [--css <sel>] [--id <id>] [--index <n>] [text]");
  auto target = connectAndFind(opts, words);
  if (!target) return std::unexpected(target.error());
  auto landed = target->element.call(focusElementJs, devtools::after(connectTimeout));
  if (!landed) return wrap("focus failed", landed.error());
  if (!landed->is_bool() || !landed->as_bool())
    return fail(fmt::format("{} cannot take the focus, nor can anything around it", target->description),
                ErrorKind::refused);
  report(opts, fmt::format("focused {}\n", target->description), target->fields);
  return {};
}
