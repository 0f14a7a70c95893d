/*
 * Moves cookies and local storage between a browser context, a live page and a JSON state text.
 * Outward, contextCookies and pageOriginStorage turn what the browser reports into the file's
 * shape. Inward, readStateFile hands the text to parseState, and loadState passes the checked
 * result to setContextCookies and then, origin by origin, to putOriginStorage. That order matters,
 * since loadState takes the kinds of the stored values for granted and leaves the checking to
 * parseState. Browser calls share the caller's deadline, and their errors come back wrapped with
 * the step that failed.
 */
#include "browser/state.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <tuple>
#include <vector>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include "base/base64.h"
#include "base/files.h"
#include "base/json_text.h"
#include "base/limits.h"

namespace json = boost::json;

namespace {

// A cookie as the browser gives it, in the state file's shape.
json::object savedCookie(const json::object& c) {
  // An empty or absent sameSite is remembered here and written below as "Lax", so the saved cookie
  // has a value for that member in either case.
  std::string sameSite = stringField(c, "sameSite");
  // The session flag wins over any expires value, and a cookie with neither also gets -1. An
  // expiry of 1700000000.0 equals its integer cast and is saved as 1700000000, while 1700000000.5
  // does not and stays a double.
  double expires = boolField(c, "session") ? -1 : numberField(c, "expires", -1);
  // Whole seconds are written as such (-1, not -1.0).
  json::value when = expires == static_cast<double>(static_cast<int64_t>(expires))
                         ? json::value(static_cast<int64_t>(expires))
                         : json::value(expires);
  return {{"name", stringField(c, "name")},
          {"value", stringField(c, "value")},
          {"domain", stringField(c, "domain")},
          {"path", stringField(c, "path")},
          {"expires", when},
          {"httpOnly", boolField(c, "httpOnly")},
          {"secure", boolField(c, "secure")},
          {"sameSite", sameSite.empty() ? "Lax" : sameSite}};
}

// A cookie of the state file's shape, as the browser takes it.
json::object cookieParam(const json::object& c) {
  // Absent members do not fail here: a missing path becomes "/", and the other members get what
  // stringField and boolField give for a missing key. This matters because parseState insists on
  // only name, value and domain.
  json::object p{{"name", stringField(c, "name")},
                 {"value", stringField(c, "value")},
                 {"domain", stringField(c, "domain")},
                 {"path", stringField(c, "path").empty() ? "/" : stringField(c, "path")},
                 {"httpOnly", boolField(c, "httpOnly")},
                 {"secure", boolField(c, "secure")}};
  std::string sameSite = stringField(c, "sameSite");
  // Left out rather than sent empty, so the browser applies its own rule for a cookie that states
  // no sameSite.
  if (!sameSite.empty()) p["sameSite"] = sameSite;
  double expires = numberField(c, "expires", -1);
  // A negative expiry is how the file marks a session cookie. The browser expects such a cookie to
  // come without expires, so -1 is dropped here and a saved session cookie is a session cookie
  // again after loading.
  if (expires >= 0) p["expires"] = expires;
  return p;
}

// What the state file's shape asks of one member.
bool hasString(const json::object& o, std::string_view key) {
  // A missing key and a value of another kind both give false; an empty string passes.
  auto* v = o.if_contains(key);
  return v && v->is_string();
}

}  // namespace

// A reply without a "cookies" list gives an empty array, not an error; only a failed call is
// reported as one.
Result<json::array> contextCookies(BrowserHandle& browser, const std::string& context, Deadline deadline) {
  auto r = browser.conn->call("Storage.getCookies", {{"browserContextId", context}}, {}, deadline);
  if (!r) return wrap("cannot read the cookies", r.error());
  std::vector<json::object> cookies;
  if (auto* list = r->if_contains("cookies"); list && list->is_array())
    for (const auto& c : list->as_array())
      if (c.is_object()) cookies.push_back(savedCookie(c.as_object()));
  // In an order that does not change from one reading to the next.
  auto key = [](const json::object& c) {
    // Compares by domain, then path, then name. Two cookies of the same name on one domain are
    // thus ordered by their paths.
    return std::tuple(stringField(c, "domain"), stringField(c, "path"), stringField(c, "name"));
  };
  std::ranges::sort(cookies, [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return json::array(cookies.begin(), cookies.end());
}

Result<void> setContextCookies(BrowserHandle& browser, const std::string& context, const json::array& cookies,
                               Deadline deadline) {
  json::array params;
  for (const auto& c : cookies)
    if (c.is_object()) params.push_back(cookieParam(c.as_object()));
  // With nothing to set, the browser is not called and the result is success. Elements that are
  // not objects were passed over above, so a list of only those ends here too.
  if (params.empty()) return {};
  auto r = browser.conn->call("Storage.setCookies", {{"cookies", std::move(params)}, {"browserContextId", context}},
                              {}, deadline);
  if (!r) return wrap("cannot set the cookies", r.error());
  return {};
}

Result<void> clearContextCookies(BrowserHandle& browser, const std::string& context, Deadline deadline) {
  auto r = browser.conn->call("Storage.clearCookies", {{"browserContextId", context}}, {}, deadline);
  if (!r) return wrap("cannot clear the cookies", r.error());
  return {};
}

Result<std::optional<json::object>> pageOriginStorage(PageHandle& page, Deadline deadline) {
  // The script gives null in two cases: when touching localStorage throws, and when the origin is
  // opaque, which the browser spells as the string 'null'.
  auto r = page.evaluate(
      "() => { let storage; try { storage = localStorage; } catch (e) { return null; }"
      " const o = location.origin; if (!o || o === 'null') return null;"
      " const items = []; for (let i = 0; i < storage.length; i++) { const k = storage.key(i);"
      " items.push({name: k, value: storage.getItem(k)}); } return {origin: o, localStorage: items}; }",
      deadline);
  if (!r) return wrap("cannot read the page's storage", r.error());
  // The script's null is an ordinary answer and becomes an empty optional, so callers must tell
  // "no storage" apart from an error.
  if (!r->is_object()) return std::optional<json::object>();
  return std::optional<json::object>(r->as_object());
}

Result<void> putOriginStorage(BrowserHandle& browser, const std::string& context, const std::string& origin,
                              const json::array& items, Deadline deadline) {
  auto& conn = *browser.conn;
  auto made = conn.call("Target.createTarget",
                        {{"url", "about:blank"}, {"browserContextId", context}, {"background", true}}, {}, deadline);
  auto* id = made ? made->if_contains("targetId") : nullptr;
  // A failed call and a reply without a usable targetId end in the same message; the call's own
  // error text is not passed on.
  if (!id || !id->is_string()) return fail(fmt::format("cannot write the storage of {}: no tab to write it", origin));
  std::string target(id->as_string());
  // The steps run inside a lambda so that each early return still reaches the closeTarget call
  // below. Returning straight from the function here would leave the background tab open.
  auto result = [&]() -> Result<void> {
    auto attached = conn.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {}, deadline);
    if (!attached) return std::unexpected(attached.error());
    std::string session = stringField(*attached, "sessionId");
    // Every request of the tab is answered here: the site is not asked.
    if (auto r = conn.call("Fetch.enable", {{"patterns", json::array{json::object{{"urlPattern", "*"}}}}}, session,
                           deadline);
        !r)
      return std::unexpected(r.error());
    // Sent without waiting for the reply. The browser answers Page.navigate only once the response
    // has arrived, and that response is the one supplied below, so a blocking call would wait
    // until the deadline.
    auto navigating = conn.send("Page.navigate", {{"url", origin + "/"}}, session);
    if (!navigating) return std::unexpected(navigating.error());
    auto paused = conn.waitEvent("Fetch.requestPaused", session, {}, deadline);
    if (!paused) return std::unexpected(paused.error());
    auto answered = conn.call("Fetch.fulfillRequest",
                              {{"requestId", stringField(paused->params, "requestId")},
                               {"responseCode", 200},
                               {"responseHeaders", json::array{json::object{{"name", "Content-Type"},
                                                                            {"value", "text/html"}}}},
                               {"body", encodeBase64("<!doctype html><title></title>")}},
                              session, deadline);
    if (!answered) return std::unexpected(answered.error());
    if (auto r = conn.reply(*navigating, deadline); !r) return std::unexpected(r.error());
    // Serializing origin and items yields JavaScript literals, so quotes and backslashes in a
    // stored value stay data. The doubled braces are single ones after formatting. The origin test
    // keeps the items from being written while another document is still showing.
    std::string code = fmt::format(
        "(() => {{ if (location.origin !== {0}) return false; for (const i of {1}) localStorage.setItem(i.name, "
        "i.value); return true; }})()",
        json::serialize(json::value(origin)), json::serialize(items));
    // The empty page may still be on its way in: its origin says when it is.
    return poll(deadline, retryPause, [&]() -> Result<void> {
      auto r = conn.call("Runtime.evaluate", {{"expression", code}, {"returnByValue", true}}, session, deadline);
      if (!r) return std::unexpected(r.error());
      auto* res = r->if_contains("result");
      auto* value = res && res->is_object() ? res->as_object().if_contains("value") : nullptr;
      // Only a literal true counts as done. False, another value or no value at all is reported as
      // notFoundYet.
      if (value && value->is_bool() && value->as_bool()) return {};
      return fail("the page is not at the origin yet", ErrorKind::notFoundYet);
    });
  }();
  (void)conn.call("Target.closeTarget", {{"targetId", target}}, {}, deadline);
  if (!result) return wrap(fmt::format("cannot write the storage of {}", origin), result.error());
  return {};
}

// Nothing is returned until the whole text has passed, so one bad entry rejects the file. Both
// lists may be absent: "{}" is a valid, empty state.
Result<savedState> parseState(std::string_view text) {
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec) return fail("not a state file: " + ec.message());
  if (!v.is_object()) return fail("not a state file: it holds no JSON object");
  savedState s;
  const auto& o = v.as_object();
  if (auto* cookies = o.if_contains("cookies")) {
    if (!cookies->is_array()) return fail("not a state file: \"cookies\" is no list");
    for (const auto& c : cookies->as_array()) {
      if (!c.is_object() || !hasString(c.as_object(), "name") || !hasString(c.as_object(), "value") ||
          !hasString(c.as_object(), "domain"))
        return fail("not a state file: a cookie without its name, value or domain");
      s.cookies.push_back(c);
    }
  }
  if (auto* origins = o.if_contains("origins")) {
    if (!origins->is_array()) return fail("not a state file: \"origins\" is no list");
    for (const auto& entry : origins->as_array()) {
      auto* e = entry.if_object();
      if (!e || !hasString(*e, "origin")) return fail("not a state file: an origin without its address");
      std::string origin = stringField(*e, "origin");
      // putOriginStorage navigates to the origin, so other schemes are refused before any browser
      // call is made.
      if (!origin.starts_with("http://") && !origin.starts_with("https://"))
        return fail(fmt::format("not a state file: origin {} is no web address", json::serialize(json::value(origin))));
      auto* items = e->if_contains("localStorage");
      if (items && !items->is_array()) return fail("not a state file: \"localStorage\" is no list");
      if (items)
        for (const auto& i : items->as_array())
          if (!i.is_object() || !hasString(i.as_object(), "name") || !hasString(i.as_object(), "value"))
            return fail("not a state file: a storage item without its name or value");
      s.origins.push_back(entry);
    }
  }
  return s;
}

Result<void> loadState(BrowserHandle& browser, const std::string& context, const savedState& state,
                       Deadline deadline) {
  // Stops at the first failure and undoes nothing: cookies and origins already written stay in the
  // context. Nothing is cleared beforehand either.
  if (auto r = setContextCookies(browser, context, state.cookies, deadline); !r) return r;
  for (const auto& entry : state.origins) {
    const auto& e = entry.as_object();
    auto* items = e.if_contains("localStorage");
    // Skipping origins without items saves opening a tab for them.
    if (!items || items->as_array().empty()) continue;
    if (auto r = putOriginStorage(browser, context, stringField(e, "origin"), items->as_array(), deadline); !r)
      return r;
  }
  return {};
}

Result<savedState> readStateFile(const std::string& path) {
  auto text = readOwnFile(path, 64 << 20);
  if (!text) return fail(fmt::format("cannot read {} (a file of your own is needed)", path));
  auto state = parseState(*text);
  if (!state) return wrap(path, state.error());
  return state;
}
