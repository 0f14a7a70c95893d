// texts: the short texts of the elements a selector matches, as the page's
// own JSON line.
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/output.h"
#include "base/surrogates.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/frames.h"
#include "browser/texts.h"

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

Result<void> cmdTexts(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail(std::string(textsUsage));
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  textsArgs a = parseTextsArgs(words);
  if (a.selector.empty()) return fail(std::string(textsUsage));

  // The texts of one document, a miss when nothing there matches.
  std::string none;
  std::function<Result<json::value>(PageHandle&)> read = [&](PageHandle& doc) -> Result<json::value> {
    // In our own world: the page's replaced built-ins cannot change the count.
    auto world = doc.world(after(connectTimeout));
    if (!world) return wrap("failed", world.error());
    auto r = doc.call("Runtime.evaluate", {{"expression", textsScript(a.selector, a.limit, a.inText, a.inCss)}, {"contextId", *world}},
                      after(connectTimeout));
    if (!r) return wrap("failed", r.error());
    // A selector the page cannot parse throws: say what the page said.
    if (auto* ex = r->if_contains("exceptionDetails"); ex && ex->is_object())
      return fail("failed: " + thrownText(ex->as_object()));
    auto* result = r->if_contains("result");
    auto* value = result && result->is_object() ? result->as_object().if_contains("value") : nullptr;
    if (!value || !value->is_string()) return fail("failed: the page gave no texts");
    boost::system::error_code ec;
    json::value parsed = parseJsonText(value->as_string(), ec);
    auto* total = !ec && parsed.is_object() ? parsed.as_object().if_contains("total") : nullptr;
    if (total && total->is_int64() && total->as_int64() == 0) {
      none = value->as_string();
      return fail("", ErrorKind::notFoundYet);
    }
    return *value;
  };
  // The tab's own document, then its frames; or the frame that --frame names.
  auto doc = scopedDocument(*c->page, after(lookupTimeout));
  if (!doc) return std::unexpected(doc.error());
  auto value = *doc == c->page.get() ? acrossDocuments(*c->page, after(connectTimeout), read) : read(**doc);
  if (!value && value.error().kind == ErrorKind::notFoundYet && !none.empty()) value = json::value(none);
  if (!value) return std::unexpected(value.error());
  // The page's answer is JSON text already: printed as the page made it,
  // but for halves of surrogate pairs, which JSON readers refuse; a script
  // gets it as fields.
  std::string_view page = value->as_string();
  std::string text = needsMending(page) ? mendSurrogates(page) : std::string(page);
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  warnSilentFrames(opts, *c->page);
  report(opts, text + "\n", !ec && parsed.is_object() ? parsed.as_object() : json::object{{"texts", *value}});
  return {};
}
