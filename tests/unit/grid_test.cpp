#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "runner/grid.h"

namespace {

// What a session asks of the grid: Chrome, headless when the run is, and
// what VORN_GRID_CAPABILITIES adds, merged in (the browser's arguments one
// after the other).
TEST(GridCapabilities, HeadlessAndWhatTheUserAdds) {
  struct row {
    bool headless;
    const char* extra;
    const char* asked;
  } rows[] = {
      {true, "", R"({"browserName":"chrome","goog:chromeOptions":{"args":["--headless=new"]}})"},
      {false, "", R"({"browserName":"chrome","goog:chromeOptions":{"args":[]}})"},
      {true, R"({"goog:chromeOptions":{"args":["--no-sandbox"],"binary":"/usr/bin/chromium"},"se:name":"nightly"})",
       R"({"browserName":"chrome","goog:chromeOptions":{"args":["--headless=new","--no-sandbox"],"binary":"/usr/bin/chromium"},"se:name":"nightly"})"},
      {false, R"({"browserName":"chromium"})", R"({"browserName":"chromium","goog:chromeOptions":{"args":[]}})"},
  };
  for (const auto& r : rows) {
    auto g = gridEndpointFor("http://127.0.0.1:4444/wd/hub/", r.headless, r.extra);
    ASSERT_TRUE(g.has_value()) << r.extra;
    EXPECT_EQ(boost::json::serialize(g->capabilities), r.asked);
    EXPECT_EQ(g->at.path, "/wd/hub");
  }
}

TEST(GridCapabilities, WrongAddressesAndCapabilitiesAreRefused) {
  EXPECT_EQ(gridEndpointFor("ws://grid:4444", false, "").error().text,
            "--grid needs an http:// or https:// address: ws://grid:4444");
  EXPECT_EQ(gridEndpointFor("http://grid:4444", false, "[1]").error().text,
            "invalid VORN_GRID_CAPABILITIES: not a JSON object");
  EXPECT_TRUE(gridEndpointFor("http://grid:4444", false, "{nope").error().text.starts_with(
      "invalid VORN_GRID_CAPABILITIES: "));
}

// close of a grid's session ends it through the grid: its address is known
// by the shape of the session's DevTools address.
TEST(GridSessions, KnownByTheirDevToolsAddress) {
  auto s = gridSessionOf("ws://127.0.0.1:4444/wd/hub/session/4f2e/se/cdp");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->id, "4f2e");
  EXPECT_EQ(s->grid.url, "http://127.0.0.1:4444/wd/hub");
  EXPECT_EQ(s->grid.at.path, "/wd/hub");
  auto secure = gridSessionOf("wss://grid.example/session/ab/se/cdp");
  ASSERT_TRUE(secure.has_value());
  EXPECT_TRUE(secure->grid.at.tls);
  EXPECT_EQ(secure->grid.at.port, 443);
  for (const char* other : {"ws://127.0.0.1:9222/devtools/browser/1", "ws://h:1/session//se/cdp", "",
                            "http://h:1/session/ab/se/cdp"})
    EXPECT_FALSE(gridSessionOf(other).has_value()) << other;
}

}  // namespace
