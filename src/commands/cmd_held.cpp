// emulate, permissions and route: the device, place and time that the tab
// shows its pages, what they are allowed, and the answers their requests
// get, held from one command to the next.
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/emulation.h"
#include "browser/holder.h"
#include "browser/routes.h"

namespace json = boost::json;


// Parses the words twice: first against empty settings, only to find errors, then against what the
// tab already holds, which gives the settings that are kept. With no words it changes nothing and
// reports the held emulation.
Result<void> cmdEmulate(cliOptions& opts, const Words& words) {
  // The words are checked before any browser is reached.
  if (auto checked = emulateWords(words, {}); !checked) return std::unexpected(checked.error());
  // Stands between the word check and the tab lookup, so a run that ends here has had its words
  // checked but has touched no tab.
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto tab = heldTabOf(opts);
  if (!tab) return std::unexpected(tab.error());
  if (!words.empty()) {
    auto settings = emulateWords(words, tab->record.emulate);
    if (!settings) return std::unexpected(settings.error());
    tab->record.emulate = std::move(*settings);
    // Changes so far are only in this command's record of the tab; a failure here returns before
    // anything is reported as emulated.
    if (auto r = holdTab(opts, *tab); !r) return wrap("emulate", r.error());
  }
  report(opts, fmt::format("emulating {}\n", describeEmulation(tab->record.emulate)),
         {{"emulation", tab->record.emulate}});
  return {};
}

// Lists, extends or clears the tab's granted permissions. All three end in the same report, which
// shows the list as it stands after the change.
Result<void> cmdPermissions(cliOptions& opts, const Words& words) {
  std::string_view verb = words.empty() ? "" : std::string_view(words[0]);
  if (verb == "grant") {
    if (words.size() < 2) return failUsage("usage: vorn permissions grant <name>...");
    // Every name is checked before the tab is looked up, so one unknown name among several grants
    // none of them.
    for (size_t i = 1; i < words.size(); i++)
      if (!knownPermission(words[i]))
        return fail(fmt::format("permissions: no permission called {}; known: {}", quote(words[i]),
                                permissionNames()));
  } else if (!(verb == "" || (verb == "reset" && words.size() == 1))) {
    return failUsage("usage: vorn permissions [grant <name>... | reset]");
  }
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto tab = heldTabOf(opts);
  if (!tab) return std::unexpected(tab.error());
  auto& granted = tab->record.permissions;
  if (verb == "grant") {
    // Each name is looked up in the list as it grows, so repeats within one command are dropped
    // too: with a held, "grant a b b" leaves a and b.
    for (size_t i = 1; i < words.size(); i++)
      if (std::ranges::find(granted, words[i]) == granted.end()) granted.push_back(words[i]);
  } else if (verb == "reset") {
    granted.clear();
  }
  // A plain listing skips the store; only grant and reset change the record.
  if (verb != "")
    if (auto r = holdTab(opts, *tab); !r) return wrap("permissions", r.error());
  json::array list;
  std::string text;
  for (const auto& p : granted) {
    list.push_back(json::value(p));
    text += (text.empty() ? "" : " ") + p;
  }
  report(opts, granted.empty() ? "granted: nothing\n" : fmt::format("granted: {}\n", text),
         {{"granted", std::move(list)}});
  return {};
}

// Any count of words other than two ends at once, as a success and without a message.
Result<void> cmdHold(cliOptions& opts, const Words& words) {
  if (words.size() != 2) return {};
  return runHolder(opts, words[0], words[1]);
}

Result<void> cmdRoute(cliOptions& opts, const Words& words) {
  if (words.empty()) return failUsage("usage: vorn route <pattern> [--status N] [--body T | --json T | --file F] ...");
  auto route = routeWords(words[0], Words(words.begin() + 1, words.end()), opts.fileDir);
  if (!route) return std::unexpected(route.error());
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto tab = heldTabOf(opts);
  if (!tab) return std::unexpected(tab.error());
  auto& routes = tab->record.routes;
  // A route for the same pattern takes the place of the one before.
  int64_t id = 1;
  json::array kept;
  for (auto& r : routes) {
    // The new id is one above the highest held, counting the route about to be replaced: with ids
    // 1 and 2, replacing the second gives 3. Answers are counted by id, so the newcomer does not
    // take over the count of the route it replaces. The id must be read before the next line moves
    // the route away.
    id = std::max(id, r.as_object().at("id").as_int64() + 1);
    if (r.as_object().at("pattern") != route->at("pattern")) kept.push_back(std::move(r));
  }
  (*route)["id"] = id;
  // A replacement goes to the end of the list, not to its predecessor's place. It is copied, since
  // the report below still describes it.
  kept.push_back(*route);
  routes = std::move(kept);
  if (auto r = holdTab(opts, *tab); !r) return wrap("route", r.error());
  report(opts, fmt::format("route {}\n", describeRoute(*route, 0)), {{"pattern", words[0]}});
  return {};
}

// Without a pattern every route goes, and removing 0 of them is still a success; a pattern that
// matches nothing is an error.
Result<void> cmdUnroute(cliOptions& opts, const Words& words) {
  if (words.size() > 1) return failUsage("usage: vorn unroute [pattern]");
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto tab = heldTabOf(opts);
  if (!tab) return std::unexpected(tab.error());
  json::array kept;
  size_t removed = 0;
  for (auto& r : tab->record.routes) {
    if (words.empty() || stringField(r.as_object(), "pattern") == words[0])
      removed++;
    else
      kept.push_back(std::move(r));
  }
  // Returns before holdTab, so a pattern that matches nothing stores nothing.
  if (!words.empty() && removed == 0) return fail(fmt::format("unroute: no route for {}", quote(words[0])));
  tab->record.routes = std::move(kept);
  if (auto r = holdTab(opts, *tab); !r) return wrap("unroute", r.error());
  report(opts, fmt::format("removed {} route{}\n", removed, removed == 1 ? "" : "s"), {{"removed", removed}});
  return {};
}

Result<void> cmdRoutes(cliOptions& opts, const Words& words) {
  if (!words.empty()) return failUsage("usage: vorn routes");
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto tab = heldTabOf(opts);
  if (!tab) return std::unexpected(tab.error());
  auto answers = routeAnswers(tab->path);
  std::string text;
  json::array list;
  for (const auto& r : tab->record.routes) {
    const auto& o = r.as_object();
    // The count is matched to its route by id, not by pattern. Since at() throws on an absent key,
    // each held route must carry id, pattern and status; abort alone is optional.
    int64_t n = answers[o.at("id").as_int64()];
    text += describeRoute(o, n) + "\n";
    json::object entry{{"pattern", o.at("pattern")}, {"status", o.at("status")}, {"answered", n}};
    if (o.contains("abort")) entry["abort"] = o.at("abort");
    list.push_back(std::move(entry));
  }
  // Tested before the list is moved into the report.
  if (list.empty()) text = "no routes\n";
  report(opts, text, {{"routes", std::move(list)}});
  return {};
}
