/*
 * Reads the words of the texts command into textsArgs, and builds the page expression that
 * collects the matching elements' texts.
 */
#include "browser/texts.h"

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/text.h"
#include "base/words.h"
#include "page_scripts.h"

// For "h2 --css p --limit 5 li", h2 is taken first, --css replaces it with p, and li is dropped
// because a selector is already set. A --limit value that is no integer is still consumed.
textsArgs parseTextsArgs(const Words& words) {
  textsArgs a;
  bool optionsEnded = false;  // after "--", a word is the selector
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if (!optionsEnded && w == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (w == "--css" || w == "--limit" || w == "--in" || w == "--in-css")) {
      if (i + 1 >= words.size()) continue;
      const std::string& v = words[++i];
      if (w == "--in") {
        a.inText = v;
      } else if (w == "--in-css") {
        a.inCss = v;
      } else if (w == "--css") {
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

std::string textsScript(const std::string& selector, int64_t limit, const std::string& inText,
                        const std::string& inCss) {
  // total counts the scoped matches before the length and limit tests: 50 matches with limit 20
  // give total 50 and at most 20 texts.
  return fmt::format(
      "(() => {{ const kit = ({})(); const selector = {}; const limit = {}; "
      "const scoped = kit.scopes({}, {}); "
      "const els = kit.queryAll(selector).filter(el => kit.inScope(el, scoped)); const texts = []; "
      "for (const el of els) {{ if (texts.length >= limit) break; "
      "const t = (el.textContent || '').trim(); "
      "if (t.length > 0 && t.length < 80) texts.push(t); }} "
      "return JSON.stringify({{total: els.length, texts}}); }})()",
      lookupKitJs, jsString(selector), limit, jsString(inText), jsString(inCss));
}
