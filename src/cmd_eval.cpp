/*
 * Joins the words of the js command into one expression, runs it in the page and prints the value
 * it gives.
 */
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "browser.h"
#include "commands.h"
#include "json_text.h"

namespace json = boost::json;

Result<void> cmdJS(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn js <code>");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  std::string code;
  for (const auto& w : words) {
    // Words given as 1, + and 2 become "1 + 2".
    if (!code.empty()) code += ' ';
    code += w;
  }
  // The user's own code may take as long as it likes: no deadline here.
  auto r = c->page->call("Runtime.evaluate",
                         {{"expression", code}, {"returnByValue", true}, {"awaitPromise", true}});
  if (!r) return wrap("js error", r.error());
  // Code that throws still gets a successful reply, with the exception inside it.
  if (auto* ex = r->if_contains("exceptionDetails"); ex && ex->is_object()) {
    auto* text = ex->as_object().if_contains("text");
    return fail("js error: " + (text && text->is_string() ? std::string(text->as_string()) : std::string()));
  }
  auto* result = r->if_contains("result");
  auto* value = result && result->is_object() ? result->as_object().if_contains("value") : nullptr;
  // An undefined result has no value member; like null, it prints nothing and succeeds.
  if (!value || value->is_null()) return {};
  // Strings are printed bare, without JSON quotes.
  if (value->is_string())
    fmt::print("{}\n", std::string_view(value->as_string()));
  else
    fmt::print("{}\n", indentJson(*value));
  return {};
}
