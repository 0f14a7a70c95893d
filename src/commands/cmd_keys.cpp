// type and press: keyboard input to whatever element of the page has focus.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/keys.h"
#include "page_scripts.h"

namespace json = boost::json;

Result<void> cmdType(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn type <text>");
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
  // One committed piece, as an input method gives it: input events, no keys.
  auto r = c->page->call("Input.insertText", {{"text", text}}, devtools::after(connectTimeout));
  if (!r) return wrap("type failed", r.error());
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
