// select: chooses an option of a native select, a custom dropdown or an
// ARIA combobox.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/interact.h"
#include "browser/keys.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// Sets a form field, found by its label, to an option given by its text. The field's tag name
// chooses between two paths: a native select is set by one page script, while any other widget is
// clicked open and then asked for the option again and again, up to popupRuns times. Both paths
// return an error that says what was on offer when the option is missing. The command reports
// success only after its path has said the option was found.
constexpr auto popupRuns = 6;

// The widget the label names. Forms build dropdowns in different ways:
// a custom .Select holding the label's text, a form cell labelled so (both
// asked in one call), or a field with that label.
elementLookup dropdown(const std::string& label, const lookupScope& scope) {
  return firstOf({bySelectLabel(label, scope), byLabel(label, scanFromElements, scope)},
                 fmt::format("input with label {} not found{}", quote(label), describeScope(scope)));
}

// A null pointer or a value that is not an array gives "[]", so callers can pass the result of
// if_contains unchecked.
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

// The script answers with an object: found must be the boolean true to count as success, and
// options is only read for the error text.
Result<void> selectNativeOption(const ElementHandle& el, const std::string& value) {
  auto r = el.call(selectNativeJs, callDeadline(), {json::value(value)});
  if (!r) return wrap("select failed", r.error());
  auto* o = r->if_object();
  if (!o) return fail("select failed: cannot read the result");
  auto* found = o->if_contains("found");
  if (found && found->is_bool() && found->as_bool()) return {};
  return fail(fmt::format("option {} not found\n  available: {}", quote(value), optionList(o->if_contains("options"))));
}

// A popup may fill in some time after the click, so a failed call or an answer that is not a
// string counts as "not yet" and uses up one run. The last string received becomes the list in the
// error, which stays blank if none came.
Result<void> selectFromPopup(PageHandle& page, const ElementHandle& el, const std::string& value) {
  if (auto r = pressElement(el, "click"); !r) return wrap("cannot open the dropdown", r.error());
  std::string answer;
  for (int run = 0; run < popupRuns; run++) {
    pauseFor(popupPause);
    auto r = el.call(selectFromPopupJs, callDeadline(), {json::value(value)});
    if (!r || !r->is_string()) continue;
    answer = std::string(r->as_string());
    // The answer is searched as text, so the script has to write this pair without a space after
    // the colon.
    if (answer.find("\"found\":true") != std::string::npos) return {};
  }
  // Leave the page as it was: close the popup the way a person would.
  (void)pressKey(page, "Escape");
  pauseFor(afterEscape);
  return fail(fmt::format("option {} not found\n  available: {}", quote(value), answer));
}

}  // namespace

Result<void> cmdSelect(cliOptions& opts, const Words& given) {
  auto taken = takeLookupOptions(given);
  if (!taken) return std::unexpected(taken.error());
  const Words& words = taken->words;
  if (words.size() < 2) return fail("usage: vorn select <label> <value>");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  const std::string& label = words[0];
  // Every word after the label belongs to the value, so an option of several words needs no
  // quoting.
  std::string value = joinWords(words, 1);
  auto widget = findElement(*c->page, taken->limited(dropdown(label, taken->scope)));
  if (!widget) return std::unexpected(widget.error());
  // This comes before either path, so a widget that is refused is neither changed by script nor
  // clicked.
  if (auto r = refuseUnclickable(*widget, quote(label)); !r) return r;

  auto tag = widget->call(tagNameJs, callDeadline());
  if (!tag) return wrap("cannot read the field", tag.error());
  // HTML pages report tag names in capitals, hence the lowering before the comparison.
  bool native = tag->is_string() && lowerText(std::string_view(tag->as_string())) == "select";
  auto chosen = native ? selectNativeOption(*widget, value) : selectFromPopup(*c->page, *widget, value);
  if (!chosen) return chosen;
  report(opts, fmt::format("selected {} = {}\n", quote(label), quote(value)), {{"label", label}, {"value", value}});
  return {};
}
