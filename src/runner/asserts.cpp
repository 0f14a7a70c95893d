// assert: the test step that checks the tab in use. The polling kinds attach
// afresh on every attempt, so they follow the tab across navigations and
// keep trying while the browser is not there yet; clean reads the errors the
// capture script recorded, once.
#include "runner/asserts.h"
#include "base/limits.h"

#include "base/grammar.h"
#include "base/json_text.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/frames.h"
#include "browser/page_log.h"
#include "browser/presence.h"
#include "browser/records.h"
#include "page_scripts.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace json = boost::json;

namespace {


const std::string assertUsage = fmt::format("usage: vorn {}", assertSynopsis);

// Polls probe until it passes or the time is out. Only failure, the kind's
// own message, is ever reported.
Result<void> pollPage(cliOptions& opts, Clock::duration timeout, std::string failure,
                      const std::function<bool(Connected&, Deadline)>& probe) {
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  if (pollConnected(opts, after(timeout), probe)) return {};
  return fail(std::move(failure));
}

// Whether the page shows value as wait and the text lookup see it (names
// and text, not what fields hold); fails when the tree cannot be had, or a
// frame could not be read (presentAnywhere).
Result<bool> treeHolds(PageHandle& page, const std::string& value, Deadline deadline) {
  return presentAnywhere(page, deadline,
                         [&](PageHandle& doc) { return pageShows(doc, value, false, deadline); });
}

// A presence check: polls until held(holds) is true, then fails with
// "assert KIND: "value" " and missing, or, when the last look could not read
// every frame, with "could not be checked: " and why.
Result<void> pollPresence(cliOptions& opts, Clock::duration timeout, std::string_view kind, const std::string& value,
                          std::string_view missing, bool wanted) {
  std::string unchecked;
  auto r = pollPage(opts, timeout, fmt::format("assert {}: {} {}", kind, quote(value), missing),
                    [&](Connected& c, Deadline deadline) {
                      auto held = treeHolds(*c.page, value, deadline);
                      // A tree that cannot be had proves nothing either way.
                      unchecked = held ? "" : held.error().text;
                      return held && *held == wanted;
                    });
  if (!r && !unchecked.empty() && r.error().kind != ErrorKind::checkedOnly)
    return fail(fmt::format("assert {}: {} could not be checked: {}", kind, quote(value), unchecked));
  return r;
}

// The assertion of words[0] with the value after it.
Result<void> assertKind(cliOptions& opts, const Words& words, Clock::duration timeout);

}  // namespace

Result<void> execAssert(cliOptions& opts, const Words& given) {
  bool help = false;
  auto checked = checkWords("assert", assertSynopsis, assertOptions, given, help);
  if (!checked) return std::unexpected(checked.error());
  if (help) return fail(assertUsage);
  Words words;
  Clock::duration timeout = defaultAssertTimeout;
  // The frame whose document text, gone and js look into.
  std::string frame = opts.frame;
  for (size_t i = 0; i < checked->size(); i++) {
    const std::string& w = (*checked)[i];
    if (w == "--") {
      words.insert(words.end(), checked->begin() + static_cast<std::ptrdiff_t>(i) + 1, checked->end());
      break;
    }
    // checkWords left each option's value after it, and of the right kind.
    if (w == "--timeout") {
      timeout = std::chrono::duration_cast<Clock::duration>(*parseDuration((*checked)[++i]));
    } else if (w == "--frame") {
      frame = (*checked)[++i];
    } else {
      words.push_back(w);
    }
  }
  if (words.empty()) return fail(assertUsage);
  const std::string& kind = words[0];
  static constexpr std::string_view kinds[] = {"url", "title", "text", "gone", "js", "clean"};
  if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds))
    return fail(fmt::format("unknown assert: {}\n{}", kind, assertUsage));
  if (kind == "clean" && words.size() > 1) return fail("assert clean: it takes no value\n" + assertUsage);
  if (kind != "clean" && words.size() == 1) return fail(fmt::format("assert {}: it needs a value\n{}", kind, assertUsage));
  if (!frame.empty() && kind != "text" && kind != "gone" && kind != "js")
    return fail(fmt::format("assert {}: --frame does not apply to it", kind));
  std::string outer = std::exchange(opts.frame, frame);
  auto r = assertKind(opts, words, timeout);
  opts.frame = std::move(outer);
  return r;
}

namespace {

Result<void> assertKind(cliOptions& opts, const Words& words, Clock::duration timeout) {
  const std::string& kind = words[0];
  if (kind == "clean") {
    if (auto r = stopIfCheckOnly(opts); !r) return r;
    return assertClean(opts);
  }
  std::string value = joinWords(words, 1);
  if (kind == "url") return assertURL(opts, value, timeout);
  if (kind == "title") return assertTitle(opts, value, timeout);
  if (kind == "text") return assertText(opts, value, timeout);
  if (kind == "gone") return assertGone(opts, value, timeout);
  if (kind == "js") return assertJS(opts, value, timeout);
  return fail("unknown assert: " + kind);
}

}  // namespace

Result<void> assertURL(cliOptions& opts, const std::string& value, Clock::duration timeout) {
  return pollPage(opts, timeout, fmt::format("assert url: URL does not contain {}", quote(value)),
                  [&](Connected& c, Deadline deadline) {
                    auto url = targetURL(c.browser, c.page->targetId(), deadline);
                    // What connect sent ahead (the capture script's first
                    // run) must have run before the connection goes.
                    c.page->settle(deadline);
                    return url && url->find(value) != std::string::npos;
                  });
}

Result<void> assertTitle(cliOptions& opts, const std::string& value, Clock::duration timeout) {
  std::string wanted = lowerText(value);
  return pollPage(opts, timeout, fmt::format("assert title: title does not contain {}", quote(value)),
                  [&](Connected& c, Deadline deadline) {
                    auto title = targetTitle(c.browser, c.page->targetId(), deadline);
                    c.page->settle(deadline);
                    return title && lowerText(*title).find(wanted) != std::string::npos;
                  });
}

Result<void> assertText(cliOptions& opts, const std::string& value, Clock::duration timeout) {
  return pollPresence(opts, timeout, "text", value, "not found", true);
}

Result<void> assertGone(cliOptions& opts, const std::string& value, Clock::duration timeout) {
  return pollPresence(opts, timeout, "gone", value, "still present", false);
}

Result<void> assertJS(cliOptions& opts, const std::string& value, Clock::duration timeout) {
  // The expression is the test's own code, pasted as it is; the double
  // negation makes any value a boolean. One that throws fails the
  // evaluation: not yet.
  std::string function = fmt::format("() => {{ return !!({}) }}", value);
  // Code that does not parse never will: the browser makes the function
  // once, without calling it, and the step fails at once and says why. A
  // throw of the code's own while it runs (JSON.parse of a text not there
  // yet) is only not yet.
  bool compiled = false;
  std::optional<std::string> syntaxError;
  auto r = pollPage(opts, timeout, fmt::format("assert js: {} is not truthy", quote(value)),
                    [&](Connected& c, Deadline deadline) {
                      auto doc = scopedDocument(*c.page, Deadline::at(Clock::now()));
                      if (!doc) return false;
                      if (!compiled) {
                        auto check = (*doc)->call(
                            "Runtime.evaluate", {{"expression", "(" + function + ")"}, {"silent", true}}, deadline);
                        if (!check) return false;
                        compiled = true;
                        if (auto* ex = check->if_contains("exceptionDetails"); ex && ex->is_object()) {
                          syntaxError = exceptionText(ex->as_object());
                          return true;
                        }
                      }
                      auto r = (*doc)->evaluateInPage(function, deadline);
                      return r && r->is_bool() && r->as_bool();
                    });
  if (syntaxError)
    return failUsage(fmt::format("assert js: {} is not valid JavaScript: {}", quote(value), *syntaxError));
  return r;
}

Result<void> assertClean(cliOptions& opts) {
  auto errors = pageErrors(opts, true);
  if (!errors) return std::unexpected(errors.error());
  if (errors->empty()) return {};
  return fail(fmt::format("assert clean: the page reported {} error(s): {}", errors->size(),
                          fmt::join(*errors, " | ")));
}

Result<std::vector<std::string>> pageErrors(cliOptions& opts, bool started) {
  if (!started) return std::vector<std::string>{};
  auto c = connect(opts);
  if (!c) return wrap("cannot ask the page what went wrong", c.error());
  // A test hears its errors from the browser from its first attachment on,
  // where the page's scripts cannot reach them; attaching read what had
  // come meanwhile.
  if (opts.kept) {
    if (auto r = catchUpLog(*c->page, after(connectTimeout)); !r)
      return wrap("cannot read the page's errors", r.error());
    if (!c->page->silentFrames.empty()) return fail("cannot read the page's errors: " + silentFramesText(*c->page));
    return opts.kept->errors.texts();
  }
  // Elsewhere the browser replays what it kept of each document's past.
  pageLog log(true);
  auto heard = hearBrowserLog(*c->page, log, after(connectTimeout));
  c->page->log = nullptr;
  if (!heard) return wrap("cannot read the page's errors", heard.error());
  // A frame that could not be read may have reported anything.
  if (!c->page->silentFrames.empty()) return fail("cannot read the page's errors: " + silentFramesText(*c->page));
  return log.texts();
}
