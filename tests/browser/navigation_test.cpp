// navigate, reload, back and forward through the real binary, and the
// landing report that turns a server's error page into a failure.
#include "browser/ports.h"
#include "browser_env.h"

namespace {

class NavigationTest : public TabTest {
 protected:
  // The address the browser reports for the tab in use.
  std::string currentUrl() {
    RunResult r = vorn("url");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_F(NavigationTest, NavigatePrintsTheLandingAddress) {
  openTab(server().url("/nav/one.html"));
  for (std::string word : {"navigate", "nav"}) {
    RunResult r = vorn(word, server().url("/nav/two.html"));
    EXPECT_EQ(r.out, server().url("/nav/two.html") + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // After a redirect the final address is printed, not the one given.
  RunResult r = vorn("navigate", server().url("/redirect?to=/nav/one.html"));
  EXPECT_EQ(r.out, server().url("/nav/one.html") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(currentUrl(), server().url("/nav/one.html") + "\n");
}

TEST_F(NavigationTest, ErrorPageIsAFailureButStaysLoaded) {
  openTab(server().url("/nav/one.html"));
  for (int code : {404, 500}) {
    std::string url = server().url("/status/" + std::to_string(code));
    RunResult r = vorn("navigate", url);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: " + url + " answered " + std::to_string(code) +
                         " \u2014 the page that loaded is the server's error page\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(currentUrl(), url + "\n");
  }
  // reload reports the same way.
  RunResult r = vorn("reload");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: " + server().url("/status/500") +
                       " answered 500 \u2014 the page that loaded is the server's error page\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(NavigationTest, AddressesReachTheBrowserAsTyped) {
  openTab(server().url("/nav/one.html"));
  // No scheme is added: the browser refuses the address.
  RunResult r = vorn("navigate", "nav/two.html");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("vorn: navigate failed: ")) << r.err;
  EXPECT_EQ(r.status, 1);

  // A server that is not there: the browser's error text.
  auto closed = freePort();
  ASSERT_TRUE(closed.has_value());
  r = vorn("navigate", "http://127.0.0.1:" + std::to_string(*closed) + "/");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: navigate failed: navigation failed: net::ERR_CONNECTION_REFUSED\n");
  EXPECT_EQ(r.status, 1);

  // An empty address means about:blank.
  r = vorn("navigate", "");
  EXPECT_EQ(r.out, "about:blank\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(NavigationTest, ReloadLoadsTheDocumentAgain) {
  std::string id = openTab(server().url("/nav/counter.html"));
  RunResult r = vorn("reload");
  EXPECT_EQ(r.out, server().url("/nav/counter.html") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  auto loads = evaluate(id, "document.getElementById('n').textContent");
  ASSERT_TRUE(loads.has_value()) << loads.error().text;
  EXPECT_EQ(*loads, "2");
}

TEST_F(NavigationTest, BackAndForwardWalkTheHistory) {
  std::string one = server().url("/nav/one.html");
  std::string two = server().url("/nav/two.html");
  openTab(one);
  // At the start of the history nothing moves.
  RunResult r = vorn("back");
  EXPECT_EQ(r.out, one + "\n");
  EXPECT_EQ(r.status, 0) << r.err;

  ASSERT_EQ(vorn("navigate", two).status, 0);
  r = vorn("back");
  EXPECT_EQ(r.out, one + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = vorn("forward");
  EXPECT_EQ(r.out, two + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // At the end nothing moves either.
  r = vorn("forward");
  EXPECT_EQ(r.out, two + "\n");
  EXPECT_EQ(r.status, 0) << r.err;

  // A move within one document counts as well.
  ASSERT_EQ(vorn("navigate", two + "#part").status, 0);
  r = vorn("back");
  EXPECT_EQ(r.out, two + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(NavigationTest, BackWaitsForTheTabNotForItsFrames) {
  // The page to go back to takes a while to come, and meanwhile a frame of
  // the page we leave keeps moving within its own document.
  std::string slow = server().url("/slow?ms=1500");
  openTab(slow);
  ASSERT_EQ(vorn("navigate", server().url("/nav/iframe-hash.html")).status, 0);
  RunResult r = vorn("back");
  EXPECT_EQ(r.out, slow + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // back came back once the page it went to was there.
  r = vorn("js", "document.title");
  EXPECT_EQ(r.out, "slow\n");
}

TEST_F(NavigationTest, UsageErrorsNeedNoBrowser) {
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--port", "1", "navigate"}, "vorn: usage: vorn navigate <url>\n"},
      {{"--port", "1", "resize", "800"}, "vorn: usage: vorn resize <width> <height>\n"},
      {{"--port", "1", "resize", "80x60", "600"}, "vorn: invalid width: 80x60\n"},
      {{"--port", "1", "resize", "800", "1.5"}, "vorn: invalid height: 1.5\n"},
      {{"--port", "1", "js"}, "vorn: usage: vorn js <code>\n"},
  };
  for (const auto& c : cases) {
    RunResult r = runVorn(c.args, {{"TMPDIR", tmpDir()}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
