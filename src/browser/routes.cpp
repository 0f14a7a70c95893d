/*
 * Turns the words of a route command into a JSON record and works with lists of such records.
 * routeWords checks the words and fills the record; describeRoute, routeFor and fetchPatterns read
 * its fields back, so field names and value types must agree on both sides. fetchPatterns makes
 * patterns that let through at least what the globs match, and routeFor then decides exactly, with
 * globMatches and the count of answers given. No state is kept here: the caller passes the routes
 * and their counts, paired by index.
 */
#include "browser/routes.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "base/base64.h"
#include "base/files.h"
#include "base/json_text.h"
#include "base/text.h"

namespace json = boost::json;

namespace {

// The browser's reasons for a failed request, as route --abort takes them.
constexpr std::string_view abortReasons[] = {
    "Failed",           "Aborted",          "TimedOut",          "AccessDenied",      "ConnectionClosed",
    "ConnectionReset",  "ConnectionRefused", "ConnectionAborted", "ConnectionFailed",  "NameNotResolved",
    "InternetDisconnected", "AddressUnreachable", "BlockedByClient", "BlockedByResponse",
};

// The ends are compared with the path in lower case, so DATA.JSON is application/json. A path with
// none of these ends gets the type for plain bytes.
std::string typeOfFile(std::string_view path) {
  struct byEnd {
    std::string_view end, type;
  };
  constexpr byEnd types[] = {{".json", "application/json"}, {".html", "text/html"}, {".htm", "text/html"},
                             {".txt", "text/plain"},        {".js", "text/javascript"}, {".css", "text/css"},
                             {".png", "image/png"},         {".jpg", "image/jpeg"}, {".svg", "image/svg+xml"}};
  for (const auto& t : types)
    if (lowerText(path).ends_with(t.end)) return std::string(t.type);
  return "application/octet-stream";
}

int64_t intField(const json::object& o, std::string_view key) { return static_cast<int64_t>(numberField(o, key)); }

}  // namespace

bool globMatches(std::string_view pattern, std::string_view url) {
  // The furthest each pattern position can reach in url, by dynamic
  // programming over (pattern position, url position).
  std::vector<char> can(url.size() + 1, 0), next(url.size() + 1, 0);
  can[0] = 1;
  for (size_t p = 0; p < pattern.size();) {
    bool any = pattern.substr(p).starts_with("**");
    std::fill(next.begin(), next.end(), 0);
    if (any || pattern[p] == '*') {
      // Zero or more characters ("*" stops at a slash).
      for (size_t u = 0; u <= url.size(); u++) {
        if (!can[u]) continue;
        next[u] = 1;
        for (size_t v = u; v < url.size() && (any || url[v] != '/'); v++) next[v + 1] = 1;
      }
      p += any ? 2 : 1;
    } else {
      for (size_t u = 0; u < url.size(); u++)
        if (can[u] && (pattern[p] == '?' ? url[u] != '/' : pattern[p] == url[u])) next[u + 1] = 1;
      p += 1;
    }
    std::swap(can, next);
  }
  return can[url.size()] != 0;
}

Result<json::object> routeWords(const std::string& pattern, const Words& words, const std::string& fileDir) {
  if (pattern.empty()) return fail("route: the pattern is empty");
  json::object route{{"pattern", pattern}, {"status", 200}, {"delay", 0}, {"times", 0}};
  std::string body, type = "text/plain";
  bool bodyGiven = false;
  json::array headers;
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    bool last = i + 1 >= words.size();
    if (w == "--abort") {
      std::string reason = "Failed";
      // The reason is optional: a next word that starts with "--" is left for the next turn, so
      // "--abort --times 2" keeps Failed and still reads --times.
      if (!last && !words[i + 1].starts_with("--")) {
        auto found = std::ranges::find_if(abortReasons, [&](std::string_view r) {
          return lowerText(r) == lowerText(words[i + 1]);
        });
        if (found == std::end(abortReasons)) {
          std::string known;
          for (auto r : abortReasons) known += fmt::format("{}{}", known.empty() ? "" : " ", r);
          return fail(fmt::format("route: --abort takes one of {}, not {}", known, quote(words[i + 1])));
        }
        // The table's spelling is stored, not the user's: "timedout" becomes TimedOut.
        reason = *found;
        i++;
      }
      route["abort"] = reason;
      continue;
    }
    if (last) return fail(fmt::format("route: {} needs a value", w));
    // The value is taken whatever it looks like, so "--body --x" gives the body "--x".
    const std::string& v = words[++i];
    if (w == "--status") {
      auto n = parseInt(v);
      if (!n || *n < 100 || *n > 599) return fail(fmt::format("route: --status takes 100 to 599, not {}", quote(v)));
      route["status"] = *n;
    } else if (w == "--body" || w == "--json" || w == "--file") {
      // A flag rather than a test of body, because an empty --body counts as given too.
      if (bodyGiven) return fail("route: one of --body, --json and --file");
      bodyGiven = true;
      if (w == "--file") {
        std::string path = inFolder(fileDir, v);
        auto data = readOwnFile(path, 64 << 20);
        if (!data) return fail(fmt::format("route: cannot read {} (a file of your own is needed)", path));
        body = std::move(*data);
        type = typeOfFile(path);
      } else {
        body = v;
        if (w == "--json") type = "application/json";
      }
    } else if (w == "--header") {
      // The first colon divides the word, so a value may hold more of them: "X-Time: 10:30" gives
      // 10:30.
      auto colon = v.find(':');
      if (colon == std::string::npos || colon == 0)
        return fail(fmt::format("route: --header takes \"Name: value\", not {}", quote(v)));
      std::string name = trimSpace(std::string_view(v).substr(0, colon)), value = trimSpace(std::string_view(v).substr(colon + 1));
      headers.push_back(json::array{json::value(name), json::value(value)});
    } else if (w == "--delay") {
      auto d = parseDuration(v);
      if (!d || d->count() < 0) return fail(fmt::format("route: --delay takes a time such as 500ms or 2s, not {}", quote(v)));
      route["delay"] = std::chrono::duration_cast<std::chrono::milliseconds>(*d).count();
    } else if (w == "--times") {
      auto n = parseInt(v);
      // 0 is refused because in the record it stands for no end.
      if (!n || *n < 1) return fail(fmt::format("route: --times takes a number from 1, not {}", quote(v)));
      route["times"] = *n;
    } else {
      return fail(fmt::format("route: unknown option {}", w));
    }
  }
  bool typed = std::ranges::any_of(headers, [](const json::value& h) {
    return lowerText(std::string_view(h.as_array()[0].as_string())) == "content-type";
  });
  if (!typed) headers.push_back(json::array{json::value("Content-Type"), json::value(type)});
  route["headers"] = std::move(headers);
  route["body"] = encodeBase64(body);
  // The size before encoding: 27 bytes become 36 characters of base64, and describeRoute should
  // report 27.
  route["length"] = body.size();
  return route;
}

std::string describeRoute(const json::object& route, int64_t answered) {
  std::string what;
  // Asked first, because routeWords fills in status, headers and body for a failing route too.
  if (route.contains("abort")) {
    what = "fails (" + stringField(route, "abort") + ")";
  } else {
    std::string type;
    for (const auto& h : route.at("headers").as_array())
      if (lowerText(std::string_view(h.as_array()[0].as_string())) == "content-type") type = defaultText(h.as_array()[1]);
    int64_t length = intField(route, "length");
    what = fmt::format("{} {}, {} byte{}", intField(route, "status"), type, length, length == 1 ? "" : "s");
  }
  if (int64_t delay = intField(route, "delay"); delay > 0) what += fmt::format(", after {} ms", delay);
  int64_t times = intField(route, "times");
  std::string count = times > 0 ? fmt::format("{} of {} answers given", answered, times)
                                : fmt::format("{} answer{} given", answered, answered == 1 ? "" : "s");
  return fmt::format("{} -> {}, {}", stringField(route, "pattern"), what, count);
}

int routeFor(const json::array& routes, const std::vector<int64_t>& answered, std::string_view url) {
  // The index is signed so that the count down can end at -1, which an empty list starts from.
  for (int i = static_cast<int>(routes.size()) - 1; i >= 0; i--) {
    const auto& r = routes[static_cast<size_t>(i)].as_object();
    int64_t times = intField(r, "times");
    // A route beyond the end of answered has given nothing yet.
    int64_t given = static_cast<size_t>(i) < answered.size() ? answered[static_cast<size_t>(i)] : 0;
    // A used-up route is passed over, so an older one that matches can answer again.
    if (times > 0 && given >= times) continue;
    if (globMatches(stringField(r, "pattern"), url)) return i;
  }
  return -1;
}

json::array fetchPatterns(const json::array& routes) {
  json::array patterns;
  for (const auto& route : routes) {
    std::string glob = stringField(route.as_object(), "pattern"), loose;
    for (size_t i = 0; i < glob.size(); i++) {
      if (glob.compare(i, 2, "**") == 0) i++;
      loose += glob[i];
    }
    patterns.push_back(json::object{{"urlPattern", loose}});
  }
  return patterns;
}
