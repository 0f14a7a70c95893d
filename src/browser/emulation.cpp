/*
 * Turns the words of the emulate command into a JSON object of settings, describes such an object
 * in words, and lays it on a page through DevTools commands. The object links these steps:
 * emulateWords checks values and writes keys, while describeEmulation and applyEmulation look the
 * keys up by the same names, so a renamed key must change in each. For an absent setting
 * applyEmulation sends a command that takes it back, so applying an object replaces what an
 * earlier one laid. The offline and throttle keys are read here, but emulateWords does not set
 * them.
 */
#include "browser/emulation.h"

#include <algorithm>
#include <array>
#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/text.h"

namespace json = boost::json;

namespace {

// Width and height are CSS pixels: 412 at scale 2.625 makes about 1081 device pixels across. The
// array size must equal the number of entries, as a larger one would leave a blank device at the
// end that devices() hands out and the error text lists.
constexpr std::array<deviceProfile, 8> deviceTable = {{
    {"Pixel 7", 412, 915, 2.625, true, true,
     "Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile "
     "Safari/537.36"},
    {"Pixel 5", 393, 851, 2.75, true, true,
     "Mozilla/5.0 (Linux; Android 11; Pixel 5) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile "
     "Safari/537.36"},
    {"Galaxy S20", 360, 800, 3, true, true,
     "Mozilla/5.0 (Linux; Android 13; SM-G981B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile "
     "Safari/537.36"},
    {"iPhone 15", 393, 852, 3, true, true,
     "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.0 Mobile/15E148 Safari/604.1"},
    {"iPhone SE", 375, 667, 2, true, true,
     "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/16.0 Mobile/15E148 Safari/604.1"},
    {"iPad Mini", 768, 1024, 2, true, true,
     "Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 "
     "Mobile/15E148 Safari/604.1"},
    {"Laptop", 1366, 768, 1, false, false, ""},
    {"Desktop", 1920, 1080, 1, false, false, ""},
}};

// The names that permissions grant takes, as the Permissions API names
// them (navigator.permissions.query).
constexpr std::string_view permissionTable[] = {
    "geolocation", "notifications",      "clipboard-read", "clipboard-write", "camera",
    "microphone",  "midi",               "background-sync", "persistent-storage", "idle-detection",
    "local-fonts",
};

// Gives the fewest digits that read back as the same double, so 0.1 stays 0.1.
std::string shortest(double v) { return fmt::format("{}", v); }

// "412x915".
std::optional<std::pair<int64_t, int64_t>> viewportSize(std::string_view text) {
  // Splits at the first x and takes sides from 1 to 10000: 412x915 gives the pair 412 and 915,
  // while 0x915 or a text without an x gives nothing.
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = parseInt(text.substr(0, x));
  auto h = parseInt(text.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > 10000 || *h > 10000) return std::nullopt;
  return std::pair{*w, *h};
}

}  // namespace

std::span<const deviceProfile> devices() { return deviceTable; }

// Ignores case but needs the whole name: "pixel 7" finds the Pixel 7, "pixel" finds nothing.
std::optional<deviceProfile> findDevice(std::string_view name) {
  for (const auto& d : deviceTable)
    if (lowerText(d.name) == lowerText(name)) return d;
  return std::nullopt;
}

// The words change s in order, so a later one wins: --device "Pixel 7" --scale 1 keeps 412x915 and
// replaces 2.625 by 1. The object is returned only when all words passed; at the first bad one the
// caller gets an error and no settings.
Result<json::object> emulateWords(const Words& words, json::object s) {
  // Moves the caller's index onto the value, so that the loop does not read it as an option: for
  // --scale 2 at the start, i goes from 0 to 1 and the loop continues at 2. The next word is taken
  // whatever it looks like, even one that starts with dashes.
  auto value = [&](size_t& i) -> Result<std::string> {
    if (i + 1 >= words.size()) return fail(fmt::format("emulate: {} needs a value", words[i]));
    return words[++i];
  };
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w == "--reset") {
      // Clears the settings passed in and those of the words before it; options after it start
      // from an empty object. So --touch --reset leaves nothing, and --reset --touch leaves touch
      // alone.
      s.clear();
    } else if (w == "--mobile") {
      s["mobile"] = true;
    } else if (w == "--touch") {
      s["touch"] = true;
    } else if (w == "--reduced-motion") {
      s["reducedMotion"] = true;
    } else if (w == "--device" || w == "--viewport" || w == "--scale" || w == "--locale" || w == "--timezone" ||
               w == "--geolocation" || w == "--color-scheme" || w == "--user-agent") {
      auto v = value(i);
      if (!v) return std::unexpected(v.error());
      if (w == "--device") {
        auto d = findDevice(*v);
        if (!d) {
          std::string names;
          for (const auto& known : deviceTable) names += fmt::format("{}{}", names.empty() ? "" : ", ", known.name);
          return fail(fmt::format("emulate: no device called {}; known: {}", quote(*v), names));
        }
        s["width"] = d->width;
        s["height"] = d->height;
        s["scale"] = d->scale;
        s["mobile"] = d->mobile;
        s["touch"] = d->touch;
        if (!d->userAgent.empty()) s["userAgent"] = d->userAgent;
        // The name only serves describeEmulation; applyEmulation works from the separate values.
        s["device"] = d->name;
      } else if (w == "--viewport") {
        auto wh = viewportSize(*v);
        if (!wh) return fail(fmt::format("emulate: --viewport takes WIDTHxHEIGHT (such as 412x915), not {}", quote(*v)));
        s["width"] = wh->first;
        s["height"] = wh->second;
      } else if (w == "--scale") {
        auto f = parseDecimal(*v);
        // Zero must stay out, because applyEmulation sends 0 to say that no scale is set. Ten
        // itself is allowed.
        if (!f || *f <= 0 || *f > 10) return fail(fmt::format("emulate: --scale takes a number above 0 (such as 2), not {}", quote(*v)));
        s["scale"] = *f;
      } else if (w == "--locale") {
        // Checks the characters only, not that the language exists. A comma fails, so this is one
        // tag and not a list.
        if (v->empty() || v->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
                              std::string::npos)
          return fail(fmt::format("emulate: --locale takes a language tag (such as fr-FR), not {}", quote(*v)));
        s["locale"] = *v;
      } else if (w == "--timezone") {
        // Taken as it is; a zone that the browser refuses comes back as a failed command from
        // applyEmulation.
        s["timezone"] = *v;
      } else if (w == "--geolocation") {
        // LAT,LONG[,ACCURACY]
        std::vector<double> parts;
        size_t start = 0;
        // For 48.8584,2.2945 the first comma is at 7, so the first part is 48.8584 and start
        // becomes 8; no comma follows, so 2.2945 is the last part and the loop ends.
        while (true) {
          size_t comma = v->find(',', start);
          auto part = parseDecimal(std::string_view(*v).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (!part) break;
          parts.push_back(*part);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        // The comma count catches a part that ended the loop early: 1,2,x yields two parts but has
        // two commas where one is expected. The size is tested first, so that parts[0] and
        // parts[1] exist when they are read.
        bool good = (parts.size() == 2 || parts.size() == 3) &&
                    std::count(v->begin(), v->end(), ',') == static_cast<long>(parts.size() - 1) &&
                    parts[0] >= -90 && parts[0] <= 90 && parts[1] >= -180 && parts[1] <= 180 &&
                    (parts.size() == 2 || parts[2] >= 0);
        if (!good)
          return fail(fmt::format("emulate: --geolocation takes LATITUDE,LONGITUDE[,ACCURACY] (such as "
                                  "48.8584,2.2945), not {}", quote(*v)));
        s["latitude"] = parts[0];
        s["longitude"] = parts[1];
        // Without a third part the accuracy is 10 meters, the same fallback that applyEmulation
        // uses.
        s["accuracy"] = parts.size() == 3 ? parts[2] : 10.0;
      } else if (w == "--color-scheme") {
        if (*v != "dark" && *v != "light")
          return fail(fmt::format("emulate: --color-scheme takes dark or light, not {}", quote(*v)));
        s["colorScheme"] = *v;
      } else {
        // Only --user-agent gets here, as the one option of the outer condition not tested above.
        // A new option with a value needs a branch of its own, or its value would end up as the
        // user agent.
        s["userAgent"] = *v;
      }
    } else {
      return fail(fmt::format("emulate: unknown option {}", w));
    }
  }
  return s;
}

// The order of the parts is fixed here and does not follow the order of the options. Switches such
// as mobile are listed only when true, the others whenever their key is present.
std::string describeEmulation(const json::object& s) {
  std::vector<std::string> parts;
  if (auto* d = s.if_contains("device")) parts.push_back("device " + defaultText(*d));
  // One key stands for the group: emulateWords sets width together with height, and latitude
  // together with longitude and accuracy.
  if (s.contains("width"))
    parts.push_back(fmt::format("viewport {}x{}", shortest(numberField(s, "width")), shortest(numberField(s, "height"))));
  if (s.contains("scale")) parts.push_back("scale " + shortest(numberField(s, "scale")));
  if (boolField(s, "mobile")) parts.push_back("mobile");
  if (boolField(s, "touch")) parts.push_back("touch");
  if (s.contains("locale")) parts.push_back("locale " + stringField(s, "locale"));
  if (s.contains("timezone")) parts.push_back("timezone " + stringField(s, "timezone"));
  if (s.contains("latitude"))
    parts.push_back(fmt::format("geolocation {},{} (accuracy {} m)", shortest(numberField(s, "latitude")),
                                shortest(numberField(s, "longitude")), shortest(numberField(s, "accuracy"))));
  if (s.contains("colorScheme")) parts.push_back("color scheme " + stringField(s, "colorScheme"));
  if (boolField(s, "reducedMotion")) parts.push_back("reduced motion");
  if (boolField(s, "offline")) parts.push_back("offline");
  if (s.contains("throttle")) parts.push_back("network " + stringField(s, "throttle"));
  if (s.contains("userAgent")) parts.push_back("user agent " + quote(stringField(s, "userAgent")));
  if (parts.empty()) return "nothing";
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

bool knownPermission(std::string_view name) {
  // The comparison is exact, case included.
  return std::ranges::find(permissionTable, name) != std::end(permissionTable);
}

std::string permissionNames() {
  std::string out;
  for (auto p : permissionTable) out += fmt::format("{}{}", out.empty() ? "" : " ", p);
  return out;
}

// Commands are not undone when one fails: the first failed reply is returned, while the others
// have been sent already and may have taken effect.
Result<void> applyEmulation(devtools::Connection& conn, const std::string& sessionId, const std::string& context,
                            const json::object& s, const std::vector<std::string>& permissions, Deadline deadline) {
  // Everything is sent at once and the answers read after: each takes back
  // or lays one setting, in order.
  std::vector<std::pair<std::string, int64_t>> sent;
  // With onPage false the session is left empty, which addresses the browser itself. The
  // permission commands need that, since they act on a browser context and not on a page.
  auto send = [&](std::string_view method, json::object params, bool onPage = true) {
    auto id = conn.send(method, std::move(params), onPage ? std::string_view(sessionId) : std::string_view());
    if (id) sent.emplace_back(std::string(method), *id);
    return id.has_value();
  };
  // Size, scale and mobile share one command, so any of them sends them all. A --viewport alone
  // goes out with a scale factor of 0, which the protocol takes as no override.
  if (s.contains("width") || s.contains("scale") || boolField(s, "mobile")) {
    send("Emulation.setDeviceMetricsOverride", {{"width", static_cast<int64_t>(numberField(s, "width"))},
                                                 {"height", static_cast<int64_t>(numberField(s, "height"))},
                                                 {"deviceScaleFactor", numberField(s, "scale", 0)},
                                                 {"mobile", boolField(s, "mobile")}});
  } else {
    send("Emulation.clearDeviceMetricsOverride", {});
  }
  send("Emulation.setTouchEmulationEnabled", boolField(s, "touch") ? json::object{{"enabled", true}, {"maxTouchPoints", 5}}
                                                              : json::object{{"enabled", false}});
  json::object agent{{"userAgent", stringField(s, "userAgent")}};
  // The locale is used twice: here for the languages the browser reports to sites, and in
  // setLocaleOverride below for how it formats dates and numbers.
  if (s.contains("locale")) agent["acceptLanguage"] = stringField(s, "locale");
  if (s.contains("userAgent") || s.contains("locale")) {
    // A locale alone keeps the browser's own user agent.
    if (!s.contains("userAgent")) {
      // The one call that waits for its answer in the middle of the sending, because the override
      // below needs the text.
      auto version = conn.call("Browser.getVersion", {}, {}, deadline);
      if (!version) return wrap("cannot read the browser's user agent", version.error());
      agent["userAgent"] = stringField(*version, "userAgent");
    }
    send("Emulation.setUserAgentOverride", agent);
  } else {
    send("Emulation.setUserAgentOverride", {{"userAgent", ""}});
  }
  send("Emulation.setLocaleOverride",
       s.contains("locale") ? json::object{{"locale", stringField(s, "locale")}} : json::object{});
  send("Emulation.setTimezoneOverride", {{"timezoneId", stringField(s, "timezone")}});
  if (s.contains("latitude"))
    send("Emulation.setGeolocationOverride", {{"latitude", numberField(s, "latitude")},
                                              {"longitude", numberField(s, "longitude")},
                                              {"accuracy", numberField(s, "accuracy", 10)}});
  else
    send("Emulation.clearGeolocationOverride", {});
  // Both features go in one command, because each setEmulatedMedia replaces the features set
  // before. An empty list takes them back.
  json::array features;
  if (s.contains("colorScheme"))
    features.push_back(json::object{{"name", "prefers-color-scheme"}, {"value", stringField(s, "colorScheme")}});
  if (boolField(s, "reducedMotion"))
    features.push_back(json::object{{"name", "prefers-reduced-motion"}, {"value", "reduce"}});
  send("Emulation.setEmulatedMedia", {{"features", std::move(features)}});
  // The network as a slow mobile connection, or none (speeds in bytes per
  // second, as the browser's own presets have them; -1: no limit).
  std::string throttle = stringField(s, "throttle");
  // slow-3g gives 2000 ms and 50000 bytes per second (400 kbit/s) both ways; fast-3g gives 562.5
  // ms, 180000 down and 84375 up. Another name adds no delay and no limit.
  double latency = throttle == "slow-3g" ? 2000 : throttle == "fast-3g" ? 562.5 : 0;
  double down = throttle == "slow-3g" ? 50000 : throttle == "fast-3g" ? 180000 : -1;
  double up = throttle == "slow-3g" ? 50000 : throttle == "fast-3g" ? 84375 : -1;
  // The conditions hold only where the session has the network domain on.
  if (boolField(s, "offline") || !throttle.empty()) send("Network.enable", {});
  // Sent even with nothing to limit, so that conditions from an earlier call are lifted.
  send("Network.emulateNetworkConditions", {{"offline", boolField(s, "offline")},
                                            {"latency", latency},
                                            {"downloadThroughput", down},
                                            {"uploadThroughput", up}});
  // A place to be read asks for the permission too.
  std::vector<std::string> granted = permissions;
  if (s.contains("latitude") && std::ranges::find(granted, "geolocation") == granted.end())
    granted.push_back("geolocation");
  // One by one: granting a list would deny every permission left out of it.
  send("Browser.resetPermissions", {{"browserContextId", context}}, false);
  // These must follow the reset, which would otherwise take them back. A name outside
  // permissionTable is passed over without an error.
  for (const auto& p : granted)
    if (knownPermission(p))
      send("Browser.setPermission",
           {{"permission", json::object{{"name", p}}}, {"setting", "granted"}, {"browserContextId", context}}, false);
  // Replies are read in the order of sending, all against the same deadline, and the error names
  // the command that failed.
  for (const auto& [method, id] : sent)
    if (auto r = conn.reply(id, deadline); !r) return wrap(fmt::format("{} failed", method), r.error());
  return {};
}
