/*
 * Chooses a value in the dropdown that a label names. cmdSelect finds the widget, refuses one that
 * a person could not press, and then asks for its tag name: a native select element is set by
 * script, while other widgets are clicked open and their popup searched. Both paths report a
 * missing option together with what the page offered.
 */
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "browser.h"
#include "click.h"
#include "commands.h"
#include "find.h"
#include "json_text.h"
#include "keys.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// The pause comes before each try, so a popup gets at least 6 × 300 ms = 1.8 seconds to show the
// option.
constexpr auto popupRuns = 6;
constexpr auto popupPause = std::chrono::milliseconds(300);
constexpr auto afterEscape = std::chrono::milliseconds(100);

// The widget the label names. Forms build dropdowns in different ways, so
// each round tries the three lookups in turn, all under one deadline: a
// widget that one of them finds at once is not kept waiting by the others.
Result<ElementHandle> findWidget(PageHandle& page, const std::string& label) {
  auto r = poll(after(lookupTimeout), lookupInterval, [&]() -> Result<ElementHandle> {
    // The order decides when several lookups would match: the ".Select" widget wins over a
    // labelled select, and that over a plain input.
    if (auto el = tryFindByCSSIndex(page, ".Select", label, -1)) return el;
    if (auto el = tryFindSelectByLabel(page, label)) return el;
    if (auto el = tryFindInput(page, label)) return el;
    return fail("not found", ErrorKind::notFoundYet);
  });
  // Whatever ended the search, the caller gets this one message with the label in it.
  if (!r) return fail(fmt::format("input with label {} not found", quote(label)));
  return r;
}

// Gives "[Red Green]" for two options, and "[]" when the list is missing or not an array.
std::string optionList(const json::value* options) {
  std::string out = "[";
  if (options && options->is_array()) {
    bool first = true;
    for (const auto& o : options->as_array()) {
      if (!first) out += ' ';
      out += defaultText(o);
      first = false;
    }
  }
  return out + "]";
}

}  // namespace

Result<void> selectNativeOption(const ElementHandle& el, const std::string& value) {
  auto r = el.call(selectNativeJs, callDeadline(), {json::value(value)});
  if (!r) return wrap("select failed", r.error());
  auto* o = r->if_object();
  if (!o) return fail("select failed: cannot read the result");
  auto* found = o->if_contains("found");
  if (found && found->is_bool() && found->as_bool()) return {};
  return fail(fmt::format("option {} not found\n  available: {}", quote(value), optionList(o->if_contains("options"))));
}

Result<void> selectFromPopup(PageHandle& page, const ElementHandle& el, const std::string& value) {
  if (auto r = pressElement(el, "click"); !r) return wrap("cannot open the dropdown", r.error());
  std::string answer;
  for (int run = 0; run < popupRuns; run++) {
    pauseFor(popupPause);
    auto r = el.call(selectFromPopupJs, callDeadline(), {json::value(value)});
    // A failed call or an answer that is not a string just uses up this try; the last string
    // answer is kept for the error message.
    if (!r || !r->is_string()) continue;
    answer = std::string(r->as_string());
    // The answer is searched as text, not parsed, so the script must write this member without
    // spaces.
    if (answer.find("\"found\":true") != std::string::npos) return {};
  }
  // Leave the page as it was: close the popup the way a person would.
  (void)pressKey(page, "Escape");
  pauseFor(afterEscape);
  return fail(fmt::format("option {} not found\n  available: {}", quote(value), answer));
}

Result<void> cmdSelect(cliOptions& opts, const Words& words) {
  if (words.size() < 2) return fail("usage: vorn select <label> <value>");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  const std::string& label = words[0];
  // All words after the label form the value: Size Extra large selects "Extra large" under "Size".
  std::string value = joinWords(words, 1);
  auto widget = findWidget(*c->page, label);
  if (!widget) return std::unexpected(widget.error());
  if (auto r = refuseUnclickable(*widget, quote(label)); !r) return r;

  auto tag = widget->call("function() { return this.tagName; }", callDeadline());
  if (!tag) return wrap("cannot read the field", tag.error());
  // HTML documents report tagName in capitals, hence the lower-casing.
  bool native = tag->is_string() && lowerText(std::string_view(tag->as_string())) == "select";
  auto chosen = native ? selectNativeOption(*widget, value) : selectFromPopup(*c->page, *widget, value);
  if (!chosen) return chosen;
  fmt::print("selected {} = {}\n", quote(label), quote(value));
  return {};
}
