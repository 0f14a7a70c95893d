/*
 * Takes a command from its words to a press on one element, with scripts run in the page doing the
 * examining and the pressing. connectAndFind supplies the element, and refuseUnclickable turns
 * what checkReach reports into an error sentence. pressElement makes no such check itself, so a
 * caller that wants the refusal must ask for it first.
 */
#include "browser/interact.h"

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/errors.h"
#include "base/json_text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/frames.h"
#include "page_scripts.h"

namespace json = boost::json;

Result<namedElement> connectAndFind(cliOptions& opts, const Words& words) {
  // The words are read first: a mistake in them needs no browser.
  auto q = parseElementArgs(words);
  if (!q) return std::unexpected(q.error());
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  auto el = findElement(*c->page, byQuery(*q));
  if (!el) return std::unexpected(el.error());
  warnSilentFrames(opts, *c->page);
  return namedElement{std::move(*c), *el, describeQuery(*q), queryFields(*q)};
}

Result<reachReport> checkReach(const ElementHandle& el) {
  auto r = el.call(checkReachJs, callDeadline());
  if (!r) return wrap("cannot check whether the element is reachable", r.error());
  auto* o = r->if_object();
  if (!o) return fail("cannot read the element's state");
  reachReport report;
  auto* disabled = o->if_contains("disabled");
  // Anything but a true boolean counts as enabled.
  report.disabled = disabled && disabled->is_bool() && disabled->as_bool();
  report.unseen = stringField(*o, "unseen");
  report.covered = stringField(*o, "covered");
  auto* x = o->if_contains("x");
  auto* y = o->if_contains("y");
  if (x && x->is_number()) report.x = x->to_number<double>();
  if (y && y->is_number()) report.y = y->to_number<double>();
  // A page with a parent is a frame, whose point is relative to the frame. The frames around it
  // are asked only when nothing inside is in the way, so the innermost reason is the one reported.
  if (el.page->parent() && report.unseen.empty() && report.covered.empty()) {
    auto onTab = pointOnTab(*el.page, report.x, report.y, callDeadline());
    if (!onTab) return wrap("cannot check whether the element is reachable", onTab.error());
    report.x = onTab->x;
    report.y = onTab->y;
    report.unseen = onTab->unseen;
    report.covered = onTab->covered;
  }
  return report;
}

Result<void> refuseUnclickable(const ElementHandle& el, const std::string& description) {
  auto reach = checkReach(el);
  if (!reach) return std::unexpected(reach.error());
  // The order decides which reason is given: an element both disabled and covered is reported as
  // disabled.
  if (reach->disabled)
    return fail(fmt::format("{} is disabled \u2014 a user cannot press it, and pressing it does nothing", description),
                ErrorKind::refused);
  if (!reach->unseen.empty())
    return fail(fmt::format("{} is {} \u2014 nobody could press it", description, reach->unseen), ErrorKind::refused);
  if (!reach->covered.empty())
    return fail(fmt::format("{} is behind {} \u2014 a user pressing there would hit that instead", description,
                            reach->covered),
                ErrorKind::refused);
  return {};
}

Result<void> pressElement(const ElementHandle& el, std::string_view kind) {
  auto r = el.call(pressElementJs, callDeadline(), {json::value(kind)});
  // This covers a script call that failed; what the press did to the page is judged separately
  // below.
  if (!r) return wrap(fmt::format("{} failed", kind), r.error());
  // A link or a form that the press sent away from a page that asked to stay.
  return leftOrStayed(*el.page, fmt::format("{} failed", kind));
}
