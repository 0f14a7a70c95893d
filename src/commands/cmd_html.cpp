// html: the markup of the page in use.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/output.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// The document's html element, tried again while it does not exist yet. A
// document without one (XML, for example) ends the wait after a few seconds.
const elementLookup documentElement = {
    [](PageHandle& page, Deadline) -> Result<ElementHandle> {
      auto el = page.evaluateElement(htmlElementJs, callDeadline());
      if (!el) return std::unexpected(el.error());
      if (!*el) return fail("the document has no html element", ErrorKind::notFoundYet);
      return **el;
    },
    [](PageHandle&) { return std::string("the document has no html element"); },
    lookupTimeout,
    // The tab's own document, unless --frame names a frame.
    false};

}  // namespace

Result<void> cmdHTML(cliOptions& opts, const Words&) {
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  auto el = findElement(*c->page, documentElement);
  if (!el) return wrap("failed to get HTML", el.error());
  auto r = el->page->call("DOM.getOuterHTML", {{"objectId", el->objectId}},
                         devtools::after(lookupTimeout));
  if (!r) return wrap("failed to get HTML", r.error());
  auto* html = r->if_contains("outerHTML");
  if (!html || !html->is_string()) return fail("failed to get HTML: the browser gave no markup");
  report(opts, fmt::format("{}\n", std::string_view(html->as_string())), {{"html", *html}});
  return {};
}
