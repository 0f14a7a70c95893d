// Listing tabs and moving the tab in use: pages, page, newpage, closepage,
// and the remembered-tab file each of them leaves behind.
#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/deadline.h"
#include "browser_env.h"
#include "devtools/client.h"

namespace {

const std::string hint = "\n* is the tab every command acts on. `vorn page <index>` moves it.\n";

class TabsTest : public TabTest {
 protected:
  std::string remembered() {
    std::ifstream f(tabFile());
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // The listing pages should print with the marker on entry marked.
  std::string listing(const std::vector<TargetInfo>& pages, size_t marked) {
    std::string out;
    for (size_t i = 0; i < pages.size(); i++)
      out += (i == marked ? "* [" : "  [") + std::to_string(i) + "] " + pages[i].url + "\n";
    return out + hint;
  }

  bool listed(const std::string& id) {
    auto pages = listPages();
    return pages && std::ranges::any_of(*pages, [&](const auto& p) { return p.id == id; });
  }
};

TEST_F(TabsTest, NoTabsAtAll) {
  auto pages = listPages();
  ASSERT_TRUE(pages.has_value());
  ASSERT_TRUE(pages->empty()) << "the browser should start each test without tabs";
  RunResult r = vorn("pages");
  EXPECT_EQ(r.out, "(no pages open)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = vorn("page", "0");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: no pages open in Chrome\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(TabsTest, TheMarkerFollowsPage) {
  openTab(server().url("/nav/one.html"), false);
  openTab(server().url("/nav/two.html"), false);
  openTab(server().url("/hello.html"), false);
  auto pages = listPages();
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 3u);

  // Nothing remembered: the last tab is the one in use.
  RunResult r = vorn("pages", "ignored");
  EXPECT_EQ(r.out, listing(*pages, 2));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(tabFile()));

  r = vorn("page", "0", "ignored");
  EXPECT_EQ(r.out, "switched to [0] " + (*pages)[0].url + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(remembered(), (*pages)[0].id);

  r = vorn("pages");
  EXPECT_EQ(r.out, listing(*pages, 0));
  // Other commands act on it too, though it is not the last tab.
  r = vorn("url");
  EXPECT_EQ(r.out, (*pages)[0].url + "\n");
  EXPECT_EQ(r.status, 0) << r.err;

  // A stale memory is dropped by pages, and the marker goes back to the end.
  selectTab("NO-SUCH-TARGET");
  r = vorn("pages");
  EXPECT_EQ(r.out, listing(*pages, 2));
  EXPECT_FALSE(std::filesystem::exists(tabFile()));
}

TEST_F(TabsTest, IndexesOutsideTheListAreRefused) {
  openTab(server().url("/nav/one.html"), false);
  openTab(server().url("/nav/two.html"), false);
  std::string last = openTab(server().url("/hello.html"));
  struct {
    std::string word, err;
  } cases[] = {
      {"5", "vorn: index 5 out of range (0-2)\n"},
      {"3", "vorn: index 3 out of range (0-2)\n"},
      {"-1", "vorn: index -1 out of range (0-2)\n"},
      {"x", "vorn: invalid index: x\n"},
  };
  for (const auto& c : cases) {
    RunResult r = vorn("page", c.word);
    EXPECT_EQ(r.out, "") << c.word;
    EXPECT_EQ(r.err, c.err) << c.word;
    EXPECT_EQ(r.status, 1) << c.word;
    EXPECT_EQ(remembered(), last) << c.word;
  }
}

TEST_F(TabsTest, BrowserPagesAreNotListedNorReachable) {
  openTab(server().url("/nav/one.html"), false);
  openTab("chrome://version/", false);
  RunResult r = vorn("pages");
  EXPECT_EQ(r.out, "* [0] " + server().url("/nav/one.html") + "\n" + hint);
  r = vorn("page", "1");
  EXPECT_EQ(r.err, "vorn: index 1 out of range (0-0)\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(TabsTest, NewPageOpensAndRemembersATab) {
  openTab(server().url("/nav/one.html"));
  std::string address = server().url("/nav/two.html");
  RunResult r = vorn("newpage", address, "ignored");
  EXPECT_EQ(r.out, address + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  auto pages = listPages();
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 2u);
  std::string created = remembered();
  EXPECT_TRUE(std::ranges::any_of(*pages, [&](const auto& p) { return p.id == created && p.url == address; }));
  // The document has loaded by the time newpage returns.
  r = vorn("js", "document.readyState + ' ' + document.title");
  EXPECT_EQ(r.out, "complete Two\n");

  // Without an address the tab is blank, and it is the one in use.
  r = vorn("newpage");
  EXPECT_EQ(r.out, "about:blank\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(remembered(), created);
  EXPECT_TRUE(listed(remembered()));
  r = vorn("url");
  EXPECT_EQ(r.out, "about:blank\n");
}

TEST_F(TabsTest, NewPageKeepsATabWhoseLoadNeverEnds) {
  // Both take 15 s, past newpage's limit: the image of the first page, the
  // server's answer for the second.
  for (std::string path : {"/hang-load", "/slow?ms=15000"}) {
    std::string address = server().url(path);
    auto started = Clock::now();
    RunResult r = vorn("newpage", address);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(14)) << path;
    EXPECT_EQ(r.out, address + "\n") << path;
    EXPECT_EQ(r.err, "") << path;
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_TRUE(listed(remembered())) << path;
  }
}

TEST_F(TabsTest, NewPageRefusedAddressLeavesNoTab) {
  openTab(server().url("/nav/one.html"));
  std::string before = remembered();
  RunResult r = vorn("newpage", "http://localhost:1/");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: failed to create page: navigation failed: net::ERR_UNSAFE_PORT\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(remembered(), before);
  EXPECT_TRUE(waitUntil([&] {
    auto pages = listPages();
    return pages && pages->size() == 1;
  }));
}

TEST_F(TabsTest, ClosePageQuotesTheTitleAndForgetsTheTab) {
  openTab(server().url("/nav/one.html"), false);
  openTab(server().url("/nav/two.html"), false);
  std::string quoted = openTab(server().url("/tabs/quoted-title.html"), false);
  openTab(server().url("/hello.html"), false);
  selectTab(quoted);
  RunResult r = vorn("closepage", "ignored");
  EXPECT_EQ(r.out, "closed \"Say \\\"hi\\\" \\\\ now\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(tabFile()));
  // closepage returns once the browser has destroyed the tab.
  EXPECT_FALSE(listed(quoted));

  auto pages = listPages();
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 3u);
  r = vorn("pages");
  EXPECT_EQ(r.out, listing(*pages, 2));
}

// The guarded page asks before it goes; the browser asks only once a person
// has used the page, which a key press stands in for.
class LeaveGuardTest : public TabsTest {
 protected:
  std::string openGuarded() {
    std::string id = openTab(server().url("/tabs/leave-guard.html"));
    RunResult r = vorn("press", "Enter");
    EXPECT_EQ(r.status, 0) << r.err;
    return id;
  }
};

TEST_F(LeaveGuardTest, AGuardedTabIsClosed) {
  std::string id = openGuarded();
  RunResult r = vorn("closepage");
  EXPECT_EQ(r.out, "closed \"Unsaved\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(listed(id));
}

TEST_F(LeaveGuardTest, AfterDismissTheGuardedTabStaysOpen) {
  std::string id = openGuarded();
  ASSERT_EQ(vorn("dialog", "dismiss").status, 0);
  RunResult r = vorn("closepage");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vorn: failed to close page: the page asked to stay (it guards changes that are not saved), and this tab "
            "answers stay since vorn dialog dismiss \u2014 vorn dialog accept lets it go\n");
  EXPECT_EQ(r.status, 1);
  // The tab is still there, still the one in use, and answers commands.
  EXPECT_TRUE(listed(id));
  EXPECT_EQ(remembered(), id);
  r = vorn("url");
  EXPECT_EQ(r.out, server().url("/tabs/leave-guard.html") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
