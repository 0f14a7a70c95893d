// texts: the short texts of the elements a selector matches, as the page's
// own JSON line.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "browser.h"
#include "commands.h"
#include "json_text.h"
#include "texts.h"

namespace json = boost::json;

namespace {

constexpr std::string_view textsUsage = "usage: vorn texts --css <selector> [--limit N]";

// The first line of the exception's description ("SyntaxError: ... is not a
// valid selector."), without the stack that follows it.
std::string thrownText(const json::object& details) {
  std::string d = exceptionText(details);
  return d.substr(0, d.find('\n'));
}

}  // namespace

textsArgs parseTextsArgs(const Words& words) {
  textsArgs a;
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w == "--css" || w == "--limit") {
      if (i + 1 >= words.size()) continue;
      const std::string& v = words[++i];
      if (w == "--css") {
        a.selector = v;
      } else if (auto n = parseInt(v)) {
        a.limit = *n;
      }
    } else if (a.selector.empty()) {
      a.selector = w;
    }
  }
  return a;
}

std::string textsScript(const std::string& selector, int64_t limit) {
  return fmt::format(
      "(() => {{ const els = document.querySelectorAll({}); const limit = {}; const texts = []; "
      "for (const el of els) {{ if (texts.length >= limit) break; "
      "const t = (el.textContent || '').trim(); "
      "if (t.length > 0 && t.length < 80) texts.push(t); }} "
      "return JSON.stringify({{total: els.length, texts}}); }})()",
      jsString(selector), limit);
}

Result<void> cmdTexts(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail(std::string(textsUsage));
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  textsArgs a = parseTextsArgs(words);
  if (a.selector.empty()) return fail(std::string(textsUsage));

  auto r = c->page->call("Runtime.evaluate", {{"expression", textsScript(a.selector, a.limit)}},
                         after(connectTimeout));
  if (!r) return wrap("failed", r.error());
  // A selector the page cannot parse throws: say what the page said.
  if (auto* ex = r->if_contains("exceptionDetails"); ex && ex->is_object())
    return fail("failed: " + thrownText(ex->as_object()));
  auto* result = r->if_contains("result");
  auto* value = result && result->is_object() ? result->as_object().if_contains("value") : nullptr;
  if (!value || !value->is_string()) return fail("failed: the page gave no texts");
  fmt::print("{}\n", std::string_view(value->as_string()));
  return {};
}
