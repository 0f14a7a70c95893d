// js: evaluates the user's JavaScript in the page and prints its value.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/frames.h"

namespace json = boost::json;

namespace {

// "js error: " and the browser's short summary ("Uncaught"), then on a line
// of its own the first line of the exception's description, which says what
// was thrown ("Error: nope", a SyntaxError's message), when there is one.
// What the page threw is its text: escaped, it cannot reach the terminal
// as control characters.
std::string jsErrorText(const json::object& details) {
  auto* text = details.if_contains("text");
  std::string out = "js error: " + (text && text->is_string() ? oneLine(text->as_string()) : std::string());
  auto* ex = details.if_contains("exception");
  auto* desc = ex && ex->is_object() ? ex->as_object().if_contains("description") : nullptr;
  if (desc && desc->is_string()) {
    std::string_view d = desc->as_string();
    d = d.substr(0, d.find('\n'));
    if (!d.empty()) out += "\n" + oneLine(d);
  }
  return out;
}

}  // namespace

Result<void> cmdJS(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn js <code>");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  std::string code = joinWords(words);
  // The frame that --frame names, once it is there.
  auto doc = scopedDocument(*c->page, after(lookupTimeout));
  if (!doc) return std::unexpected(doc.error());
  auto params = (*doc)->pageWorldParams(callDeadline());
  if (!params) return wrap("js error", params.error());
  (*params)["expression"] = code;
  (*params)["returnByValue"] = true;
  (*params)["awaitPromise"] = true;
  // The user's own code may take as long as it likes.
  auto r = (*doc)->call("Runtime.evaluate", std::move(*params), forever);
  if (!r) return wrap("js error", r.error());
  if (auto* ex = r->if_contains("exceptionDetails"); ex && ex->is_object())
    return fail(jsErrorText(ex->as_object()));
  auto* result = r->if_contains("result");
  auto* value = result && result->is_object() ? result->as_object().if_contains("value") : nullptr;
  if (!value || value->is_null()) {
    report(opts, "", {{"value", nullptr}});
    return {};
  }
  if (value->is_string())
    report(opts, fmt::format("{}\n", std::string_view(value->as_string())), {{"value", *value}});
  else
    report(opts, fmt::format("{}\n", indentJson(*value)), {{"value", *value}});
  return {};
}
