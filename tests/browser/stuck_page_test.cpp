// Pages that never finish or never answer: the waits are bounded, the
// failures say why, and the tab can still be moved on.
#include "browser_env.h"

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

TEST_F(StuckPageTest, TabHeldByADialogIsExplainedAndNavigateFreesIt) {
  openTab(server().url("/nav/alert-later.html"));
  // The alert opens in a document that no vorn command was attached to.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& r : server().requests())
      if (r == "/nav/one.html?alerting") return true;
    return false;
  }));
  RunResult r = vorn("url");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vorn: failed to connect to page: context deadline exceeded\n"
            "the page does not answer: a script of it is still running, or it shows a native dialog "
            "(alert, confirm or prompt) that opened while no vorn command was attached; "
            "vorn navigate <url> and vorn close still work\n");
  EXPECT_EQ(r.status, 1);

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

}  // namespace
