#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "browser.h"
#include "commands.h"

namespace json = boost::json;

namespace {

constexpr auto lookupTimeout = std::chrono::seconds(3);
constexpr auto lookupInterval = std::chrono::milliseconds(300);

// The document's html element, tried again while it does not exist yet. A
// document without one (XML, for example) ends the wait after a few seconds.
Result<ElementHandle> documentElement(PageHandle& page) {
  auto deadline = devtools::after(lookupTimeout);
  return poll(deadline, lookupInterval, [&]() -> Result<ElementHandle> {
    auto el = page.evaluateElement("function() { return document.querySelector('html'); }",
                                   deadline);
    if (!el) return std::unexpected(el.error());
    if (!*el) return fail("the document has no html element", ErrorKind::notFoundYet);
    return **el;
  });
}

}  // namespace

Result<void> cmdHTML(cliOptions& opts) {
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  auto el = documentElement(*c->page);
  if (!el) return wrap("failed to get HTML", el.error());
  auto r = c->page->call("DOM.getOuterHTML", {{"objectId", el->objectId}},
                         devtools::after(lookupTimeout));
  if (!r) return wrap("failed to get HTML", r.error());
  auto* html = r->if_contains("outerHTML");
  if (!html || !html->is_string()) return fail("failed to get HTML: the browser gave no markup");
  fmt::print("{}\n", std::string_view(html->as_string()));
  return {};
}
