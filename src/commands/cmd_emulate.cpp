// emulate and permissions: the device, place and time that the tab shows
// its pages, and what they are allowed, held from one command to the next.
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/emulation.h"
#include "browser/holder.h"

namespace json = boost::json;

namespace {

// The tab in use and its record.
struct heldTab {
  Connected c;
  // Derived from the browser's key and the tab's target id, so the record belongs to one tab of
  // one browser.
  std::string path;
  holdRecord record;
};

// Only reads the record: changes made to the returned copy take effect once they are passed to
// hold().
Result<heldTab> heldTabOf(cliOptions& opts) {
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  std::string path = holdPath(c->browser.key, c->page->targetId());
  holdRecord record = readHold(path);
  // The path was worked out from c above, which has to happen before c is moved from here.
  return heldTab{std::move(*c), std::move(path), std::move(record)};
}

// Hands over the whole record, emulation and permissions together, so changing one carries the
// other along as it was read. The wait is bounded by loadTimeout.
Result<void> hold(cliOptions& opts, heldTab& tab) {
  return holdAndWait(opts, tab.c.page->targetId(), tab.path, tab.record, after(loadTimeout));
}

}  // namespace

// The words are parsed twice: first against empty settings, just to find mistakes, then against
// the tab's own settings, which the new words build on. Without words the command changes nothing
// and reports what is in force.
Result<void> cmdEmulate(cliOptions& opts, const Words& words) {
  // The words are checked before any browser is reached.
  if (auto checked = emulateWords(words, {}); !checked) return std::unexpected(checked.error());
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto tab = heldTabOf(opts);
  if (!tab) return std::unexpected(tab.error());
  if (!words.empty()) {
    auto settings = emulateWords(words, tab->record.emulate);
    if (!settings) return std::unexpected(settings.error());
    tab->record.emulate = std::move(*settings);
    // The report comes after this succeeds, so settings that could not be held are not announced.
    if (auto r = hold(opts, *tab); !r) return wrap("emulate", r.error());
  }
  report(opts, fmt::format("emulating {}\n", describeEmulation(tab->record.emulate)),
         {{"emulation", tab->record.emulate}});
  return {};
}

// Without words the verb is empty, which means show the grants and change nothing.
Result<void> cmdPermissions(cliOptions& opts, const Words& words) {
  std::string_view verb = words.empty() ? "" : std::string_view(words[0]);
  if (verb == "grant") {
    if (words.size() < 2) return failUsage("usage: vorn permissions grant <name>...");
    // Every name is checked before connecting, so one unknown name among several fails the command
    // with none of them granted.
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
  // A reference into the record, so the edits below are what hold() passes on.
  auto& granted = tab->record.permissions;
  if (verb == "grant") {
    // Grants add up across commands and a name is kept once: with a held, granting a and b leaves
    // a, b.
    for (size_t i = 1; i < words.size(); i++)
      if (std::ranges::find(granted, words[i]) == granted.end()) granted.push_back(words[i]);
  } else if (verb == "reset") {
    granted.clear();
  }
  // Showing the grants skips this step. A reset still needs it, since the emptied list has to
  // replace the held one.
  if (verb != "")
    if (auto r = hold(opts, *tab); !r) return wrap("permissions", r.error());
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

Result<void> cmdHold(cliOptions& opts, const Words& words) {
  // With any other number of words this does nothing and reports success.
  if (words.size() != 2) return {};
  return runHolder(opts, words[0], words[1]);
}
