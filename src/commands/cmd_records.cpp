// console, network and dialog: what the browser reported of the page, what
// the capture script recorded there, and how the tab answers dialogs.
// Reading never clears a record.
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/holder.h"
#include "browser/dialogs.h"
#include "browser/frames.h"
#include "browser/page_log.h"
#include "browser/records.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// Every document of the tab (its frames too) runs fn, a function of the
// page's own world; a frame that does not answer is noted silent.
void inEveryDocument(PageHandle& tab, std::string_view fn, const JsArgs& args) {
  (void)tab.evaluateInPage(fn, callDeadline(), args);
  if (auto frames = listFrames(tab, callDeadline()))
    for (PageHandle* f : *frames) {
      std::function<Result<json::value>(PageHandle&)> run = [&](PageHandle& frame) {
        return frame.evaluateInPage(fn, callDeadline(), args);
      };
      (void)probeFrame(*f, callDeadline(), run);
    }
}

// The tab's answer from now on: kept in its book (and so given to every
// document the capture script reaches later), and given at once to the
// documents open now, which take it with the tab's key.
Result<void> setDialogPolicy(cliOptions& opts, PageHandle& page, bool accept, const std::string& text) {
  dialogBook& book = *page.dialogs;
  book.accept = accept;
  book.text = text;
  book.said = true;
  if (auto r = book.save(); !r) return wrap("cannot set the dialog answer", r.error());
  inEveryDocument(page, answerDialogsJs, {json::value(book.key), json::value(accept), json::value(text)});
  // A test's attachment registered the script with the old answer for the
  // documents to come: the next step attaches anew.
  if (opts.kept) page.renew = true;
  return {};
}

Result<void> showDialogs(const cliOptions& opts, PageHandle& page) {
  // What was asked while no command was attached is told again now; the
  // rest was told as it was asked. The telling arrives before the answers.
  inEveryDocument(page, tellDialogsJs, {json::value(page.dialogs->key)});
  json::value records = dialogRecords(*page.dialogs);
  std::string out = dialogReport(records);
  report(opts, out.empty() ? "(the page has asked nothing)\n" : out, {{"dialogs", records}});
  warnSilentFrames(opts, page);
  return {};
}

std::unexpected<Error> unknownDialogAction(const std::string& word) {
  return fail(fmt::format("unknown dialog action: {} (use accept, dismiss, or nothing to list)", lowerText(word)));
}

}  // namespace

Result<void> cmdConsole(cliOptions& opts, const Words&) {
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  pageLog log(false);
  auto heard = hearBrowserLog(*c->page, log, callDeadline());
  c->page->log = nullptr;
  if (!heard) return wrap("failed to read console messages", heard.error());
  std::vector<pageLog::line> lines = log.lines();
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  json::array records;
  for (const auto& l : lines) records.push_back(json::array{json::value(l.level), json::value(l.text)});
  std::string out = consoleReport(records);
  report(opts, out.empty() ? "(no console messages)\n" : out, {{"messages", records}});
  warnSilentFrames(opts, *c->page);
  return {};
}

// network --offline, --online, --throttle: the conditions held on the tab
// (see holder.h), with what is held then.
Result<void> networkConditions(cliOptions& opts, const Words& words) {
  std::optional<bool> offline;
  std::optional<std::string> throttle;
  for (size_t i = 0; i < words.size(); i++) {
    if (words[i] == "--offline" || words[i] == "--online") {
      offline = words[i] == "--offline";
    } else if (words[i] == "--throttle" && i + 1 < words.size()) {
      throttle = words[++i];
      if (*throttle != "slow-3g" && *throttle != "fast-3g" && *throttle != "off")
        return fail(fmt::format("network: --throttle takes slow-3g, fast-3g or off, not {}", quote(*throttle)));
    } else {
      return failUsage("usage: vorn network [--offline | --online] [--throttle slow-3g|fast-3g|off]");
    }
  }
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto tab = heldTabOf(opts);
  if (!tab) return std::unexpected(tab.error());
  auto& s = tab->record.emulate;
  if (offline && *offline) s["offline"] = true;
  if (offline && !*offline) s.erase("offline");
  if (throttle && *throttle == "off") s.erase("throttle");
  if (throttle && *throttle != "off") s["throttle"] = *throttle;
  if (auto r = holdTab(opts, *tab); !r) return wrap("network", r.error());
  std::string state = s.contains("offline") ? "offline" : "online";
  if (s.contains("throttle")) state += ", " + stringField(s, "throttle");
  report(opts, fmt::format("network {}\n", state),
         {{"offline", s.contains("offline")}, {"throttle", s.contains("throttle") ? s.at("throttle") : "off"}});
  return {};
}

Result<void> cmdNetwork(cliOptions& opts, const Words& words) {
  if (!words.empty()) return networkConditions(opts, words);
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  auto r = c->page->evaluateInPage(networkEntriesJs, callDeadline());
  if (!r) return wrap("failed to get network entries", r.error());
  json::value records = networkRecords(*r);
  report(opts, networkReport(records), {{"network", records}});
  return {};
}

Result<void> cmdDialog(cliOptions& opts, const Words& words) {
  // Connecting comes first even for a wrong action word; a test file's
  // check, which connects to nothing, finds it all the same.
  if (opts.checkOnly && !words.empty() && lowerText(words[0]) != "accept" && lowerText(words[0]) != "dismiss")
    return unknownDialogAction(words[0]);
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  if (words.empty()) return showDialogs(opts, *c->page);

  std::string action = lowerText(words[0]);
  if (action == "accept") {
    if (auto r = setDialogPolicy(opts, *c->page, true, joinWords(words, 1)); !r) return r;
    report(opts, "dialogs will be accepted from now on, in this tab\n", {{"answer", "accept"}, {"text", joinWords(words, 1)}});
    return {};
  }
  if (action == "dismiss") {
    if (auto r = setDialogPolicy(opts, *c->page, false, ""); !r) return r;
    report(opts, "dialogs will be dismissed from now on, in this tab\n", {{"answer", "dismiss"}});
    return {};
  }
  return unknownDialogAction(action);
}
