#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "browser/browser.h"
#include "browser/launch.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory used as TMPDIR for one test, restored afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-unit-XXXXXX";
    dir = mkdtemp(tmpl);
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp = old;
    hadTmp = old != nullptr;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp)
      setenv("TMPDIR", oldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    fs::remove_all(dir);
  }
  std::string dir, oldTmp;
  bool hadTmp = false;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Preferences, CompactJsonInOrder) {
  EXPECT_EQ(preferencesJson(),
            R"({"credentials_enable_service":false,"profile":{"password_manager_enabled":false},)"
            R"("translate":{"enabled":false},"translate_blocked_languages":)"
            R"(["en","es","fr","de","pt","it","zh","ja","ko","ru","ar"]})");
}

TEST(ChromeCommandLine, FlagsInOrder) {
  std::vector<std::string> base = {
      "--remote-debugging-port=9300",
      "--user-data-dir=/tmp/vorn-chrome-9300",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-default-apps",
      "--disable-popup-blocking",
      "--disable-translate",
      "--disable-features=PasswordManagerOnboarding,PasswordManagerBubble,TranslateUI,Translate,"
      "WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,SpareRendererForSitePerProcess",
      "--disable-component-update",
      "--disable-extensions",
      "--window-size=1280,900",
  };
  auto with = [&](std::vector<std::string> tail) {
    auto v = base;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  EXPECT_EQ(chromeArgs(9300, "/tmp/vorn-chrome-9300", false, false), with({"about:blank"}));
  EXPECT_EQ(chromeArgs(9300, "/tmp/vorn-chrome-9300", true, false), with({"--headless=new", "about:blank"}));
  EXPECT_EQ(chromeArgs(9300, "/tmp/vorn-chrome-9300", true, true),
            with({"--headless=new", "--no-sandbox", "about:blank"}));
  EXPECT_EQ(chromeArgs(9300, "/tmp/vorn-chrome-9300", false, true), with({"--no-sandbox", "about:blank"}));
}

TEST_F(TempDirTest, ProfileIsRewrittenBeforeEveryLaunch) {
  std::string profile = profileDirectory(9300);
  EXPECT_EQ(profile, dir + "/vorn-chrome-9300");
  ASSERT_TRUE(prepareProfile(profile).has_value());
  std::string prefs = profile + "/Default/Preferences";
  EXPECT_EQ(slurp(prefs), preferencesJson());
  struct stat st {};
  ASSERT_EQ(stat(profile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~umask(umask(0)));
  ASSERT_EQ(stat(prefs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  std::ofstream(prefs) << R"({"browser":"rewrote it"})";
  ASSERT_TRUE(prepareProfile(profile).has_value());
  EXPECT_EQ(slurp(prefs), preferencesJson());
}

TEST_F(TempDirTest, PlantedLinksAreNotFollowed) {
  std::string victim = dir + "/victim";
  std::ofstream(victim) << "keep";

  // A link where the preferences file goes is replaced, not written through.
  std::string profile = profileDirectory(9301);
  fs::create_directories(profile + "/Default");
  fs::create_symlink(victim, profile + "/Default/Preferences");
  ASSERT_TRUE(prepareProfile(profile).has_value());
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(profile + "/Default/Preferences"));

  // A profile directory that is a link is refused.
  fs::create_directory(dir + "/elsewhere");
  fs::create_directory_symlink(dir + "/elsewhere", profileDirectory(9302));
  auto r = prepareProfile(profileDirectory(9302));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "refusing profile directory " + profileDirectory(9302) + ": it is a symbolic link");

  // The remembered-tab file and the port's record of its browser likewise.
  BrowserHandle b;
  b.port = 9303;
  b.key = "browser-0123456789abcdef";
  fs::create_symlink(victim, selectedTabFile(b.key));
  fs::create_symlink(victim, dir + "/vorn-9303.browser");
  EXPECT_EQ(rememberedTab(b.key), "");
  ASSERT_TRUE(rememberTab(b, "TARGET").has_value());
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(rememberedTab(b.key), "TARGET");
  EXPECT_EQ(slurp(dir + "/vorn-9303.browser"), b.key);
}

// A browser's key is made of its id alone, whichever address names it;
// what names no id gives none.
TEST(BrowserKey, IsTheBrowsersIdWhicheverAddressReachedIt) {
  std::string key = browserKey("ws://127.0.0.1:9222/devtools/browser/f15247e4-1efb-45dd-9e10-6cbbbfc774a3");
  EXPECT_EQ(key, "browser-bf0949d348fa9061");
  for (const char* same : {"ws://localhost:9333/devtools/browser/f15247e4-1efb-45dd-9e10-6cbbbfc774a3",
                           "wss://user:pw@host.example/devtools/browser/f15247e4-1efb-45dd-9e10-6cbbbfc774a3?token=x",
                           "ws://[::1]:9222/devtools/browser/f15247e4-1efb-45dd-9e10-6cbbbfc774a3#part"})
    EXPECT_EQ(browserKey(same), key) << same;
  EXPECT_NE(browserKey("ws://127.0.0.1:9222/devtools/browser/0f16a945-af29-41cb-82c7-18df9e7c0fe5"), key);
  // Whatever a browser calls itself, its key is a plain file name.
  EXPECT_EQ(browserKey("ws://h/devtools/browser/..%2F..%2Fetc%2Fpasswd").size(), key.size());
  for (const char* none : {"ws://grid:4444/session/S/se/cdp", "ws://h/devtools/browser/", "ws://h/devtools/browser",
                           "ws://h/devtools/browser/a/b", "ws://h/devtools/page/ID", "ws://h", "wss://h/?token=x",
                           "devtools/browser/ID"})
    EXPECT_EQ(browserKey(none), "") << none;
}

TEST_F(TempDirTest, TabMemory) {
  BrowserHandle b;
  b.port = 9222;
  b.key = "browser-0123456789abcdef";
  std::string tab = selectedTabFile(b.key);
  EXPECT_EQ(tab, dir + "/vorn-browser-0123456789abcdef.tab");
  EXPECT_EQ(rememberedTab(b.key), "");
  ASSERT_TRUE(rememberTab(b, "ABC").has_value());
  EXPECT_EQ(slurp(tab), "ABC");
  struct stat st {};
  ASSERT_EQ(stat(tab.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::ofstream(tab) << "  ABC \n";
  EXPECT_EQ(rememberedTab(b.key), "ABC");
  std::ofstream(tab) << " \n";
  EXPECT_EQ(rememberedTab(b.key), "");

  // Forgetting the tab of a browser that stays keeps the port's record of it.
  ASSERT_TRUE(rememberTab(b, "ABC").has_value());
  forgetTab(b);
  EXPECT_FALSE(fs::exists(tab));
  EXPECT_TRUE(fs::exists(dir + "/vorn-9222.browser"));
  // The browser on the port has gone: its tab is found through the record,
  // and both go.
  ASSERT_TRUE(rememberTab(b, "ABC").has_value());
  forgetTab(9222);
  EXPECT_FALSE(fs::exists(tab));
  EXPECT_FALSE(fs::exists(dir + "/vorn-9222.browser"));
  forgetTab(9222);  // nothing left is fine
  // Another browser on the port: the one before it is out of reach, and so
  // is its tab.
  ASSERT_TRUE(rememberTab(b, "ABC").has_value());
  BrowserHandle next;
  next.port = 9222;
  next.key = "browser-fedcba9876543210";
  ASSERT_TRUE(rememberTab(next, "DEF").has_value());
  EXPECT_FALSE(fs::exists(tab));
  EXPECT_EQ(slurp(dir + "/vorn-9222.browser"), next.key);
  forgetTab(9222);
  EXPECT_FALSE(fs::exists(selectedTabFile(next.key)));
  // A record that names no key of ours leads nowhere.
  std::ofstream(dir + "/vorn-9222.browser") << "../vorn-9222";
  std::ofstream(dir + "/elsewhere.tab") << "KEEP";
  forgetTab(9222);
  EXPECT_TRUE(fs::exists(dir + "/elsewhere.tab"));
  EXPECT_FALSE(fs::exists(dir + "/vorn-9222.browser"));

  unsetenv("TMPDIR");
  EXPECT_EQ(selectedTabFile(b.key), "/tmp/vorn-browser-0123456789abcdef.tab");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(selectedTabFile(b.key), "/tmp/vorn-browser-0123456789abcdef.tab");
}

// What another user of the machine can plant at the remembered-tab path in
// a shared directory: none of it is read as a tab, and none of it blocks.
TEST_F(TempDirTest, OnlyOurOwnRegularTabFileIsRead) {
  BrowserHandle b;
  b.key = "browser-0123456789abcdef";
  std::string tab = selectedTabFile(b.key);
  // A named pipe: opening it for reading would wait for a writer forever.
  ASSERT_EQ(mkfifo(tab.c_str(), 0666), 0);
  EXPECT_EQ(rememberedTab(b.key), "");
  ASSERT_TRUE(rememberTab(b, "MINE").has_value());
  EXPECT_TRUE(fs::is_regular_file(tab));
  EXPECT_EQ(rememberedTab(b.key), "MINE");

  // A directory, and a file far too long to be a tab id.
  fs::remove(tab);
  fs::create_directory(tab);
  EXPECT_EQ(rememberedTab(b.key), "");
  fs::remove(tab);
  std::ofstream(tab) << std::string(5000, 'A');
  EXPECT_EQ(rememberedTab(b.key), "");

  if (geteuid() != 0) GTEST_SKIP() << "planting another user's file needs root";
  // Another user's file.
  std::ofstream(tab, std::ios::trunc) << "THEIRS";
  ASSERT_EQ(chown(tab.c_str(), 65534, 65534), 0);
  EXPECT_EQ(rememberedTab(b.key), "");
}

// In a shared directory (sticky bit) another user's file cannot be replaced:
// writing the tab fails and says why.
TEST_F(TempDirTest, AnotherUsersTabFileIsRefusedClearly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the other users must reach shared
  std::string shared = dir + "/shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::string tab = shared + "/vorn-9305.tab";
  std::ofstream(tab) << "THEIRS";
  ASSERT_EQ(chown(tab.c_str(), 65534, 65534), 0);

  // The writer is a third user, in a child process of its own.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    if (setgid(65533) != 0 || setuid(65533) != 0) _exit(2);
    auto r = replaceFileSafely(tab, "MINE");
    std::string text = r ? "ok" : r.error().text;
    (void)!write(fds[1], text.data(), text.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, "failed to write " + tab + ": it belongs to another user (uid 65534)");
  EXPECT_EQ(slurp(tab), "THEIRS");
  for (const auto& e : fs::directory_iterator(shared))
    EXPECT_EQ(e.path().string(), tab) << "left behind";
}

TEST_F(TempDirTest, FindInPathSkipsRelativeEntries) {
  fs::create_directory(dir + "/bin");
  std::string exe = dir + "/bin/chromium";
  std::ofstream(exe) << "#!/bin/sh\n";
  fs::permissions(exe, fs::perms::owner_all);
  std::string plain = dir + "/bin/google-chrome";  // not executable
  std::ofstream(plain) << "x";

  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", (".:bin::" + dir + "/bin").c_str(), 1);
  EXPECT_EQ(findInPath({"google-chrome", "chromium"}), exe);
  EXPECT_EQ(findInPath({"nothing-here"}), "");
  setenv("PATH", "", 1);
  auto r = findChromePath();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "Chrome not found. Install Google Chrome or Chromium");
  setenv("PATH", saved.c_str(), 1);
}

TEST(TargetList, KeepsOrdinaryPagesElseEveryPage) {
  auto pages = parsePageTargets(R"([
    {"id":"1","type":"page","url":"chrome://newtab/","title":"x"},
    {"id":"2","type":"service_worker","url":"http://a/sw.js"},
    {"id":"3","type":"page","url":"http://a/"},
    {"id":"4","type":"background_page","url":"chrome-extension://x/"},
    {"id":"5","type":"page","url":"about:blank"},
    {"id":"6","type":"page","url":"chrome:"}])");
  ASSERT_TRUE(pages.has_value());
  std::vector<std::string> ids;
  for (const auto& t : *pages) ids.push_back(t.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "5", "6"}));

  auto own = parsePageTargets(R"([{"id":"1","type":"page","url":"chrome://newtab/"},
                                  {"id":"2","type":"iframe","url":"http://a/"},
                                  {"id":"3","type":"page","url":"chrome://settings/"}])");
  ASSERT_TRUE(own.has_value());
  ASSERT_EQ(own->size(), 2u);
  EXPECT_EQ((*own)[0].ID, "1");
  EXPECT_EQ((*own)[1].URL, "chrome://settings/");

  auto none = parsePageTargets("[]");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  for (const char* bad : {"", "{}", "[1]", "not json", R"([{"id":5}])"}) {
    auto r = parsePageTargets(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().text.starts_with("failed to parse Chrome targets: ")) << r.error().text;
  }
}

}  // namespace
