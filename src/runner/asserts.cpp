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
Result<bool> treeHolds(PageHandle& page, const std::string& value, Deadline deadline, const textOptions& how) {
  return presentAnywhere(page, deadline,
                         [&](PageHandle& doc) { return pageShows(doc, value, false, deadline, how); });
}

// A presence check: polls until held(holds) is true, then fails with
// "assert KIND: "value" " and missing, or, when the last look could not read
// every frame, with "could not be checked: " and why.
Result<void> pollPresence(cliOptions& opts, Clock::duration timeout, std::string_view kind, const std::string& value,
                          std::string_view missing, bool wanted, const textOptions& how = {}) {
  std::string unchecked;
  auto r = pollPage(opts, timeout, fmt::format("assert {}: {}{} {}", kind, quote(value), describeScope(how.scope), missing),
                    [&](Connected& c, Deadline deadline) {
                      auto held = treeHolds(*c.page, value, deadline, how);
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
  if (help) return failUsage(assertUsage);
  Words words;
  Clock::duration timeout = defaultAssertTimeout;
  // The frame whose document the check looks into.
  std::string frame = opts.frame;
  elementQuery q;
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
    } else if (w == "--css") {
      q.css = (*checked)[++i];
    } else if (w == "--index") {
      q.index = *parseInt((*checked)[++i]);
    } else if (w == "--exact") {
      q.exact = true;
    } else if (w == "--role") {
      q.role = (*checked)[++i];
    } else if (w == "--in") {
      q.scope.text = (*checked)[++i];
    } else if (w == "--in-css") {
      q.scope.css = (*checked)[++i];
    } else {
      words.push_back(w);
    }
  }
  if (words.empty()) return failUsage(assertUsage);
  const std::string& kind = words[0];
  auto misused = [&](std::string_view what) {
    return failUsage(fmt::format("assert {}: {}\n{}", kind, what, assertUsage));
  };
  static constexpr std::string_view pageKinds[] = {"url", "title", "text", "gone", "js", "clean"};
  static constexpr std::string_view elementKinds[] = {"focused", "checked",  "unchecked", "enabled",   "disabled",
                                                      "visible", "hidden",   "expanded",  "collapsed", "selected",
                                                      "value",   "attribute", "class",    "count"};
  bool onPage = std::find(std::begin(pageKinds), std::end(pageKinds), kind) != std::end(pageKinds);
  bool onElement = std::find(std::begin(elementKinds), std::end(elementKinds), kind) != std::end(elementKinds);
  if (!onPage && !onElement) return failUsage(fmt::format("unknown assert: {}\n{}", kind, assertUsage));
  if (onPage && (!q.css.empty() || q.index >= 0)) return misused("--css and --index name an element, and it checks the page");
  if (kind == "clean" && words.size() > 1) return misused("it takes no value");
  if (onPage && kind != "clean" && words.size() == 1) return misused("it needs a value");
  if (q.index >= 0 && q.css.empty()) return misused("--index picks among the matches of --css");
  bool narrowed = q.exact || !q.role.empty() || !q.scope.empty();
  if (narrowed && onPage && kind != "text" && kind != "gone")
    return misused("--exact, --role, --in and --in-css narrow a text, and it looks for none");
  if (!q.scope.text.empty() && !q.scope.css.empty()) return misused("--in and --in-css: one of them");
  if (kind == "url" || kind == "title" || kind == "clean")
    if (!frame.empty()) return misused("--frame does not apply to it");
  stateCheck check{kind, {}, {}};
  size_t textFrom = 1;
  if (kind == "count") {
    auto n = words.size() > 1 ? parseInt(words[1]) : std::nullopt;
    if (!n || *n < 0 || words[1][0] == '+') return misused("it needs how many, a whole number, 0 or more");
    textFrom = 2;
  } else if (kind == "attribute") {
    if (words.size() < 3) return misused("it needs the attribute's name and its value");
    check.name = words[1];
    check.want = words[2];
    textFrom = 3;
  } else if (kind == "class") {
    if (words.size() < 2) return misused("it needs the class's name");
    check.name = words[1];
    textFrom = 2;
  } else if (kind == "value") {
    // The field by --css, else by its label, the first word; the rest is
    // the value ("" for an empty field).
    if (words.size() < (q.css.empty() ? 3u : 2u)) return misused("it needs the field and the value it holds");
    if (q.css.empty()) q.text = words[1];
    check.want = joinWords(words, q.css.empty() ? 2 : 1);
    textFrom = words.size();
  }
  if (onElement && kind != "value") {
    q.text = joinWords(words, textFrom);
    bool named = !q.text.empty() || !q.css.empty() || (kind == "count" && !q.role.empty());
    if (!named) return misused(kind == "count" ? "it needs what to count: a text, --css or --role"
                                               : "it needs the element: its text, or --css");
    if (kind == "count" && !q.css.empty() && (!q.role.empty())) return misused("--css and --role: one of them");
  }
  std::string outer = std::exchange(opts.frame, frame);
  Result<void> r;
  if (kind == "count") r = assertCount(opts, *parseInt(words[1]), q, timeout);
  else if (onElement) r = assertState(opts, check, q, timeout);
  else if (narrowed) r = pollPresence(opts, timeout, kind, joinWords(words, 1), kind == "text" ? "not found" : "still present",
                                      kind == "text", q.textOpts());
  else r = assertKind(opts, words, timeout);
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

namespace {

// A state as the failure names it.
std::string stateWord(const json::value* v, std::string_view yes, std::string_view no) {
  if (!v || v->is_null()) return "neither";
  if (v->is_string()) return std::string(v->as_string());
  return std::string(v->is_bool() && v->as_bool() ? yes : no);
}

// What was found instead of what the check wants; empty when it holds.
std::string mismatch(const stateCheck& check, const json::object& state) {
  const std::string& k = check.kind;
  auto is = [&](std::string_view field, bool want, std::string_view yes, std::string_view no) -> std::string {
    auto* v = state.if_contains(field);
    if (v && v->is_bool() && v->as_bool() == want) return {};
    return fmt::format("expected {}, found {}", want ? yes : no, stateWord(v, yes, no));
  };
  if (k == "focused") return is("focused", true, "focused", "not focused");
  if (k == "checked") return is("checked", true, "checked", "unchecked");
  if (k == "unchecked") return is("checked", false, "checked", "unchecked");
  if (k == "enabled") return is("disabled", false, "disabled", "enabled");
  if (k == "disabled") return is("disabled", true, "disabled", "enabled");
  if (k == "visible") return is("visible", true, "visible", "hidden");
  if (k == "hidden") return is("visible", false, "visible", "hidden");
  if (k == "expanded") return is("expanded", true, "expanded", "collapsed");
  if (k == "collapsed") return is("expanded", false, "expanded", "collapsed");
  if (k == "selected") return is("selected", true, "selected", "not selected");
  if (k == "value") {
    auto* v = state.if_contains("value");
    if (!v || !v->is_string()) return fmt::format("expected value {}, found an element that holds no value", quote(check.want));
    if (v->as_string() == check.want) return {};
    return fmt::format("expected value {}, found {}", quote(check.want), quote(v->as_string()));
  }
  if (k == "attribute") {
    auto* v = state.if_contains("attribute");
    std::string wanted = fmt::format("{}={}", check.name, quote(check.want));
    if (!v || !v->is_string()) return fmt::format("expected {}, found no {} attribute", wanted, check.name);
    if (v->as_string() == check.want) return {};
    return fmt::format("expected {}, found {}={}", wanted, check.name, quote(v->as_string()));
  }
  // class
  std::vector<std::string> classes;
  if (auto* list = state.if_contains("classes"); list && list->is_array())
    for (const auto& c : list->as_array())
      if (c.is_string()) classes.emplace_back(c.as_string());
  if (std::find(classes.begin(), classes.end(), check.name) != classes.end()) return {};
  return fmt::format("expected class {}, found {}", quote(check.name),
                     classes.empty() ? std::string("no class") : quote(fmt::format("{}", fmt::join(classes, " "))));
}

}  // namespace

Result<void> assertState(cliOptions& opts, const stateCheck& check, const elementQuery& q, Clock::duration timeout) {
  elementLookup lookup = check.kind == "value" && q.css.empty() ? byLabel(q.text) : byQuery(q);
  // One try each time round: the poll is the waiting.
  lookup.timeout = Clock::duration::zero();
  std::string what = check.kind == "value" && q.css.empty() ? quote(q.text) : describeQuery(q);
  what += describeScope(q.scope);
  std::string found;  // what the last look found instead
  std::string missing;
  auto r = pollPage(opts, timeout, "", [&](Connected& c, Deadline deadline) {
    auto el = findElement(*c.page, lookup);
    if (!el) {
      missing = firstLine(el.error().text);
      found.clear();
      // Nothing there is hidden, as a person sees it.
      return check.kind == "hidden" && (el.error().kind == ErrorKind::notFound || el.error().kind == ErrorKind::notFoundYet);
    }
    missing.clear();
    auto state = el->call(elementStateJs, deadline, {json::value(check.kind == "attribute" ? check.name : "")});
    if (!state || !state->is_object()) return false;
    found = mismatch(check, state->as_object());
    return found.empty();
  });
  if (r || r.error().kind == ErrorKind::checkedOnly) return r;
  if (!found.empty()) return fail(fmt::format("assert {}: {}: {}", check.kind, what, found));
  return fail(fmt::format("assert {}: {}", check.kind, missing.empty() ? what + " not found" : missing),
              ErrorKind::notFound);
}

Result<void> assertCount(cliOptions& opts, int64_t n, const elementQuery& q, Clock::duration timeout) {
  static const std::string script = withKit(countMatchesJs);
  std::optional<int64_t> last;
  std::string what = q.css.empty() ? quote(q.text) : describeQuery(q);
  if (!q.role.empty()) what = q.text.empty() ? "role " + q.role : fmt::format("role {} {}", q.role, what);
  what += describeScope(q.scope);
  auto r = pollPage(opts, timeout, "", [&](Connected& c, Deadline deadline) {
    auto doc = scopedDocument(*c.page, Deadline::at(Clock::now()));
    if (!doc) return false;
    Result<int64_t> count = q.role.empty() ? Result<int64_t>(0) : countByRole(**doc, q.text, q.textOpts(), deadline);
    if (q.role.empty()) {
      auto v = (*doc)->evaluate(script, deadline,
                                {json::value(q.css), json::value(q.text), json::value(q.exact),
                                 json::value(q.scope.text), json::value(q.scope.css)});
      if (!v || !v->is_int64()) return false;
      count = v->as_int64();
    }
    if (!count) return false;
    last = *count;
    return *last == n;
  });
  if (r || r.error().kind == ErrorKind::checkedOnly) return r;
  return fail(fmt::format("assert count: {}: expected {}, found {}", what, n,
                          last ? std::to_string(*last) : std::string("nothing it could count")));
}
