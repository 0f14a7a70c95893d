/*
 * Finds one element from the command's words and clicks it in one of three ways. Each click
 * command passes its row of clickKinds to clickCommand, which connects, finds the element, asks
 * the page whether a person could press it, and only then presses it and prints what was done. The
 * connecting, checking and pressing steps stand outside the anonymous namespace because the select
 * and styles commands use them too.
 */
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "browser.h"
#include "click.h"
#include "commands.h"
#include "json_text.h"
#include "find.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// The three click commands differ only in their kind, words and usage.
struct clickKind {
  std::string_view kind;
  std::string_view usage;
  std::string_view done;
};

// The commands at the end pick their row by position (0, 1, 2), so the order must not change.
constexpr clickKind clickKinds[] = {
    {"click", "usage: vorn click [--css <sel>] [--id <id>] [text]", "clicked"},
    {"rightclick", "usage: vorn rightclick [--css <sel>] [--id <id>] [text]", "right-clicked"},
    {"dblclick", "usage: vorn dblclick [--css <sel>] [--id <id>] [text]", "double-clicked"},
};

Result<void> clickCommand(cliOptions& opts, const Words& words, const clickKind& k) {
  if (words.empty()) return fail(std::string(k.usage));
  auto target = connectAndFind(opts, words);
  if (!target) return std::unexpected(target.error());
  if (auto r = refuseUnclickable(target->element, target->description); !r) return r;
  if (auto r = pressElement(target->element, k.kind); !r) return r;
  fmt::print("{} {}\n", k.done, target->description);
  return {};
}

}  // namespace

// The connection is moved into the result beside the element, because the caller goes on making
// calls on that element.
Result<namedElement> connectAndFind(cliOptions& opts, const Words& words) {
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  auto q = parseElementArgs(words);
  if (!q) return std::unexpected(q.error());
  auto el = findElement(*c->page, *q);
  if (!el) return std::unexpected(el.error());
  return namedElement{std::move(*c), *el, describeQuery(*q)};
}

Result<reachReport> checkReach(const ElementHandle& el) {
  auto r = el.call(checkReachJs, callDeadline());
  if (!r) return wrap("cannot check whether the element is reachable", r.error());
  auto* o = r->if_object();
  if (!o) return fail("cannot read the element's state");
  reachReport report;
  auto* disabled = o->if_contains("disabled");
  // A missing or non-boolean member counts as not disabled.
  report.disabled = disabled && disabled->is_bool() && disabled->as_bool();
  report.unseen = stringField(*o, "unseen");
  report.covered = stringField(*o, "covered");
  return report;
}

// The first obstacle found is the one reported: disabled, then unseen, then covered.
Result<void> refuseUnclickable(const ElementHandle& el, const std::string& description) {
  auto reach = checkReach(el);
  if (!reach) return std::unexpected(reach.error());
  if (reach->disabled)
    return fail(fmt::format("{} is disabled \u2014 a user cannot press it, and pressing it does nothing", description));
  if (!reach->unseen.empty())
    return fail(fmt::format("{} is {} \u2014 nobody could press it", description, reach->unseen));
  if (!reach->covered.empty())
    return fail(fmt::format("{} is behind {} \u2014 a user pressing there would hit that instead", description,
                            reach->covered));
  return {};
}

// The kind goes to the page script and also names the failure, as in "dblclick failed".
Result<void> pressElement(const ElementHandle& el, std::string_view kind) {
  auto r = el.call(pressElementJs, callDeadline(), {json::value(kind)});
  if (!r) return wrap(fmt::format("{} failed", kind), r.error());
  return {};
}

Result<void> cmdClick(cliOptions& opts, const Words& words) { return clickCommand(opts, words, clickKinds[0]); }
Result<void> cmdRightClick(cliOptions& opts, const Words& words) {
  return clickCommand(opts, words, clickKinds[1]);
}
Result<void> cmdDblClick(cliOptions& opts, const Words& words) { return clickCommand(opts, words, clickKinds[2]); }
