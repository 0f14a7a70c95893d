// js: evaluates the user's JavaScript in the page and prints its value.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/frames.h"

namespace json = boost::json;

namespace {


// "js error: ", the browser's short summary ("Uncaught") and what was
// thrown: the first line of the exception's description ("Error: nope", a
// SyntaxError's message), or the value itself (throw 1), on one line, so
// that --json's error holds it too. What the page threw is its text:
// escaped, it cannot reach the terminal as control characters.
std::string jsErrorText(const json::object& details) {
  auto* text = details.if_contains("text");
  std::string summary = text && text->is_string() ? oneLine(text->as_string()) : std::string();
  std::string thrown;
  if (auto* ex = details.if_contains("exception"); ex && ex->is_object()) {
    const auto& e = ex->as_object();
    if (auto* desc = e.if_contains("description"); desc && desc->is_string()) {
      std::string_view d = desc->as_string();
      thrown = oneLine(d.substr(0, d.find('\n')));
    } else if (auto* value = e.if_contains("value")) {
      thrown = value->is_null() ? "null" : oneLine(defaultText(*value));
    }
  }
  // A rejection's summary names what was thrown already.
  if (thrown.empty() || summary.ends_with(thrown)) return "js error: " + summary;
  return "js error: " + summary + " " + thrown;
}

}  // namespace

Result<void> cmdJS(cliOptions& opts, const Words& given) {
  constexpr std::string_view usage = "usage: vorn js <code>";
  // The code is every word but the options' (and every word after "--").
  Words words;
  auto limit = std::chrono::nanoseconds(jsTimeout);
  std::string limitText = "30s";
  for (size_t i = 0; i < given.size(); i++) {
    if (given[i] == "--") {
      words.insert(words.end(), given.begin() + static_cast<std::ptrdiff_t>(i) + 1, given.end());
      break;
    }
    if (given[i] != "--timeout") {
      words.push_back(given[i]);
      continue;
    }
    if (i + 1 == given.size()) return fail(std::string(usage));
    auto d = parseDuration(given[++i]);
    if (!d || d->count() <= 0) return fail("invalid timeout: " + given[i]);
    limit = *d;
    limitText = given[i];
  }
  if (words.empty()) return fail(std::string(usage));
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
  // The user's own code may take long, but not for ever: a page that never
  // settles its promise would hold the command (and a test) without end.
  auto r = (*doc)->call("Runtime.evaluate", std::move(*params),
                        after(std::chrono::duration_cast<Clock::duration>(limit)));
  if (!r && r.error().kind == ErrorKind::deadline)
    return fail(fmt::format("js error: no answer within {} (--timeout D gives it longer)", limitText),
                ErrorKind::deadline);
  if (!r) return wrap("js error", r.error());
  if (auto* ex = r->if_contains("exceptionDetails"); ex && ex->is_object())
    return fail(jsErrorText(ex->as_object()), ErrorKind::pageError);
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
