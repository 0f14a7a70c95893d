// Behaviour of a browser with a window (run under a virtual display): window
// size, and the watcher that ends a browser once no ordinary page is left.
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "browser/ports.h"
#include "http_client.h"
#include "process.h"
#include "test_server.h"

namespace {

// The ids of the pages on port other than chrome:// pages, or nothing when
// the browser gives no listing.
std::optional<std::vector<std::string>> ordinaryPages(int64_t port) {
  auto list = httpRequest("GET", static_cast<int>(port), "/json/list");
  if (!list || list->status != 200) return std::nullopt;
  boost::system::error_code bad;
  boost::json::value targets = boost::json::parse(list->body, bad);
  if (bad || !targets.is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& t : targets.as_array()) {
    const auto& o = t.as_object();
    if (o.at("type").as_string() == "page" && !o.at("url").as_string().starts_with("chrome://"))
      ids.emplace_back(o.at("id").as_string());
  }
  return ids;
}

// A windowed browser launched by `vorn open` on a port of its own, ended when
// the test ends however it ends.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = freePort();
    ASSERT_TRUE(p.has_value());
    port = *p;
  }
  void TearDown() override { stopLaunchedBrowser(tmp.path(), port); }
  RunResult vorn(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), {"--port", std::to_string(port)});
    env["TMPDIR"] = tmp.path();
    return runVorn(args, env);
  }

  TempDir tmp;
  TestServer server;
  int64_t port = 0;
};

TEST_F(WindowTest, ResizeSetsTheWindowSize) {
  ASSERT_EQ(vorn({"open", server.url("/nav/one.html")}).status, 0);
  // The size asked for is the page's viewport; the window, with its frame,
  // is larger, and said so.
  RunResult r = vorn({"resize", "1000", "700", "extra"});
  std::string window = vorn({"js", "`${window.outerWidth}x${window.outerHeight}`"}).out;
  ASSERT_FALSE(window.empty());
  window.pop_back();
  EXPECT_EQ(r.out, "resized to 1000x700 (window " + window + ")\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = vorn({"js", "[window.innerWidth, window.innerHeight]"});
  EXPECT_EQ(r.out, "[\n  1000,\n  700\n]\n");

  // What the page really got is what is reported: a window has a smallest
  // size of its own.
  r = vorn({"resize", "50", "40"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string size = vorn({"js", "`${window.innerWidth}x${window.innerHeight}`"}).out;
  window = vorn({"js", "`${window.outerWidth}x${window.outerHeight}`"}).out;
  ASSERT_FALSE(size.empty());
  ASSERT_FALSE(window.empty());
  size.pop_back();
  window.pop_back();
  EXPECT_EQ(r.out, size == "50x40" ? "resized to 50x40 (window " + window + ")\n"
                                   : "resized to " + size + " (asked for 50x40: the window allows no other; window " +
                                         window + ")\n");

  // Sizes no screen holds are refused before the browser hears of them.
  for (auto [w, h, err] : {std::tuple{"-5", "700", "invalid width: -5 (1 to 16384)"},
                           {"0", "700", "invalid width: 0 (1 to 16384)"},
                           {"99999999", "99999999", "invalid width: 99999999 (1 to 16384)"},
                           {"800", "16385", "invalid height: 16385 (1 to 16384)"}}) {
    r = vorn({"resize", w, h});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vorn: ") + err + "\n");
  }
}

TEST_F(WindowTest, WatcherEndsABrowserWithOnlyItsOwnPagesLeft) {
  RunResult r = vorn({"open", server.url("/nav/one.html")});
  ASSERT_EQ(r.status, 0) << r.err;
  pid_t browser = lockedBrowserPid(tmp.path(), port);
  ASSERT_GT(browser, 0);
  auto opened = httpRequest("PUT", static_cast<int>(port), "/json/new?chrome://version/");
  ASSERT_TRUE(opened.has_value());
  // Close every ordinary page; the chrome:// page stays.
  auto pages = ordinaryPages(port);
  ASSERT_TRUE(pages.has_value());
  for (const auto& id : *pages) httpRequest("GET", static_cast<int>(port), "/json/close/" + id);
  ASSERT_TRUE(waitUntil([&] {
    auto left = ordinaryPages(port);
    return left && left->empty();
  }));
  // The browser does not end by itself with a window still open: it runs
  // until the watcher looks. The first look comes 7 s after the launch, then
  // every 2 s.
  EXPECT_TRUE(isPortOpen(port));
  EXPECT_TRUE(processRunning(browser));
  EXPECT_TRUE(waitUntil([&] { return !processRunning(browser) && !isPortOpen(port); },
                        std::chrono::seconds(20)));
}

TEST_F(WindowTest, WithoutADisplayTheLaunchFailsAtOnce) {
  RunResult r = vorn({"open"}, {{"DISPLAY", unsetEnv}, {"WAYLAND_DISPLAY", unsetEnv}});
  EXPECT_EQ(r.out, "");
  std::string first = "vorn: Chrome exited before port " + std::to_string(port) + " was ready (";
  EXPECT_TRUE(r.err.starts_with(first)) << r.err;
  EXPECT_TRUE(r.err.ends_with(
      ")\nno display is set (DISPLAY is empty): run it with a display, or use vorn --headless open\n"))
      << r.err;
  EXPECT_EQ(r.status, 1);
}

}  // namespace
