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
  auto refused = c->page->evaluate(focusedTakesTextJs, devtools::after(connectTimeout));
  if (!refused) return wrap("type failed", refused.error());
  if (refused->is_string() && !refused->as_string().empty())
    return fail(fmt::format("type failed: {}: click or fill a field first (press sends keys to whatever has the focus)",
                            std::string_view(refused->as_string())));
  // One committed piece, as an input method gives it: input events, no keys.
  auto r = c->page->call("Input.insertText", {{"text", text}}, devtools::after(connectTimeout));
  if (!r) return wrap("type failed", r.error());
  c->page->settle(devtools::after(connectTimeout));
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
