// console, network and dialog: what the capture script recorded in the page,
// and the policy by which it answers dialogs. Reading never clears a record.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/frames.h"
#include "browser/records.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

Result<void> setDialogPolicy(PageHandle& page, bool accept, const std::string& text) {
  auto r = page.evaluate(storeDialogPolicyJs, callDeadline(), {json::value(accept), json::value(text)});
  if (!r) return wrap("cannot set the dialog answer", r.error());
  // The tab's frames answer alike.
  if (auto frames = listFrames(page, callDeadline()))
    for (PageHandle* f : *frames)
      (void)f->evaluate(storeDialogPolicyJs, callDeadline(), {json::value(accept), json::value(text)});
  return {};
}

Result<void> showDialogs(const cliOptions& opts, PageHandle& page) {
  auto r = readRecords(page, dialogLinesJs, callDeadline());
  if (!r) return wrap("cannot read the dialogs", r.error());
  json::value& records = *r;
  std::string out = dialogReport(records);
  report(opts, out.empty() ? "(the page has asked nothing)\n" : out, {{"dialogs", records}});
  warnSilentFrames(opts, page);
  return {};
}

}  // namespace

Result<void> cmdConsole(cliOptions& opts, const Words&) {
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  auto r = readRecords(*c->page, consoleLinesJs, callDeadline());
  if (!r) return wrap("failed to read console messages", r.error());
  json::value& records = *r;
  std::string out = consoleReport(records);
  report(opts, out.empty() ? "(no console messages)\n" : out, {{"messages", records}});
  warnSilentFrames(opts, *c->page);
  return {};
}

Result<void> cmdNetwork(cliOptions& opts, const Words&) {
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  auto r = c->page->evaluateInPage(networkEntriesJs, callDeadline());
  if (!r) return wrap("failed to get network entries", r.error());
  json::value records = parseRecords(*r);
  report(opts, networkReport(records), {{"network", records}});
  return {};
}

Result<void> cmdDialog(cliOptions& opts, const Words& words) {
  // Connecting comes first even for a wrong action word.
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  if (words.empty()) return showDialogs(opts, *c->page);

  std::string action = lowerText(words[0]);
  if (action == "accept") {
    if (auto r = setDialogPolicy(*c->page, true, joinWords(words, 1)); !r) return r;
    report(opts, "dialogs will be accepted from now on, in this tab\n", {{"answer", "accept"}, {"text", joinWords(words, 1)}});
    return {};
  }
  if (action == "dismiss") {
    if (auto r = setDialogPolicy(*c->page, false, ""); !r) return r;
    report(opts, "dialogs will be dismissed from now on, in this tab\n", {{"answer", "dismiss"}});
    return {};
  }
  return fail(fmt::format("unknown dialog action: {} (use accept, dismiss, or nothing to list)", action));
}
