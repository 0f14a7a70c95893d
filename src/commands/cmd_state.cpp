// cookies, storage and state: what the tab's browser context remembers of
// its sites, read, set, cleared, saved to a file and loaded from one.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cmath>
#include <boost/url/parse.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/files.h"
#include "base/json_text.h"
#include "base/output.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/limits.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/state.h"

namespace json = boost::json;

namespace {

// Lists, sets and clears cookies, works on the page's local or session storage, and saves both
// kinds of data to a JSON file or loads them back. The cookie and state commands go through
// connectContext, which yields the connection together with the browser context that the cookies
// belong to; storage is reached by a script run in the page itself. Words are checked before any
// connection is made, so a check-only run still finds usage errors. Listings leave values out
// unless --values is given.
constexpr std::string_view cookiesUsage =
    "usage: vorn cookies [--values] | cookies set <name> <value> [--domain <d>] [--path <p>] [--secure] "
    "[--http-only] [--same-site <s>] [--expires <t>] | cookies clear";
constexpr std::string_view storageUsage =
    "usage: vorn storage [--session] [--values] | storage [--session] get <key> | storage [--session] set <key> "
    "<value> | storage [--session] clear";
constexpr std::string_view stateUsage = "usage: vorn state save <file> | state load <file>";

// The words without the flags given, and which of them were there.
Words withoutFlags(const Words& words, std::initializer_list<std::string_view> flags, std::vector<bool>& seen) {
  // seen runs parallel to flags, so callers read it by position. With the flags --session and
  // --values, the words "get --values k" leave "get k" and seen holds false, true.
  seen.assign(flags.size(), false);
  Words out;
  for (const auto& w : words) {
    size_t i = 0;
    for (auto f : flags) {
      if (w == f) break;
      i++;
    }
    // i reaches flags.size() only when no flag matched; such a word is kept in its place.
    if (i < flags.size())
      seen[i] = true;
    else
      out.push_back(w);
  }
  return out;
}

// The tab in use, attached, and its browser context; where a test file's
// check stops (see stopIfCheckOnly).
struct contextTab {
  Connected c;
  std::string context;
};

// The check-only stop comes before connect, so callers must judge their words before calling this:
// nothing after it runs in a check. The context is looked up from the target id of the attached
// page.
Result<contextTab> connectContext(cliOptions& opts) {
  if (auto r = stopIfCheckOnly(opts); !r) return std::unexpected(r.error());
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  auto context = targetContext(c->browser, c->page->targetId(), callDeadline());
  if (!context) return std::unexpected(context.error());
  return contextTab{std::move(*c), std::move(*context)};
}

// Counts code points, not bytes: "é" stored as one code point takes two bytes in UTF-8 and counts
// as 1.
size_t characters(std::string_view text) {
  size_t n = 0;
  forEachCodePoint(text, [&](int32_t, std::string_view) { n++; });
  return n;
}

// A negative time marks a cookie that ends with the browser session. Fractions of a second are cut
// off: 86400.9 gives "until 1970-01-02 00:00:00 UTC".
std::string expiryText(double expires) {
  if (expires < 0) return "session";
  auto t = std::chrono::sys_seconds(std::chrono::seconds(static_cast<int64_t>(expires)));
  return fmt::format("until {:%Y-%m-%d %H:%M:%S} UTC", t);
}

// Each part starts with its own space, so the caller appends the result directly to the expiry
// text. A flag that is absent or not a boolean counts as not set.
std::string cookieFlags(const json::object& c) {
  std::string flags;
  if (auto* v = c.if_contains("httpOnly"); v && v->is_bool() && v->as_bool()) flags += " HttpOnly";
  if (auto* v = c.if_contains("secure"); v && v->is_bool() && v->as_bool()) flags += " Secure";
  flags += " SameSite=" + stringField(c, "sameSite");
  return flags;
}

// The text and the JSON records are built side by side, and both must leave the value out when
// values is false.
Result<void> listCookies(cliOptions& opts, bool values) {
  auto tab = connectContext(opts);
  if (!tab) return std::unexpected(tab.error());
  auto& c = tab->c;
  const std::string& context = tab->context;
  auto cookies = contextCookies(c.browser, context, callDeadline());
  if (!cookies) return std::unexpected(cookies.error());
  std::string text;
  json::array shown;
  for (auto& cookie : *cookies) {
    const auto& o = cookie.as_object();
    // at() throws when the key is missing, so each cookie from contextCookies has to carry a
    // numeric expires.
    double expires = o.at("expires").to_number<double>();
    text += fmt::format("{}{} {} {} {}{}\n", stringField(o, "name"), values ? "=" + stringField(o, "value") : "",
                        stringField(o, "domain"), stringField(o, "path"), expiryText(expires), cookieFlags(o));
    // A cookie's value is often a key to an account: shown when asked.
    json::object entry;
    for (const auto& [key, v] : o)
      if (values || key != "value") entry[key] = v;
    shown.push_back(std::move(entry));
  }
  if (shown.empty()) text = "no cookies\n";
  report(opts, text, {{"cookies", std::move(shown)}});
  return {};
}

// Expects the words after "set". All of them are parsed before connecting, and options may stand
// before, between or after the name and the value.
Result<void> setCookie(cliOptions& opts, const Words& words) {
  std::string name, value, domain, path = "/", sameSite;
  // Stays negative unless --expires is given, which expiryText reads as a session cookie.
  double expires = -1;
  bool secure = false, httpOnly = false;
  Words positional;
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    bool last = i + 1 >= words.size();
    if (w == "--secure") {
      secure = true;
    } else if (w == "--http-only") {
      // An option that takes a value but stands last fails the !last test below and becomes a
      // positional word. In "a b --domain" it is the third one, which leads to the usage message.
      httpOnly = true;
    } else if ((w == "--domain" || w == "--path" || w == "--same-site" || w == "--expires") && !last) {
      const std::string& v = words[++i];
      if (w == "--domain") domain = v;
      if (w == "--path") path = v;
      if (w == "--same-site") {
        std::string s = lowerText(v);
        if (s != "strict" && s != "lax" && s != "none")
          return fail(fmt::format("cookies set: --same-site takes Strict, Lax or None, not {}", quote(v)));
        sameSite = s == "strict" ? "Strict" : s == "lax" ? "Lax" : "None";
      }
      if (w == "--expires") {
        // Seconds since 1970, or a time from now (30d is written 720h).
        if (auto at = parseInt(v)) {
          // A bare number is an absolute time and is tried first: 3600 means one hour into 1970,
          // while an hour from now is written 1h.
          expires = static_cast<double>(*at);
        } else if (auto d = parseDuration(v)) {
          auto now = std::chrono::system_clock::now().time_since_epoch();
          // Rounded down to whole seconds: a clock at 1000.7 plus 2h gives 8200.
          expires = std::floor(std::chrono::duration<double>(now + *d).count());
        } else {
          return fail(fmt::format("cookies set: --expires takes seconds since 1970 or a time such as 2h, not {}",
                                  quote(v)));
        }
      }
    } else {
      positional.push_back(w);
    }
  }
  if (positional.size() != 2) return failUsage(std::string(cookiesUsage));
  name = positional[0];
  value = positional[1];
  if (name.empty()) return fail("cookies set: a cookie needs a name");
  auto tab = connectContext(opts);
  if (!tab) return std::unexpected(tab.error());
  auto& c = tab->c;
  const std::string& context = tab->context;
  if (domain.empty()) {
    // The tab's own site.
    auto url = targetURL(c.browser, c.page->targetId(), callDeadline());
    if (!url) return std::unexpected(url.error());
    auto parsed = boost::urls::parse_uri(*url);
    std::string host = parsed ? std::string(parsed->host()) : std::string();
    // A URL that does not parse and one without a host, such as about:blank, both end here, since
    // neither gives a domain to fall back on.
    if (host.empty()) return fail("cookies set: the tab shows no site (" + *url + "): give --domain");
    domain = host;
  }
  json::object cookie{{"name", name}, {"value", value}, {"domain", domain}, {"path", path},
                      {"expires", expires},  {"httpOnly", httpOnly}, {"secure", secure}};
  // Left out when not given, so that the browser applies its own default instead of receiving an
  // empty string.
  if (!sameSite.empty()) cookie["sameSite"] = sameSite;
  if (auto r = setContextCookies(c.browser, context, json::array{cookie}, callDeadline()); !r) return r;
  report(opts, fmt::format("set cookie {} for {}\n", name, domain), {{"name", name}, {"domain", domain}});
  return {};
}

}  // namespace

Result<void> cmdCookies(cliOptions& opts, const Words& given) {
  std::vector<bool> seen;
  Words words = withoutFlags(given, {"--values"}, seen);
  if (words.empty()) {
    return listCookies(opts, seen[0]);
  }
  // The unfiltered words are passed on, so "set n --values" can store the text "--values".
  // Skipping one word relies on "set" being the first word given.
  if (words[0] == "set") return setCookie(opts, Words(given.begin() + 1, given.end()));
  if (words[0] != "clear" || words.size() != 1) return failUsage(std::string(cookiesUsage));
  auto tab = connectContext(opts);
  if (!tab) return std::unexpected(tab.error());
  auto& c = tab->c;
  const std::string& context = tab->context;
  // Read before clearing only to have a number to report; a failed read also stops the command
  // before it clears anything.
  auto cookies = contextCookies(c.browser, context, callDeadline());
  if (!cookies) return std::unexpected(cookies.error());
  if (auto r = clearContextCookies(c.browser, context, callDeadline()); !r) return r;
  report(opts, fmt::format("cleared {} cookie{}\n", cookies->size(), cookies->size() == 1 ? "" : "s"),
         {{"cleared", cookies->size()}});
  return {};
}

Result<void> cmdStorage(cliOptions& opts, const Words& given) {
  std::vector<bool> seen;
  Words words = withoutFlags(given, {"--session", "--values"}, seen);
  std::string area = seen[0] ? "sessionStorage" : "localStorage";
  std::string_view verb = words.empty() ? "" : std::string_view(words[0]);
  // The count includes the verb itself, so "set k v" wants 3. An unknown verb gets 99, so "storage
  // drop", with one word, ends in the usage message.
  size_t wanted = verb == "" ? 0 : verb == "get" ? 2 : verb == "set" ? 3 : verb == "clear" ? 1 : 99;
  if (words.size() != wanted) return failUsage(std::string(storageUsage));
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  // Listing and get only read the page; set and clear change it and ask for the acting kind of
  // connection.
  auto c = connect(opts, verb == "" || verb == "get" ? pageUse::read : pageUse::act);
  if (!c) return std::unexpected(c.error());
  // The size check above makes these indexes valid: words[1] is touched only for get and set,
  // words[2] only for set.
  JsArgs args{json::value(area), json::value(verb), json::value(wanted > 1 ? words[1] : ""),
              json::value(wanted > 2 ? words[2] : "")};
  // Key and value travel as arguments, not inside the script text, so quotes in them need no
  // escaping. Merely touching window[area] can throw where the page is denied storage, so that
  // access is caught and returned as an error field. The fields of the answer depend on the verb,
  // and the branches below read them accordingly.
  auto r = c->page->evaluate(
      "(area, verb, key, value) => { let s; try { s = window[area]; } catch (e) { return {error: String(e.message)}; }"
      " if (!s) return {error: 'this page has no ' + area};"
      " if (verb === 'get') return {value: s.getItem(key)};"
      " if (verb === 'set') { s.setItem(key, value); return {}; }"
      " if (verb === 'clear') { const n = s.length; s.clear(); return {cleared: n}; }"
      " const items = []; for (let i = 0; i < s.length; i++) { const k = s.key(i); items.push({name: k, value: "
      "s.getItem(k)}); } return {origin: location.origin, items}; }",
      callDeadline(), args);
  if (!r) return wrap("storage failed", r.error());
  const auto* o = r->if_object();
  if (!o) return fail("storage failed: no answer from the page");
  if (auto* e = o->if_contains("error")) return fail("storage: " + defaultText(*e));
  if (verb == "get") {
    const auto& v = o->at("value");
    // getItem gives null only for a missing key. An item that holds an empty string passes and
    // prints an empty line.
    if (v.is_null()) return fail(fmt::format("storage: no item {} in {}", quote(words[1]), area));
    report(opts, std::string(v.as_string()) + "\n", {{"key", words[1]}, {"value", v}});
  } else if (verb == "set") {
    report(opts, fmt::format("set {} in {}\n", quote(words[1]), area), {{"key", words[1]}});
  } else if (verb == "clear") {
    int64_t n = o->at("cleared").to_number<int64_t>();
    report(opts, fmt::format("cleared {} item{} of {}\n", n, n == 1 ? "" : "s", area), {{"cleared", n}});
  } else {
    // Without --values an item holding "abc" under the name k is listed as "k (3 characters)", and
    // its JSON entry has just the name.
    bool values = seen[1];
    std::string text;
    json::array shown;
    for (const auto& item : o->at("items").as_array()) {
      json::object i = item.as_object();
      std::string value = stringField(i, "value");
      text += values ? fmt::format("{}={}\n", stringField(i, "name"), value)
                     : fmt::format("{} ({} characters)\n", stringField(i, "name"), characters(value));
      json::object entry{{"name", stringField(i, "name")}};
      if (values) entry["value"] = value;
      shown.push_back(std::move(entry));
    }
    if (shown.empty()) text = fmt::format("no items in {} of {}\n", area, stringField(*o, "origin"));
    report(opts, text, {{"origin", stringField(*o, "origin")}, {"items", std::move(shown)}});
  }
  return {};
}

// For load, the file is read before the browser is reached, so an unreadable file ends the command
// before anything in the context changes.
Result<void> cmdState(cliOptions& opts, const Words& words) {
  if (words.size() != 2 || (words[0] != "save" && words[0] != "load")) return failUsage(std::string(stateUsage));
  std::string path = inFolder(opts.fileDir, words[1]);
  if (words[0] == "load") {
    auto state = readStateFile(path);
    if (!state) return wrap("state load", state.error());
    auto tab = connectContext(opts);
    if (!tab) return std::unexpected(tab.error());
    // Gets a deadline of its own in place of the one for a single call, as it covers the cookies
    // and the storage of every origin in the file.
    if (auto r = loadState(tab->c.browser, tab->context, *state, after(loadTimeout)); !r) return r;
    report(opts,
           fmt::format("loaded {} cookie{} and the storage of {} origin{} from {}\n", state->cookies.size(),
                       state->cookies.size() == 1 ? "" : "s", state->origins.size(),
                       state->origins.size() == 1 ? "" : "s", path),
           {{"cookies", state->cookies.size()}, {"origins", state->origins.size()}, {"path", path}});
    return {};
  }
  auto tab = connectContext(opts);
  if (!tab) return std::unexpected(tab.error());
  auto& c = tab->c;
  const std::string& context = tab->context;
  auto cookies = contextCookies(c.browser, context, callDeadline());
  if (!cookies) return std::unexpected(cookies.error());
  auto storage = pageOriginStorage(*c.page, callDeadline());
  if (!storage) return std::unexpected(storage.error());
  json::array origins;
  // Only the origin of the page in use is asked, so a saved file holds one origin at most, or an
  // empty list when there is no storage to take. The cookies are those of the whole context.
  if (*storage) origins.push_back(std::move(**storage));
  // Counted before the moves below, which leave the two arrays without their contents.
  size_t cookieCount = cookies->size(), originCount = origins.size();
  json::object state{{"cookies", std::move(*cookies)}, {"origins", std::move(origins)}};
  // It holds what signs the browser in: readable by its owner only.
  if (auto r = replaceFileSafely(path, json::serialize(state) + "\n", 0600); !r)
    return wrap("state save: cannot write " + path, r.error());
  report(opts,
         fmt::format("saved {} cookie{} and the storage of {} origin{} to {}\n", cookieCount,
                     cookieCount == 1 ? "" : "s", originCount, originCount == 1 ? "" : "s", path),
         {{"cookies", cookieCount}, {"origins", originCount}, {"path", path}});
  return {};
}
