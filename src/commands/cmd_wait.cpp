// wait: polls the page in use until a text shows up, goes away, or the
// address matches. Every attempt attaches afresh, so a wait follows the tab
// across navigations and keeps trying while the browser is not there yet.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/downloads.h"
#include "browser/find.h"
#include "browser/frames.h"
#include "browser/presence.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// What a wait found or saw go, as --json gives it: the text itself (else
// the selector) under word, "by" which it is, and the selector that
// narrowed a text.
boost::json::object waitFields(std::string_view word, const waitTarget& target) {
  boost::json::object o;
  o[word] = target.text.empty() ? target.css : target.text;
  o["by"] = target.text.empty() ? "css" : "text";
  if (!target.text.empty() && !target.css.empty()) o["css"] = target.css;
  return o;
}


// wait --download: a file of that name in the browser's downloads folder.
Result<void> waitDownload(cliOptions& opts, const std::string& name, Clock::duration limit) {
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto folder = downloadsFolder(opts);
  if (!folder) return std::unexpected(folder.error());
  auto file = waitForDownload(*folder, name, after(limit));
  if (!file) return std::unexpected(file.error());
  report(opts, fmt::format("downloaded {} ({} byte{}) {}\n", file->name, file->size, file->size == 1 ? "" : "s",
                           file->path),
         {{"name", file->name}, {"size", file->size}, {"path", file->path}});
  return {};
}

constexpr std::string_view waitUsage =
    "usage: vorn wait <text> | --css <sel> | --gone <text> | --url <pattern>";

Result<void> waitPresent(cliOptions& opts, const waitTarget& target, Clock::duration limit) {
  Deadline deadline = after(limit);
  std::optional<Error> unreachable;
  std::string unchecked;  // why the last look could not see every frame
  bool found = pollConnected(
      opts, deadline,
      [&](Connected& c, Deadline attemptEnd) {
        auto present = isPresent(*c.page, target, attemptEnd);
        unchecked = present ? "" : present.error().text;
        if (present && *present) warnSilentFrames(opts, *c.page);
        return present && *present;
      },
      &unreachable);
  // A page that never answered was never looked at: that is the cause.
  if (!found && unreachable) return wrap("timeout waiting for " + target.describe(), *unreachable);
  if (!found && !unchecked.empty())
    return fail(fmt::format("timeout waiting for {}: it could not be checked: {}", target.describe(), unchecked),
                ErrorKind::deadline);
  if (!found) return fail("timeout waiting for " + target.describe(), ErrorKind::deadline);
  report(opts, fmt::format("found {}\n", target.describe()), waitFields("found", target));
  return {};
}

Result<void> waitGone(cliOptions& opts, const waitTarget& target, Clock::duration limit) {
  Deadline deadline = after(limit);
  bool seen = false;
  std::optional<Error> unreachable;
  std::string unchecked;  // why the last look could not see every frame
  bool gone = pollConnected(
      opts, deadline,
      [&](Connected& c, Deadline attemptEnd) {
        auto present = isPresent(*c.page, target, attemptEnd);
        unchecked = present ? "" : present.error().text;
        if (!present) return false;
        if (*present) seen = true;
        return !*present && seen;
      },
      &unreachable);
  if (!gone && unreachable)
    return wrap(fmt::format("timeout waiting for {} to disappear", target.describe()), *unreachable);
  // A frame that could not be read may still show it.
  if (!gone && !unchecked.empty())
    return fail(fmt::format("timeout waiting for {} to disappear: it could not be checked: {}", target.describe(),
                            unchecked),
                ErrorKind::deadline);
  if (gone) {
    report(opts, fmt::format("gone {}\n", target.describe()), waitFields("gone", target));
    return {};
  }
  if (seen) return fail(fmt::format("timeout waiting for {} to disappear", target.describe()), ErrorKind::deadline);
  return fail(fmt::format("{} was never there \u2014 nothing disappeared, and this waited for nothing",
                          target.describe()));
}

Result<void> waitURL(cliOptions& opts, const std::string& pattern, Clock::duration limit) {
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  Deadline deadline = after(limit);
  std::string address;
  bool matched = pollConnected(opts, deadline, [&](Connected& c, Deadline attemptEnd) {
    auto url = targetURL(c.browser, c.page->targetId(), attemptEnd);
    if (!url || url->find(pattern) == std::string::npos) return false;
    address = *url;
    return true;
  });
  if (!matched) return fail(fmt::format("timeout waiting for URL matching {}", quote(pattern)), ErrorKind::deadline);
  report(opts, fmt::format("{}\n", address), {{"url", address}});
  return {};
}

}  // namespace

Result<void> cmdWait(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail(std::string(waitUsage));
  Clock::duration limit = defaultWaitTimeout;
  bool gone = false;
  waitTarget target;
  Words text;
  std::optional<std::string> download;
  bool optionsEnded = false;  // after "--", every word is text
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    bool last = i + 1 >= words.size();
    if (optionsEnded) {
      text.push_back(w);
    } else if (w == "--") {
      optionsEnded = true;
    } else if (w == "--css") {
      if (last) return fail("--css needs a selector");
      target.css = words[++i];
    } else if (w == "--url") {
      if (last) return fail("--url needs a pattern");
      // What follows the pattern is not read: the address wait starts now.
      return waitURL(opts, words[i + 1], limit);
    } else if (w == "--download") {
      if (last) return fail("--download needs a file name");
      download = words[++i];
    } else if (w == "--gone") {
      gone = true;
    } else if (w == "--exact") {
      target.opts.exact = true;
    } else if (w == "--role" || w == "--in" || w == "--in-css") {
      if (last) return fail(w == "--role" ? "--role needs a role" : w == "--in" ? "--in needs a text" : "--in-css needs a selector");
      (w == "--role" ? target.opts.role : w == "--in" ? target.opts.scope.text : target.opts.scope.css) = words[++i];
    } else if (w == "--timeout") {
      if (last) return fail("--timeout needs a duration");
      auto d = parseDuration(words[++i]);
      if (!d) return fail("invalid timeout: " + words[i]);
      limit = std::chrono::duration_cast<Clock::duration>(*d);
    } else {
      text.push_back(w);
    }
  }
  target.text = joinWords(text);
  if (download) return waitDownload(opts, *download, limit);
  if (target.css.empty() && target.text.empty())
    return failUsage("usage: vorn wait <text> | --css <sel> | --gone <text>");
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  return gone ? waitGone(opts, target, limit) : waitPresent(opts, target, limit);
}
