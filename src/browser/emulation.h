// Device, place and time as a tab shows them to its pages, and what the
// pages are allowed: the settings of emulate and permissions, kept in a
// record of their own (see holder.h), and laid on a tab's session.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/words.h"
#include "devtools/client.h"

// A device of the table that emulate --device names.
struct deviceProfile {
  std::string_view name;
  int width = 0, height = 0;
  double scale = 1;
  bool mobile = false, touch = false;
  std::string_view userAgent;
};

// The table, and one of it by name (any letter case); none for another.
std::span<const deviceProfile> devices();
std::optional<deviceProfile> findDevice(std::string_view name);

// The words of emulate read into settings (the record's "emulate" object:
// width, height, scale, mobile, touch, userAgent, locale, timezone,
// latitude, longitude, accuracy, colorScheme, reducedMotion), laid over
// what was set before; --reset starts from none. Fails with what is wrong
// with a word.
Result<boost::json::object> emulateWords(const Words& words, boost::json::object settings);

// The settings as a line: "viewport 412x915, scale 2.625, mobile, touch,
// locale fr-FR, ..."; "nothing" when there are none.
std::string describeEmulation(const boost::json::object& settings);

// Whether permissions grant takes name (as the Permissions API names a
// permission: geolocation, notifications, clipboard-read...);
// permissionNames lists them all.
bool knownPermission(std::string_view name);
std::string permissionNames();

// Lays settings and the granted permissions on the tab's session (its
// Emulation domain) and its browser context, after taking back what an
// earlier call laid there.
Result<void> applyEmulation(devtools::Connection& conn, const std::string& sessionId, const std::string& context,
                            const boost::json::object& settings, const std::vector<std::string>& permissions,
                            Deadline deadline);
