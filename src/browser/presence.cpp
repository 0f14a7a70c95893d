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

bool isTrue(const Result<json::value>& r) { return r && r->is_bool() && r->as_bool(); }

}  // namespace

bool pollConnected(cliOptions& opts, Deadline deadline, const std::function<bool(Connected&, Deadline)>& attempt,
                   std::optional<Error>* unreachable) {
  bool reached = false;
  // Frames that do not answer cost the wait no more than its own time.
  commandLimit limit(deadline);
  while (!deadline.passed()) {
    auto c = connect(opts);
    if (c) reached = true;
    if (!c && unreachable && !reached) *unreachable = c.error();
    if (c && attempt(*c, Deadline::at(deadline.time() + connectTimeout).min(after(connectTimeout)))) return true;
    if (!pauseFor(pollInterval)) break;
  }
  if (reached && unreachable) unreachable->reset();
  return false;
}

std::string waitTarget::describe() const {
  if (!css.empty() && !text.empty()) return fmt::format("{} inside {}", quote(text), css);
  if (!css.empty()) return css;
  return quote(text);
}

Result<bool> presentByCSS(PageHandle& page, const std::string& selector, const std::string& text,
                          Deadline deadline) {
  auto r = page.evaluate(presentByCssJs, deadline, {json::value(selector), json::value(text)});
  if (!r) return std::unexpected(r.error());
  return isTrue(r);
}

bool axTextHolds(const json::array& nodes, const std::string& lowerValue, bool values) {
  for (const auto& v : nodes) {
    auto* node = v.if_object();
    if (!node || axIgnored(*node)) continue;
    for (const char* key : {"name", "value"}) {
      if (!values && key[0] == 'v') break;
      std::string s = axValueStr(node->if_contains(key));
      if (!s.empty() && lowerText(s).find(lowerValue) != std::string::npos) return true;
    }
  }
  return false;
}

Result<bool> presentInAXTree(PageHandle& page, const std::string& text, Deadline deadline) {
  if (auto held = scanHolds(page, text, true, deadline)) return *held;
  auto nodes = fetchAXTree(page, deadline);
  if (!nodes) return std::unexpected(nodes.error());
  return axTextHolds(*nodes, lowerText(text), true);
}

Result<bool> presentInText(PageHandle& page, const std::string& text, Deadline deadline) {
  auto r = page.evaluate(presentInTextJs, deadline, {json::value(text)});
  if (!r) return std::unexpected(r.error());
  return isTrue(r);
}

Result<bool> presentAnywhere(PageHandle& tab, Deadline deadline,
                             const std::function<Result<bool>(PageHandle&)>& probe) {
  // A document where it is not is a miss, for acrossDocuments to go on.
  std::function<Result<bool>(PageHandle&)> found = [&](PageHandle& doc) -> Result<bool> {
    auto r = probe(doc);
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
  if (!target.css.empty()) return presentByCSS(page, target.css, target.text, deadline);
  // The page's text first: one cheap read that settles most waits.
  auto inText = presentInText(page, target.text, deadline);
  if (inText && *inText) return inText;
  auto inTree = presentInAXTree(page, target.text, deadline);
  if (!inTree || *inTree) return inTree;
  return inText;  // no, or why the text could not be read
}
