// The test set-up itself: a browser, the test server, a tab of the test's own
// and the real binary reaching them.
#include "browser/ports.h"
#include "browser_env.h"

namespace {

class SmokeTest : public TabTest {};

TEST_F(SmokeTest, UrlPrintsTheRememberedTabAddress) {
  std::string url = server().url("/hello.html");
  ASSERT_FALSE(openTab(url).empty());

  RunResult r = vorn("url");
  EXPECT_EQ(r.out, url + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(NoBrowser, UrlFailsWhenNothingListens) {
  TempDir tmp;
  auto port = freePort();
  ASSERT_TRUE(port.has_value()) << port.error().text;
  std::string p = std::to_string(*port);

  RunResult r = runVorn({"--port", p, "url"}, {{"TMPDIR", tmp.path()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The cause after the prefix is the operating system's wording.
  std::string prefix = "vorn: cannot connect to Chrome on port " + p + ": ";
  auto lineEnd = r.err.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << r.err;
  std::string firstLine = r.err.substr(0, lineEnd);
  EXPECT_TRUE(firstLine.starts_with(prefix)) << r.err;
  EXPECT_GT(firstLine.size(), prefix.size()) << "no cause given: " << r.err;
  EXPECT_EQ(r.err.substr(lineEnd + 1), "Run: vorn --port " + p + " open\n") << r.err;
}

}  // namespace
