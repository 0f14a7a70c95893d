// Pages that never finish or never answer: the waits are bounded, the
// failures say why, and the tab can still be moved on.
#include "base/deadline.h"
#include "browser_env.h"
#include "devtools/client.h"

namespace {

class StuckPageTest : public TabTest {};

TEST_F(StuckPageTest, LoadThatNeverEndsFailsAfterTenSeconds) {
  openTab(server().url("/nav/one.html"));
  RunResult r = vorn("navigate", server().url("/hang-load"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: wait load failed: context deadline exceeded\n");
  EXPECT_EQ(r.status, 1);
  // The history step does not care how long the load takes.
  r = vorn("back");
  EXPECT_EQ(r.out, server().url("/nav/one.html") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;

  // A server that does not answer in time counts the same.
  r = vorn("navigate", server().url("/slow?ms=12000"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: wait load failed: context deadline exceeded\n");
  EXPECT_EQ(r.status, 1);
}

// A tab on its way to a server that has not answered is still loading, and
// says so rather than blaming a script.
TEST_F(StuckPageTest, TabWaitingForItsServerIsStillLoading) {
  openTab(server().url("/nav/one.html"));
  std::string slow = server().url("/slow?ms=30000");
  RunResult r = vornWith({"navigate", slow}, {}, std::chrono::seconds(30));
  EXPECT_EQ(r.err, "vorn: wait load failed: context deadline exceeded\n");
  r = vornWith({"js", "1"}, {}, std::chrono::seconds(30));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vorn: failed to connect to page: context deadline exceeded\n"
            "the page does not answer: it is still loading " + slow + " (its server has not answered yet); "
            "vorn navigate <url>, vorn closepage and vorn close still work\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(StuckPageTest, TabHeldByADialogIsExplainedAndNavigateFreesIt) {
  openTab(server().url("/nav/alert-later.html"));
  // The alert opens in a document that no vorn command was attached to.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& r : server().requests())
      if (r == "/nav/one.html?alerting") return true;
    return false;
  }));
  RunResult r = vorn("js", "1");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vorn: failed to connect to page: context deadline exceeded\n"
            "the page does not answer: it shows a native dialog (alert, confirm or prompt) that opened while no "
            "vorn command was attached; vorn navigate <url>, vorn closepage and vorn close still work\n");
  EXPECT_EQ(r.status, 1);
  // A script tells it by its kind: a page that did not answer in time.
  r = vorn("--json", "js", "1");
  EXPECT_EQ(r.out, "{\"ok\":false,\"error\":\"failed to connect to page: context deadline exceeded\",\"kind\":\"timeout\"}\n");

  r = vorn("navigate", server().url("/nav/two.html"));
  EXPECT_EQ(r.out, server().url("/nav/two.html") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  r = vorn("js", "document.title");
  EXPECT_EQ(r.out, "Two\n");
}

TEST_F(StuckPageTest, PageThatStopsAnsweringAfterTheAttachDoesNotHoldUrl) {
  std::string url = server().url("/nav/busy-after-attach.html");
  openTab(url);
  // The browser knows the address even when the page is busy; what was sent
  // to the page along with the attach is waited for only so long.
  RunResult r = vornWith({"url"}, {}, std::chrono::seconds(30));
  EXPECT_EQ(r.out, url + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A page that spins in a loop of its own once no vorn command is attached.
class SpinningTabTest : public StuckPageTest {
 protected:
  // The page's address names its run, so that its signal is its own.
  std::string openSpinning() {
    static int runs = 0;
    std::string run = std::to_string(++runs);
    std::string id = openTab(server().url("/nav/one.html"));
    RunResult r = vorn("navigate", server().url("/nav/spin-later.html?" + run));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(waitUntil([&] {
      for (const auto& r : server().requests())
        if (r == "/nav/one.html?spinning-" + run) return true;
      return false;
    }));
    return id;
  }
  bool pageListed(const std::string& id) {
    auto list = devtools::httpGet("localhost", browserPort(), "/json/list", after(std::chrono::seconds(10)));
    return list && list->find(id) != std::string::npos;
  }
};

TEST_F(SpinningTabTest, IsSwitchedToAndClosed) {
  std::string id = openSpinning();
  // Another tab in use, then back to the spinning one by its index.
  openTab(server().url("/nav/one.html"));
  std::string pages = vorn("pages").out;
  size_t at = pages.find(server().url("/nav/spin-later.html?"));
  ASSERT_NE(at, std::string::npos) << pages;
  std::string index = pages.substr(pages.rfind('[', at) + 1, 1);
  RunResult r = vorn("page", index);
  EXPECT_TRUE(r.out.starts_with("switched to [" + index + "] " + server().url("/nav/spin-later.html?"))) << r.out;
  EXPECT_EQ(r.status, 0) << r.err;

  r = vornWith({"closepage"}, {}, std::chrono::seconds(30));
  EXPECT_EQ(r.out, "closed \"Spin\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(waitUntil([&] { return !pageListed(id); }));
}

TEST_F(SpinningTabTest, WaitsNameThePageThatDoesNotAnswer) {
  openSpinning();
  const std::string cause =
      ": failed to connect to page: context deadline exceeded\n"
      "the page does not answer: its main thread is busy (a script of its own that runs on, or work a command "
      "left it, such as the accessibility tree of a large page); vorn navigate <url>, vorn closepage and vorn "
      "close still work\n";
  RunResult r = vornWith({"wait", "about to spin", "--timeout", "2s"}, {}, std::chrono::seconds(40));
  EXPECT_EQ(r.err, "vorn: timeout waiting for \"about to spin\"" + cause);
  EXPECT_EQ(r.status, 1);
  r = vornWith({"wait", "--gone", "about to spin", "--timeout", "2s"}, {}, std::chrono::seconds(40));
  EXPECT_EQ(r.err, "vorn: timeout waiting for \"about to spin\" to disappear" + cause);
  EXPECT_EQ(r.status, 1);
  // A spinning tab left behind would make a later test's stuck page look busy.
  EXPECT_EQ(vornWith({"closepage"}, {}, std::chrono::seconds(30)).status, 0);
}

TEST_F(SpinningTabTest, NavigateLeavesIt) {
  openSpinning();
  // Same site: a document that would load into the spinning process. Either
  // the browser gives up on the page and moves the tab on, or the tab does
  // not answer and a new one takes its place, saying so.
  RunResult r = vornWith({"navigate", server().url("/nav/two.html")}, {}, std::chrono::seconds(40));
  EXPECT_EQ(r.out, server().url("/nav/two.html") + "\n");
  EXPECT_TRUE(r.err.empty() ||
              r.err == "vorn: the page of the tab in use did not answer: the tab was closed, and a new tab in its place "
                       "is now the one in use\n")
      << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(vornWith({"js", "document.title"}, {}, std::chrono::seconds(5)).out, "Two\n");
}

TEST_F(StuckPageTest, NewPageAnswersADialogOfTheLoadingPage) {
  openTab(server().url("/nav/one.html"));
  RunResult r = vorn("newpage", server().url("/nav/alert-now.html"));
  EXPECT_EQ(r.out, server().url("/nav/alert-now.html") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The new tab answers at once, and lists what it was asked.
  r = vornWith({"dialog"}, {}, std::chrono::seconds(5));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "alert: stuck \u2192 dismissed\n");
}

}  // namespace
