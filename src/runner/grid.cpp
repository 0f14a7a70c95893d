#include "runner/grid.h"
#include "base/limits.h"

#include <algorithm>
#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/json_text.h"
#include "base/text.h"
#include "devtools/client.h"

namespace json = boost::json;

namespace {


// into with what from adds: objects merged key by key, arrays joined, any
// other value replaced.
void mergeInto(json::object& into, const json::object& from) {
  for (const auto& [key, value] : from) {
    auto* have = into.if_contains(key);
    if (have && have->is_object() && value.is_object()) {
      mergeInto(have->as_object(), value.as_object());
    } else if (have && have->is_array() && value.is_array()) {
      for (const auto& v : value.as_array()) have->as_array().push_back(v);
    } else {
      into[key] = value;
    }
  }
}

// The first line of a grid's message (its later lines are build and
// system details).
std::string firstLineOf(std::string_view text) { return trimSpace(firstLine(text)); }

// What a WebDriver error answer says: "error: message", or the body itself.
std::string webDriverError(const devtools::httpAnswer& a) {
  boost::system::error_code ec;
  json::value v = json::parse(a.body, ec);
  const json::object* value = nullptr;
  if (!ec && v.is_object())
    if (auto* x = v.as_object().if_contains("value"); x && x->is_object()) value = &x->as_object();
  if (value) {
    std::string error = stringField(*value, "error");
    std::string message = firstLineOf(stringField(*value, "message"));
    if (!error.empty() && !message.empty()) return fmt::format("{}: {}", error, message);
    if (!error.empty() || !message.empty()) return error + message;
  }
  if (a.status == 401)
    return "HTTP 401 Unauthorized (the grid's user and password go before its host: http://USER:PASSWORD@HOST)";
  std::string body = firstLineOf(a.body);
  if (body.size() > 200) body = body.substr(0, 200) + "...";
  return fmt::format("HTTP {}{}{}", a.status, body.empty() ? "" : ": ", body);
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What an address may hold without quoting in a shell: letters, digits and
// the characters that shape an address (no spaces, quotes, "$", "&", ";"...).
bool plainAddressCharacter(char c) {
  return isAsciiAlnum(c) || std::string_view("-._~:/?#[]@%=").find(c) != std::string_view::npos;
}

// A grid that asks for credentials asks for them on its sessions' DevTools
// addresses too: they are given to an address on the grid's own host and
// port, never to another.
std::string withCredentialsOf(const gridEndpoint& grid, const std::string& cdp, const httpAddress& at) {
  if (grid.at.credentials.empty() || !at.credentials.empty() || at.host != grid.at.host || at.port != grid.at.port)
    return cdp;
  size_t hostStart = cdp.find("://") + 3;
  return fmt::format("{}{}{}", cdp.substr(0, hostStart), writtenCredentials(grid.url), cdp.substr(hostStart));
}

}  // namespace

Result<gridEndpoint> gridEndpointFor(const std::string& url, bool headless, std::string_view extra) {
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return fail(fmt::format("--grid needs an http:// or https:// address: {}", shownAddress(url)));
  auto at = parseHttpAddress(url);
  if (!at) return std::unexpected(at.error());
  gridEndpoint g{url, *at, {}};
  auto q = g.at.path.find('?');
  if (q != std::string::npos) g.at.path.erase(q);
  while (!g.at.path.empty() && g.at.path.back() == '/') g.at.path.pop_back();
  json::array args;
  if (headless) args.push_back("--headless=new");
  g.capabilities = {{"browserName", "chrome"}, {"goog:chromeOptions", json::object{{"args", std::move(args)}}}};
  if (!extra.empty()) {
    boost::system::error_code ec;
    json::value v = json::parse(extra, ec);
    if (ec) return fail(fmt::format("invalid VORN_GRID_CAPABILITIES: {}", ec.message()));
    if (!v.is_object()) return fail("invalid VORN_GRID_CAPABILITIES: not a JSON object");
    mergeInto(g.capabilities, v.as_object());
  }
  return g;
}

Result<gridSession> newGridSession(const gridEndpoint& grid, Deadline deadline) {
  auto refused = [&](const std::string& why) {
    return fail(fmt::format("the grid at {} gave no session: {}", shownAddress(grid.url), why),
                ErrorKind::environment);
  };
  // A grid holds a session request while its slots are busy, for minutes:
  // its answer to that cannot be asked for soon. Whether it answers at all
  // can: its status, within a short limit, whatever the status says.
  auto status = devtools::httpRequest("GET", grid.at, grid.at.path + "/status", "",
                                      deadline.min(after(gridAnswerLimit)));
  if (!status && status.error().kind == ErrorKind::deadline)
    return refused(fmt::format("it did not answer within {}s", gridAnswerLimit.count()));
  if (!status) return refused(status.error().text);
  json::object body{{"capabilities", json::object{{"alwaysMatch", grid.capabilities},
                                                  {"firstMatch", json::array{json::object{}}}}}};
  auto a = devtools::httpRequest("POST", grid.at, grid.at.path + "/session", json::serialize(body), deadline);
  if (!a) {
    if (a.error().kind == ErrorKind::deadline) return refused("none was free in time");
    return refused(a.error().text);
  }
  if (a->status != 200) return refused(webDriverError(*a));
  boost::system::error_code ec;
  json::value v = json::parse(a->body, ec);
  const json::object* value = nullptr;
  if (!ec && v.is_object())
    if (auto* x = v.as_object().if_contains("value"); x && x->is_object()) value = &x->as_object();
  if (!value) return refused("its answer is not a WebDriver session");
  gridSession s;
  s.id = stringField(*value, "sessionId");
  if (auto* caps = value->if_contains("capabilities"); caps && caps->is_object())
    s.cdp = stringField(caps->as_object(), "se:cdp");
  if (s.id.empty()) return refused("its answer names no session");
  // Both go into requests, the guard's list and a test's shell lines
  // (${VORN_CDP}): what the grid says must be a plain name and a plain
  // address, nothing a shell or an HTTP request would read otherwise.
  if (!std::ranges::all_of(s.id, [](char c) { return isAsciiAlnum(c) || c == '-' || c == '_' || c == '.'; }))
    return refused("its answer names a session that is not a plain name");
  if (s.cdp.empty()) {
    (void)endGridSession(grid, s.id, deadline);
    return refused("the session has no DevTools address (se:cdp): vorn drives Chrome or Chromium sessions");
  }
  auto at = parseWebSocketAddress(s.cdp);
  if (!at || !std::ranges::all_of(s.cdp, plainAddressCharacter)) {
    (void)endGridSession(grid, s.id, deadline);
    return refused("the session's DevTools address (se:cdp) is not a plain ws:// or wss:// address");
  }
  s.cdp = withCredentialsOf(grid, s.cdp, *at);
  return s;
}

Result<void> endGridSession(const gridEndpoint& grid, const std::string& id, Deadline deadline) {
  auto a = devtools::httpRequest("DELETE", grid.at, grid.at.path + "/session/" + id, "", deadline);
  if (!a) return fail(fmt::format("cannot end the grid session {}: {}", id, a.error().text));
  if (a->status != 200) return fail(fmt::format("cannot end the grid session {}: {}", id, webDriverError(*a)));
  return {};
}

std::string guardedSession(const gridEndpoint& grid, const std::string& id) {
  return fmt::format("{}://{}{}:{}{}/session/{}", grid.at.tls ? "https" : "http", writtenCredentials(grid.url),
                     addressHost(grid.at.host), grid.at.port, grid.at.path, id);
}

void endGuardedSession(const std::string& what) {
  auto session = parseHttpAddress(what);
  if (!session) return;
  (void)devtools::httpRequest("DELETE", *session, session->path, "", after(gridAnswerLimit));
}

std::optional<gridSessionAddress> gridSessionOf(const std::string& cdp) {
  constexpr std::string_view suffix = "/se/cdp";
  bool tls = cdp.starts_with("wss://");
  if (!tls && !cdp.starts_with("ws://")) return std::nullopt;
  if (!cdp.ends_with(suffix)) return std::nullopt;
  auto at = cdp.rfind("/session/");
  if (at == std::string::npos) return std::nullopt;
  size_t idStart = at + std::string_view("/session/").size();
  std::string id = cdp.substr(idStart, cdp.size() - suffix.size() - idStart);
  if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
  std::string base = (tls ? "https://" : "http://") + cdp.substr(tls ? 6 : 5, at - (tls ? 6 : 5));
  auto grid = gridEndpointFor(base, false, "");
  if (!grid) return std::nullopt;
  return gridSessionAddress{std::move(*grid), std::move(id)};
}
