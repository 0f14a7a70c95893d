/*
 * Decides whether a page shows a text or a selector's element, and repeats such a check on fresh
 * attachments until a deadline. isPresent runs isPresentIn over the tab's documents through
 * presentAnywhere; isPresentIn picks the selector script or pageShows, which starts with the
 * page's text and turns to the accessibility tree or the text lookup when that does not find it.
 * Results keep a plain no apart from a failure to read.
 */
#include "browser/presence.h"
#include "base/limits.h"

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/json_text.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/frames.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

constexpr auto pollInterval = lookupInterval;

// An answer other than a JSON boolean counts as no.
bool isTrue(const Result<json::value>& r) { return r && r->is_bool() && r->as_bool(); }

}  // namespace

bool pollConnected(cliOptions& opts, Deadline deadline, const std::function<bool(Connected&, Deadline)>& attempt,
                   std::optional<Error>* unreachable) {
  bool reached = false;
  // Frames that do not answer cost the wait no more than its own time.
  commandLimit limit(deadline);
  while (!deadline.passed()) {
    auto c = connect(opts, pageUse::read);
    if (c) reached = true;
    // Only failures before the first attachment are kept, each replacing the last; once an
    // attachment has succeeded, they are dropped when the time runs out.
    if (!c && unreachable && !reached) *unreachable = c.error();
    // The earlier of two limits: connectTimeout from now, or connectTimeout past the deadline. The
    // second takes over when connect itself ran beyond the deadline.
    if (c && attempt(*c, Deadline::at(deadline.time() + connectTimeout).min(after(connectTimeout)))) return true;
    if (!pauseFor(pollInterval)) break;
  }
  if (reached && unreachable) unreachable->reset();
  return false;
}

std::string waitTarget::describe() const {
  std::string in = describeScope(opts.scope);
  if (!css.empty() && !text.empty()) return fmt::format("{} inside {}{}", quote(text), css, in);
  if (!css.empty()) return css + in;
  return quote(text) + in;
}

Result<bool> presentByCSS(PageHandle& page, const std::string& selector, const std::string& text,
                          Deadline deadline, const lookupScope& scope) {
  static const std::string script = withKit(presentByCssJs);
  auto r = page.evaluate(script, deadline,
                         {json::value(selector), json::value(text), json::value(scope.text), json::value(scope.css)});
  if (!r) return std::unexpected(r.error());
  return isTrue(r);
}

bool axTextHolds(const json::array& nodes, const std::string& lowerValue, bool values) {
  for (const auto& v : nodes) {
    auto* node = v.if_object();
    if (!node || axIgnored(*node)) continue;
    for (const char* key : {"name", "value"}) {
      // The name comes first in the list, so stopping at "value" leaves it checked. lowerValue
      // must arrive lower-cased, since only the node's side is lowered here.
      if (!values && key[0] == 'v') break;
      std::string s = axValueStr(node->if_contains(key));
      if (!s.empty() && lowerText(s).find(lowerValue) != std::string::npos) return true;
    }
  }
  return false;
}

Result<bool> presentInAXTree(PageHandle& page, const std::string& text, Deadline deadline) {
  // An answer from scanHolds settles it; the whole tree is fetched only without one.
  if (auto held = scanHolds(page, text, true, deadline)) return *held;
  auto nodes = fetchAXTree(page, deadline);
  if (!nodes) return std::unexpected(nodes.error());
  return axTextHolds(*nodes, lowerText(text), true);
}

Result<bool> presentInText(PageHandle& page, const std::string& text, Deadline deadline, bool values,
                           const lookupScope& scope) {
  static const std::string script = withKit(presentInTextJs);
  auto r = page.evaluate(script, deadline,
                         {json::value(text), json::value(values), json::value(scope.text), json::value(scope.css)});
  if (!r) return std::unexpected(r.error());
  return isTrue(r);
}

Result<bool> pageShows(PageHandle& page, const std::string& text, bool values, Deadline deadline,
                       const textOptions& opts) {
  // A search by exact text or role cannot be settled by the plain text, so that read is skipped
  // and inText stands as a plain no.
  bool narrowed = opts.exact || !opts.role.empty();
  // The page's text first: one cheap read that settles most checks.
  auto inText = narrowed ? Result<bool>(false) : presentInText(page, text, deadline, values, opts.scope);
  if (inText && *inText) return inText;
  // What only some elements count for is the text lookup's to find.
  if (narrowed || !opts.scope.empty()) {
    auto el = byText(text, scanFromElements, opts).once(page, deadline);
    if (el) return true;
    // A retryable miss is a no for this try, or the error of the text read if that failed; other
    // errors are returned.
    return retryable(el.error()) ? inText : Result<bool>(std::unexpected(el.error()));
  }
  Result<bool> inTree = false;
  if (auto held = scanHolds(page, text, values, deadline)) {
    inTree = *held;
  } else {
    auto nodes = fetchAXTree(page, deadline);
    if (!nodes) return std::unexpected(nodes.error());
    inTree = axTextHolds(*nodes, lowerText(text), values);
  }
  if (*inTree) return inTree;
  return inText;  // no, or why the text could not be read
}

Result<bool> presentAnywhere(PageHandle& tab, Deadline deadline,
                             const std::function<Result<bool>(PageHandle&)>& probe) {
  // A document where it is not is a miss, for acrossDocuments to go on.
  std::function<Result<bool>(PageHandle&)> found = [&](PageHandle& doc) -> Result<bool> {
    auto r = probe(doc);
    // The empty notFoundYet error is only a marker, turned back into false below when no document
    // matched and no frame stayed silent.
    if (r && !*r) return fail("", ErrorKind::notFoundYet);
    return r;
  };
  auto r = acrossDocuments(tab, deadline, found);
  // A frame that could not be read is not a frame without it.
  if (!r && r.error().kind == ErrorKind::notFoundYet)
    return tab.silentFrames.empty() ? Result<bool>(false) : fail(silentFramesText(tab));
  return r;
}

Result<bool> isPresent(PageHandle& page, const waitTarget& target, Deadline deadline) {
  return presentAnywhere(page, deadline, [&](PageHandle& doc) { return isPresentIn(doc, target, deadline); });
}

Result<bool> isPresentIn(PageHandle& page, const waitTarget& target, Deadline deadline) {
  // With a selector, the text is a condition on the matched element, and pageShows with its
  // accessibility tree is not consulted.
  if (!target.css.empty()) return presentByCSS(page, target.css, target.text, deadline, target.opts.scope);
  return pageShows(page, target.text, true, deadline, target.opts);
}
