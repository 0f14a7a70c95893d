// navigate, reload, back and forward through the real binary, and the
// landing report that turns a server's error page into a failure.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// A headless window has a frame the page cannot see and a smallest size of
// its own: the size asked for is the page's viewport all the same, and the
// window is told when it differs.
TEST_F(NavigationTest, ResizeGivesThePageTheViewportAsked) {
  std::string id = openTab(server().url("/nav/one.html"));
  // innerWidth, innerHeight, outerWidth and outerHeight, as the page sees them.
  auto sizes = [&] {
    std::vector<int64_t> out;
    auto v = evaluate(id, "[innerWidth, innerHeight, outerWidth, outerHeight]");
    if (v && v->is_array())
      for (const auto& n : v->as_array()) out.push_back(n.to_number<int64_t>());
    if (out.size() != 4) ADD_FAILURE() << "the page gave no size";
    out.resize(4);
    return out;
  };
  // The other tests of this browser keep the size it had.
  std::vector<int64_t> before = sizes();
  struct atEnd {
    std::function<void()> run;
    ~atEnd() { run(); }
  } restore{[&] { vorn("resize", std::to_string(before[0]), std::to_string(before[1])); }};

  for (auto [w, h] : {std::pair{100, 100}, {1000, 700}, {640, 480}, {1, 1}}) {
    std::string asked = std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(asked);
    RunResult r = vorn("resize", std::to_string(w), std::to_string(h));
    std::vector<int64_t> now = sizes();
    EXPECT_EQ(now[0], w);
    EXPECT_EQ(now[1], h);
    std::string window = std::to_string(now[2]) + "x" + std::to_string(now[3]);
    EXPECT_EQ(r.out, "resized to " + asked + (window == asked ? "" : " (window " + window + ")") + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }

  RunResult r = vorn("--json", "resize", "800", "500");
  std::vector<int64_t> now = sizes();
  EXPECT_EQ(r.out, fmt::format(R"({{"ok":true,"width":{},"height":{},"viewport":{{"width":800,"height":500}},)"
                               R"("askedWidth":800,"askedHeight":500}})",
                               now[2], now[3]) + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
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

// A page that guards a draft asks before it unloads, once a person has
// typed into it. The tab answers leave, unless dialog dismiss made its
// answer stay: then whatever tried to leave fails at once, and the tab
// stays usable.
class GuardTest : public NavigationTest {
 protected:
  // Loads the guard of kind how in a tab of its own, after a page to go back
  // to, and types into it; with stay, the tab's answer is stay.
  void openGuard(const std::string& how, bool stay = false) {
    openTab(server().url("/nav/one.html"));
    if (stay) {
      ASSERT_EQ(vorn("dialog", "dismiss").status, 0);
    }
    ASSERT_EQ(vorn("navigate", guard(how)).status, 0);
    RunResult r = vorn("fill", "Draft", "unsaved words");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string guard(const std::string& how) { return server().url("/nav/guard.html?how=" + how); }
  // The last line that dialog lists.
  std::string lastDialog() {
    std::string out = vorn("dialog").out;
    if (out.size() < 2) return out;
    return out.substr(out.rfind('\n', out.size() - 2) + 1);
  }

  struct way {
    std::vector<std::string> command;
    std::string prefix;   // what a refusal starts with
    std::string landing;  // where leaving lands
  };
  std::vector<way> ways() {
    return {
        {{"navigate", server().url("/nav/two.html")}, "navigate failed", server().url("/nav/two.html")},
        {{"click", "Away"}, "click failed", server().url("/nav/one.html")},
        {{"reload"}, "reload failed", ""},
        {{"back"}, "back failed", server().url("/nav/one.html")},
    };
  }
};

TEST_F(GuardTest, ThePageIsLeftAndTheQuestionRecorded) {
  const std::string left = "beforeunload: Leave site? Changes you made may not be saved. \u2192 leave\n";
  for (const auto& w : ways()) {
    ASSERT_NO_FATAL_FAILURE(openGuard("cancel"));
    RunResult r = vornWith(w.command);
    EXPECT_EQ(r.err, "") << w.prefix;
    EXPECT_EQ(r.status, 0) << w.prefix;
    std::string landing = w.landing.empty() ? guard("cancel") : w.landing;
    EXPECT_EQ(currentUrl(), landing + "\n") << w.prefix;
    EXPECT_EQ(lastDialog(), left) << w.prefix;
  }
  // Every way a page can ask.
  for (std::string how : {"returnValue", "handler", "attribute"}) {
    ASSERT_NO_FATAL_FAILURE(openGuard(how));
    RunResult r = vorn("navigate", server().url("/nav/two.html"));
    EXPECT_EQ(r.out, server().url("/nav/two.html") + "\n") << how << r.err;
    EXPECT_EQ(lastDialog(), left) << how;
  }
}

TEST_F(GuardTest, AfterDismissTheTabStaysAndSaysHowToLeave) {
  const std::string stay =
      "the page asked to stay (it guards changes that are not saved), and this tab answers stay since vorn "
      "dialog dismiss \u2014 vorn dialog accept lets it go\n";
  for (const auto& w : ways()) {
    ASSERT_NO_FATAL_FAILURE(openGuard("cancel", true));
    auto start = std::chrono::steady_clock::now();
    RunResult r = vornWith(w.command);
    EXPECT_EQ(r.out, "") << w.prefix;
    EXPECT_EQ(r.err, "vorn: " + w.prefix + ": " + stay);
    EXPECT_EQ(r.status, 1);
    // At once, not after a time limit; and the tab still answers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << w.prefix;
    EXPECT_EQ(currentUrl(), guard("cancel") + "\n") << w.prefix;
    EXPECT_EQ(lastDialog(), "beforeunload: Leave site? Changes you made may not be saved. \u2192 stay\n");
  }
  for (std::string how : {"returnValue", "handler", "attribute"}) {
    ASSERT_NO_FATAL_FAILURE(openGuard(how, true));
    RunResult r = vorn("navigate", server().url("/nav/two.html"));
    EXPECT_EQ(r.err, "vorn: navigate failed: " + stay) << how;
  }
  // dialog accept lets it go.
  ASSERT_EQ(vorn("dialog", "accept").status, 0);
  RunResult r = vorn("navigate", server().url("/nav/two.html"));
  EXPECT_EQ(r.out, server().url("/nav/two.html") + "\n") << r.err;
}

}  // namespace
