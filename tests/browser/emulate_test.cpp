// emulate and permissions: the device, place and time a tab shows its
// pages, and what they may do, held from one command to the next.
#include <filesystem>

#include "browser_env.h"

namespace fs = std::filesystem;

namespace {

// Settings made here outlive the command that made them, so one test's device or permissions could
// otherwise show up in the next; the fixture clears both after each test.
class EmulateTest : public TabTest {
 protected:
  // GoogleTest calls this even when a failed ASSERT has ended the test body early. The statuses of
  // the two resets are not checked.
  void TearDown() override {
    vorn("emulate", "--reset");
    vorn("permissions", "reset");
    TabTest::TearDown();
  }
  // What the page saw as it loaded (see where.html), after a navigation of
  // its own: a command of its own, so the settings must have been held.
  std::string seenOnLoad() {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a string cannot do.
    EXPECT_EQ(vorn("navigate", server().url("/emulate/where.html")).status, 0);
    return vorn("js", "window.seen").out;
  }
  // Looks for ".hold" anywhere in a file name in the temporary directory. Callers poll it after
  // the last setting is gone, so the files need not have vanished by the time the command returns.
  bool holderFilesLeft() {
    for (const auto& e : fs::directory_iterator(tmpDir()))
      if (e.path().filename().string().find(".hold") != std::string::npos) return true;
    return false;
  }
};

TEST_F(EmulateTest, DevicePlaceAndTimeHoldAcrossCommandsUntilReset) {
  openTab(server().url("/emulate/where.html"));
  // Kept as the baseline that the page must show again after the reset.
  const std::string plain = seenOnLoad();
  EXPECT_EQ(plain, "1280 1 en-US UTC light motion 0\n");

  // The device name is given in lower case and reported as "Pixel 7", so letter case does not
  // matter in the lookup.
  RunResult r = vorn("emulate", "--device", "pixel 7", "--locale", "fr-FR", "--timezone", "Europe/Paris",
                     "--color-scheme", "dark", "--reduced-motion");
  // rfind with position 0 can only match at the very start, so this is a prefix check: the rest of
  // the user agent after "Pixel 7)" is left open.
  EXPECT_EQ(r.out.rfind("emulating device Pixel 7, viewport 412x915, scale 2.625, mobile, touch, locale fr-FR, "
                        "timezone Europe/Paris, color scheme dark, reduced motion, user agent \"Mozilla/5.0 (Linux; "
                        "Android 14; Pixel 7)",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.status, 0) << r.err;
  // 412 and 2.625 are the device's viewport width and scale; locale, time zone, color scheme and
  // motion come from their own options.
  EXPECT_EQ(seenOnLoad(), "412 2.625 fr-FR Europe/Paris dark reduce 5\n");
  // Reads a value that comes from the style sheet, so the styles must follow the emulated device
  // as well as what scripts see. The inner quotes belong to the computed CSS content value.
  EXPECT_EQ(vorn("js", "getComputedStyle(document.getElementById('layout'), '::after').content").out,
            "\"narrow\"\n");
  EXPECT_NE(vorn("js", "navigator.userAgent").out.find("Pixel 7"), std::string::npos);
  // Each call adds to what was set.
  ASSERT_EQ(vorn("emulate", "--viewport", "700x500", "--scale", "1").status, 0);
  // Only the width and the scale change, from 412 and 2.625 to 700 and 1; the other fields still
  // hold the first call's values.
  EXPECT_EQ(seenOnLoad(), "700 1 fr-FR Europe/Paris dark reduce 5\n");
  EXPECT_NE(vorn("--json", "emulate").out.find("\"width\":700"), std::string::npos);

  r = vorn("emulate", "--reset");
  EXPECT_EQ(r.out, "emulating nothing\n");
  EXPECT_EQ(seenOnLoad(), plain);
  EXPECT_TRUE(waitUntil([&] { return !holderFilesLeft(); }));

  // Arguments with the exact error each must give. "91,0" has the right form but is refused
  // because a latitude ends at 90.
  const std::pair<std::vector<std::string>, std::string> misuses[] = {
      {{"emulate", "--device", "Nokia 3310"}, "vorn: emulate: no device called \"Nokia 3310\"; known: Pixel 7, "
                                              "Pixel 5, Galaxy S20, iPhone 15, iPhone SE, iPad Mini, Laptop, Desktop\n"},
      {{"emulate", "--viewport", "412"}, "vorn: emulate: --viewport takes WIDTHxHEIGHT (such as 412x915), not \"412\"\n"},
      {{"emulate", "--geolocation", "91,0"},
       "vorn: emulate: --geolocation takes LATITUDE,LONGITUDE[,ACCURACY] (such as 48.8584,2.2945), not \"91,0\"\n"},
      {{"emulate", "--color-scheme", "blue"}, "vorn: emulate: --color-scheme takes dark or light, not \"blue\"\n"},
      {{"permissions", "grant", "teleport"}, "vorn: permissions: no permission called \"teleport\"; known: "
                                             "geolocation notifications clipboard-read clipboard-write camera "
                                             "microphone midi background-sync persistent-storage "
                                             "idle-detection local-fonts\n"},
  };
  for (const auto& [args, err] : misuses) {
    r = vornWith(args);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(EmulateTest, PermissionsAndAPlaceAreGrantedWithoutAPrompt) {
  openTab(server().url("/emulate/where.html"));
  // The async function yields a promise, and the js command prints what it resolves to, not the
  // promise itself.
  const std::string query = "(async () => (await navigator.permissions.query({name: 'notifications'})).state)()";
  // The state before the grant, so that "granted" below can only come from the command.
  EXPECT_EQ(vorn("js", query).out, "prompt\n");
  RunResult r = vorn("permissions", "grant", "notifications", "clipboard-read");
  EXPECT_EQ(r.out, "granted: notifications clipboard-read\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vorn("js", query).out, "granted\n");
  EXPECT_EQ(vorn("permissions").out, "granted: notifications clipboard-read\n");

  // A place, and the permission to ask for it.
  ASSERT_EQ(vorn("emulate", "--geolocation", "48.8584,2.2945,5").status, 0);
  // Both callbacks resolve the promise, so a refused position fails the comparison with its
  // message instead of leaving the script waiting. The 5 is the optional third number, the
  // accuracy.
  EXPECT_EQ(vorn("js",
                 "new Promise(r => navigator.geolocation.getCurrentPosition("
                 "p => r(p.coords.latitude + ',' + p.coords.longitude + ',' + p.coords.accuracy), "
                 "e => r('error ' + e.message)))")
                .out,
            "48.8584,2.2945,5\n");
  EXPECT_EQ(vorn("permissions", "reset").out, "granted: nothing\n");
  EXPECT_EQ(vorn("js", query).out, "prompt\n");
}

// The tab's connection: off, on again, and slowed to a preset, held
// across commands.
TEST_F(EmulateTest, NetworkOfflineAndThrottled) {
  openTab(server().url("/emulate/api.html"));
  RunResult r = vorn("network", "--offline");
  EXPECT_EQ(r.out, "network offline\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The press itself succeeds while offline; it is the page that reports the failed request, which
  // the next line waits for.
  ASSERT_EQ(vorn("click", "Load").status, 0);
  EXPECT_EQ(vorn("wait", "failed").status, 0);
  EXPECT_EQ(vorn("network", "--online", "--throttle", "slow-3g").out, "network online, slow-3g\n");
  // With no options emulate lists what is held, and that includes the network preset set by
  // another command.
  EXPECT_EQ(vorn("emulate").out, "emulating network slow-3g\n");
  ASSERT_EQ(vorn("click", "Load").status, 0);
  // A 404 has to come from the server, so it shows that requests get through again.
  EXPECT_EQ(vorn("wait", "404").status, 0);
  // The preset's latency (2 s) is in the request's own timing.
  EXPECT_EQ(vorn("js", "performance.getEntriesByType('resource').filter(e => e.name.includes('/api/users'))"
                       ".pop().duration >= 1900").out,
            "true\n");
  EXPECT_EQ(vorn("network", "--throttle", "off").out, "network online\n");
  EXPECT_TRUE(waitUntil([&] { return !holderFilesLeft(); }));
  r = vorn("network", "--throttle", "5g");
  EXPECT_EQ(r.err, "vorn: network: --throttle takes slow-3g, fast-3g or off, not \"5g\"\n");
}

// Routes answer the page's requests with fixed data, a status, a delay or a
// failure, across separate commands and a navigation, count what they
// answered, and let requests through once used up or removed.
TEST_F(EmulateTest, RoutesAnswerFailDelayCountAndExpire) {
  openTab(server().url("/emulate/api.html"));
  // Presses Load once and polls until the page's "loading" text is replaced, then returns the
  // result. Each call stands for one request, which the answer counts below rely on.
  auto loaded = [&] {
    EXPECT_EQ(vorn("click", "Load").status, 0);
    EXPECT_TRUE(waitUntil([&] { return vorn("js", "document.getElementById('out').textContent").out != "loading\n"; }));
    return vorn("js", "document.getElementById('out').textContent").out;
  };
  EXPECT_EQ(loaded().substr(0, 4), "404 ");

  // The body [{"name":"Ada"}] is 16 bytes long; the status is 200 when none is given.
  RunResult r = vorn("route", "**/api/users*", "--json", R"([{"name":"Ada"}])");
  EXPECT_EQ(r.out, "route **/api/users* -> 200 application/json, 16 bytes, 0 answers given\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(loaded(), "200 application/json [{\"name\":\"Ada\"}]\n");
  ASSERT_EQ(vorn("navigate", server().url("/emulate/api.html")).status, 0);
  EXPECT_EQ(loaded(), "200 application/json [{\"name\":\"Ada\"}]\n");

  // Newest first: a failure once, then the route before it again.
  ASSERT_EQ(vorn("route", "**/api/*", "--status", "503", "--body", "down", "--header", "Content-Type: text/x-down",
                 "--times", "1").status, 0);
  // Both patterns match the request, and the newer route wins although its pattern is the wider
  // one. Its Content-Type header decides the type the page sees.
  EXPECT_EQ(loaded(), "503 text/x-down down\n");
  EXPECT_EQ(loaded(), "200 application/json [{\"name\":\"Ada\"}]\n");
  // The three answers are the load before the navigation, the one after it and the one after the
  // 503. A used-up route stays in the list.
  EXPECT_EQ(vorn("routes").out,
            "**/api/users* -> 200 application/json, 16 bytes, 3 answers given\n"
            "**/api/* -> 503 text/x-down, 4 bytes, 1 of 1 answers given\n");

  // Giving a pattern again replaces its route: the later listing has one entry for it, placed
  // last, with its count started afresh.
  ASSERT_EQ(vorn("route", "**/api/users*", "--abort", "ConnectionRefused").status, 0);
  EXPECT_EQ(loaded(), "failed\n");
  ASSERT_EQ(vorn("route", "**/api/users*", "--body", "late", "--delay", "700ms").status, 0);
  // Not loaded(), which would wait until the delay is over; the 700 ms leave time to see the page
  // still loading.
  ASSERT_EQ(vorn("click", "Load").status, 0);
  EXPECT_EQ(vorn("js", "document.getElementById('out').textContent").out, "loading\n");
  EXPECT_EQ(vorn("wait", "200 text/plain late").status, 0);
  EXPECT_EQ(vorn("--json", "routes").out,
            "{\"ok\":true,\"routes\":[{\"pattern\":\"**/api/*\",\"status\":503,\"answered\":1},"
            "{\"pattern\":\"**/api/users*\",\"status\":200,\"answered\":1}]}\n");

  EXPECT_EQ(vorn("unroute", "**/api/users*").out, "removed 1 route\n");
  EXPECT_EQ(vorn("unroute", "**/nothing").err, "vorn: unroute: no route for \"**/nothing\"\n");
  // Without a pattern every route goes; the one left is the used-up 503 route, which still counts.
  EXPECT_EQ(vorn("unroute").out, "removed 1 route\n");
  EXPECT_EQ(vorn("routes").out, "no routes\n");
  EXPECT_EQ(loaded().substr(0, 4), "404 ");
  EXPECT_TRUE(waitUntil([&] { return !holderFilesLeft(); }));

  // 42 lies outside the accepted statuses, and --body with --json would give one answer two
  // bodies.
  const std::pair<std::vector<std::string>, std::string> misuses[] = {
      {{"route", "**", "--status", "42"}, "vorn: route: --status takes 100 to 599, not \"42\"\n"},
      {{"route", "**", "--abort", "Nope"}, "vorn: route: --abort takes one of Failed Aborted TimedOut AccessDenied "
                                           "ConnectionClosed ConnectionReset ConnectionRefused ConnectionAborted "
                                           "ConnectionFailed NameNotResolved InternetDisconnected AddressUnreachable "
                                           "BlockedByClient BlockedByResponse, not \"Nope\"\n"},
      {{"route", "**", "--body", "a", "--json", "1"}, "vorn: route: one of --body, --json and --file\n"},
      {{"route", "**", "--header", "nocolon"}, "vorn: route: --header takes \"Name: value\", not \"nocolon\"\n"},
  };
  for (const auto& [args, err] : misuses) {
    r = vornWith(args);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
