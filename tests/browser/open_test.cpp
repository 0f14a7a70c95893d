// open, close and freeport: launching browsers of the test's own, reusing one
// that already listens, and shutting them down.
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include "browser/browser.h"
#include "browser/launch.h"
#include "browser/ports.h"
#include "browser_env.h"
#include "http_client.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, because the stream iterator then starts at
// its end. A missing file therefore shows up as a failed comparison in the test, not as an
// exception.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A browser that a test launched through `vorn open`, ended with the test.
class Launched {
 public:
  // Build the guard before running open: an ASSERT that fails leaves the test body at once, and
  // only a guard that already exists then ends the browser.
  Launched(std::string tmp, int64_t port) : tmp_(std::move(tmp)), port_(port) {}
  ~Launched() { stopLaunchedBrowser(tmp_, port_); }

 private:
  std::string tmp_;
  int64_t port_;
};

class OpenTest : public TabTest {
 protected:
  // The options go in front of the command word, so {"close"} becomes --headless --port N close.
  // TMPDIR points at the test's own directory, which is where the tests look for the profile, tab
  // and record files.
  RunResult vornAt(int64_t port, std::vector<std::string> args) {
    args.insert(args.begin(), {"--headless", "--port", std::to_string(port)});
    return runVorn(args, {{"TMPDIR", tmpDir()}});
  }
  // The remembered-tab file of the browser on port, named after its id.
  std::string tabFileAt(int64_t port) {
    // The id comes from the running browser itself, so this works only while it listens. A test
    // that checks the file after close has to keep the path from before.
    auto version = httpRequest("GET", static_cast<int>(port), "/json/version");
    EXPECT_TRUE(version.has_value());
    if (!version) return {};
    auto url = boost::json::parse(version->body).at("webSocketDebuggerUrl").as_string();
    return tmpDir() + "/vorn-" + browserKey(url) + ".tab";
  }
  // Failure is recorded with EXPECT because ASSERT needs a function that returns void. The test
  // then goes on with port 0.
  int64_t newPort() {
    auto p = freePort();
    EXPECT_TRUE(p.has_value());
    return p.value_or(0);
  }
};

// Goes through a browser's whole life on one port: leftovers are planted, open has to replace
// them, close has to remove what open made, and a second open has to show that nothing survived.
TEST_F(OpenTest, LaunchesOnTheGivenPortAndLoadsTheAddress) {
  int64_t port = newPort();
  std::string url = server().url("/nav/one.html");
  Launched guard(tmpDir(), port);
  std::string profile = tmpDir() + "/vorn-chrome-" + std::to_string(port);
  // An output stream creates no directories, so Default has to exist before the preferences are
  // written into it.
  fs::create_directories(profile + "/Default");
  std::ofstream(profile + "/Default/Preferences") << R"({"left":"over"})";
  // What an earlier browser on the port left: its tab, and the port's
  // record of it.
  std::string record = tmpDir() + "/vorn-" + std::to_string(port) + ".browser";
  // The record holds only the key, without the vorn- prefix or the .tab ending. Together they name
  // the stale tab file written next, and the check on the new record below builds its path in the
  // same way.
  std::ofstream(record) << "browser-0123456789abcdef";
  std::ofstream(tmpDir() + "/vorn-browser-0123456789abcdef.tab") << "STALE";

  // The third word is surplus: open has to take the address and print only the port all the same.
  RunResult r = vornAt(port, {"open", url, "ignored"});
  EXPECT_EQ(r.out, std::to_string(port) + "\n");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);

  // The loaded tab is the remembered one, and commands act on it.
  auto listing = httpRequest("GET", static_cast<int>(port), "/json/list");
  ASSERT_TRUE(listing.has_value()) << listing.error().text;
  boost::json::value targets = boost::json::parse(listing->body);
  std::string loaded;
  // The browser may list other targets too, so both the type and the exact address have to match
  // before an id counts as the loaded tab.
  for (const auto& t : targets.as_array()) {
    const auto& o = t.as_object();
    if (o.at("type").as_string() == "page" && o.at("url").as_string() == url)
      loaded = std::string(o.at("id").as_string());
  }
  ASSERT_NE(loaded, "") << listing->body;
  std::string tab = tabFileAt(port);
  // An exact comparison: the file has to hold the bare target id, with no newline after it.
  EXPECT_EQ(slurp(tab), loaded);
  EXPECT_EQ(tmpDir() + "/vorn-" + slurp(record) + ".tab", tab);
  EXPECT_FALSE(fs::exists(tmpDir() + "/vorn-browser-0123456789abcdef.tab"));
  r = vornAt(port, {"url"});
  EXPECT_EQ(r.out, url + "\n");

  // The leftover preferences gave way to vorn's own, which the browser
  // keeps: downloads go to the port's own folder.
  std::string prefsText = slurp(profile + "/Default/Preferences");
  // With an error code, parse reports bad text here instead of throwing, so the failure message
  // can show what the file held.
  boost::system::error_code bad;
  boost::json::value prefs = boost::json::parse(prefsText, bad);
  ASSERT_FALSE(bad) << prefsText;
  ASSERT_TRUE(prefs.is_object()) << prefsText;
  EXPECT_FALSE(prefs.as_object().contains("left")) << prefsText;
  // if_contains gives null for a missing key, and the checks below run in that order so that
  // neither a missing key nor a value of another type is read as a bool.
  const boost::json::value* saving = prefs.as_object().if_contains("credentials_enable_service");
  EXPECT_TRUE(saving && saving->is_bool() && !saving->as_bool()) << prefsText;
  // This searches the raw text, so it relies on the file having no blank after the colon.
  EXPECT_NE(prefsText.find("\"default_directory\":\"" + tmpDir() + "/vorn-downloads-" + std::to_string(port) + "\""),
            std::string::npos)
      << prefsText;

  // close waits for the browser to end and removes the profile it made;
  // a relaunch on the port starts afresh.
  ASSERT_EQ(vornAt(port, {"js", "document.cookie = 'kept=yes; max-age=3600'"}).status, 0);
  // The pid has to be taken while the browser runs, so that the check after close is about this
  // very process.
  pid_t browser = lockedBrowserPid(tmpDir(), port);
  ASSERT_GT(browser, 0);
  r = vornAt(port, {"close"});
  EXPECT_EQ(r.out, "Chrome on port " + std::to_string(port) + " closed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(tab));
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(processRunning(browser));
  EXPECT_FALSE(fs::exists(profile));

  r = vornAt(port, {"open", url});
  EXPECT_EQ(r.out, std::to_string(port) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = vornAt(port, {"js", "document.cookie"});
  // js prints an empty string as a bare newline, so this output means that the cookie is gone.
  EXPECT_EQ(r.out, "\n");
}

// A stand-in for the browser that writes its arguments into a file, one a
// line, and runs the real browser with them.
std::string recordingBrowser(const std::string& dir) {
  // A missing browser is recorded as a failure here, but the script is still written, since a
  // function that returns a string can't use ASSERT.
  std::string real = findChromePath().value_or("");
  EXPECT_NE(real, "");
  std::string path = dir + "/recording-browser";
  // printf repeats its format for each argument, and the quoted $@ keeps an argument with a blank
  // on one line. exec puts the real browser in the shell's place under the same pid, so whoever
  // started the script is watching the browser itself.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << dir << "/browser-args\nexec " << real
                      << " \"$@\"\n";
  // A newly written file has no execute permission. The stream was a temporary, closed at the end
  // of its statement, so the script is complete by now.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST_F(OpenTest, TheBrowserOfTheUsersChoiceWithItsFlags) {
  std::string browser = recordingBrowser(tmpDir());
  struct choice {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  // The first case takes browser and flags from the environment, where the quotes keep "Vorn
  // Test/1.0" in one argument. In the second, VORN_BROWSER names a path that doesn't exist, so
  // open can succeed only if --browser wins, while VORN_BROWSER_ARGS still applies.
  const choice choices[] = {
      {{"open", server().url("/nav/one.html")},
       {{"VORN_BROWSER", browser}, {"VORN_BROWSER_ARGS", "--lang=fr \"--user-agent=Vorn Test/1.0\""}}},
      {{"open", "--browser", browser, server().url("/nav/one.html")},
       {{"VORN_BROWSER", "/nowhere/chrome"}, {"VORN_BROWSER_ARGS", "--user-agent=Other"}}},
  };
  for (const auto& c : choices) {
    int64_t port = newPort();
    Launched guard(tmpDir(), port);
    auto env = c.env;
    env["TMPDIR"] = tmpDir();
    std::vector<std::string> args = {"--headless", "--port", std::to_string(port)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runVorn(args, env);
    EXPECT_EQ(r.out, std::to_string(port) + "\n" );
    ASSERT_EQ(r.status, 0) << r.err;
    std::string recorded = slurp(tmpDir() + "/browser-args");
    // The newline ties the match to the end of the argument. Without it, port 4000 would also be
    // found in an argument for port 40001.
    EXPECT_NE(recorded.find("--remote-debugging-port=" + std::to_string(port) + "\n"), std::string::npos) << recorded;
    const std::string agent = env["VORN_BROWSER_ARGS"].starts_with("--lang") ? "Vorn Test/1.0" : "Other";
    EXPECT_NE(recorded.find("--user-agent=" + agent + "\n"), std::string::npos) << recorded;
    // The recorded arguments show what was passed on; asking the page shows that the browser acted
    // on it.
    EXPECT_EQ(vornAt(port, {"js", "navigator.userAgent"}).out, agent + "\n");
    EXPECT_EQ(vornAt(port, {"close"}).status, 0);
    EXPECT_FALSE(fs::exists(tmpDir() + "/vorn-chrome-" + std::to_string(port)));
  }
}

TEST_F(OpenTest, DownloadsGoWhereVornSaysAndNeverHome) {
  int64_t port = newPort();
  std::string p = std::to_string(port);
  Launched guard(tmpDir(), port);
  // HOME is moved into the test's directory, so a download that went to the default place would
  // show up as home/Downloads, which is checked below.
  std::string home = tmpDir() + "/home";
  fs::create_directory(home);
  std::string page = server().url("/export-page.html");
  server().serve("/export-page.html", "<a href=\"/download/report.csv\">Export</a>");
  // Unlike vornAt, this sets HOME and leaves out --headless, so each open passes that option
  // itself.
  auto at = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", p});
    return runVorn(args, {{"TMPDIR", tmpDir()}, {"HOME", home}});
  };
  ASSERT_EQ(at({"--headless", "open", page}).status, 0);
  std::string folder = tmpDir() + "/vorn-downloads-" + p;
  RunResult r = at({"downloads"});
  EXPECT_EQ(r.out, "no downloads in " + folder + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Nothing has been clicked yet, so the wait can only time out, and a short limit keeps the test
  // quick.
  r = at({"wait", "--download", "report.csv", "--timeout", "200ms"});
  EXPECT_EQ(r.err, "vorn: timeout waiting for the download \"report.csv\" in " + folder + "\n");
  EXPECT_EQ(r.status, 1);

  ASSERT_EQ(at({"click", "Export"}).status, 0);
  // Waiting comes before the listings below, which expect the finished file with "complete":true.
  r = at({"wait", "--download", "report.csv"});
  EXPECT_EQ(r.out, "downloaded report.csv (11 bytes) " + folder + "/report.csv\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The content is the ten characters of the name and a newline, hence the 11 bytes reported.
  EXPECT_EQ(slurp(folder + "/report.csv"), "report.csv\n");
  r = at({"downloads"});
  EXPECT_EQ(r.out, "report.csv (11 bytes) " + folder + "/report.csv\n");
  r = at({"--json", "downloads"});
  EXPECT_EQ(r.out, "{\"ok\":true,\"folder\":\"" + folder + "\",\"downloads\":[{\"name\":\"report.csv\",\"size\":11,"
                   "\"path\":\"" + folder + "/report.csv\",\"complete\":true}]}\n");
  EXPECT_FALSE(fs::exists(home + "/Downloads"));
  r = at({"wait", "--download", "../report.csv"});
  EXPECT_EQ(r.err, "vorn: wait --download: \"../report.csv\" is no file name\n");

  // --downloads names another folder, read from where open ran.
  ASSERT_EQ(at({"close"}).status, 0);
  ASSERT_EQ(at({"--headless", "open", "--downloads", tmpDir() + "/mine", page}).status, 0);
  ASSERT_EQ(at({"click", "Export"}).status, 0);
  r = at({"wait", "--download", "report.csv"});
  EXPECT_EQ(r.out, "downloaded report.csv (11 bytes) " + tmpDir() + "/mine/report.csv\n");
}

TEST_F(OpenTest, ReusesABrowserThatAlreadyListens) {
  openTab(server().url("/nav/one.html"));
  std::string port = std::to_string(browserPort());
  RunResult r = vorn("open");
  EXPECT_EQ(r.out, port + "\n");
  EXPECT_EQ(r.status, 0) << r.err;

  // With an address it navigates the tab in use as navigate does.
  r = vorn("open", server().url("/nav/two.html"));
  EXPECT_EQ(r.out, port + "\n" + server().url("/nav/two.html") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The port still goes to standard output when the page answers with an error; only the message
  // and the status tell of the failure.
  r = vorn("open", server().url("/status/404"));
  EXPECT_EQ(r.out, port + "\n");
  EXPECT_EQ(r.err, "vorn: " + server().url("/status/404") +
                       " answered 404 \u2014 the page that loaded is the server's error page\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(OpenTest, WithoutAPortItSkipsPortsThatAnswer) {
  // Hold 9222 so that the scan has to move on.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(9222);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // bind fails when another program already has 9222. That serves as well, provided the port
  // answers, which the assertion below checks.
  bool holding = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0;
  if (!holding) ::close(fd);
  ASSERT_TRUE(holding || isPortOpen(9222));
  // Worked out while 9222 is held; otherwise the scan could return 9222 itself.
  int64_t expected = findFreePort(9222);
  ASSERT_GT(expected, 9222);
  Launched guard(tmpDir(), expected);

  RunResult r = runVorn({"--headless", "open"}, {{"TMPDIR", tmpDir()}});
  // The socket stays open until vorn has finished its own scan. If binding failed, it was closed
  // above and mustn't be closed twice.
  if (holding) ::close(fd);
  EXPECT_EQ(r.out, std::to_string(expected) + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(isPortOpen(expected));
}

TEST_F(OpenTest, FailuresAreReported) {
  int64_t port = newPort();
  std::string p = std::to_string(port);
  // Nothing listens: close refuses.
  RunResult r = vornAt(port, {"close"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: no Chrome running on port " + p + "\n");
  EXPECT_EQ(r.status, 1);

  // No browser, or none that starts: a failed open leaves no profile.
  std::string quits = tmpDir() + "/quits";
  // The script's exit code 3 is the number expected in the message for this case below.
  std::ofstream(quits) << "#!/bin/sh\nexit 3\n";
  fs::permissions(quits, fs::perms::owner_all);
  struct noBrowser {
    std::map<std::string, std::string> env;
    std::string err;
  };
  const noBrowser cases[] = {
      {{{"PATH", tmpDir()}}, "vorn: Chrome not found. Install Google Chrome or Chromium\n"},
      {{{"VORN_BROWSER", "/nowhere/chrome"}}, "vorn: browser \"/nowhere/chrome\" not found: not an executable file\n"},
      {{{"VORN_BROWSER", "no-such-browser"}}, "vorn: browser \"no-such-browser\" not found: no such program on PATH\n"},
      {{{"VORN_BROWSER", quits}}, "vorn: Chrome exited before port " + p + " was ready (exit status 3)\n"},
  };
  for (const auto& c : cases) {
    auto env = c.env;
    env["TMPDIR"] = tmpDir();
    r = runVorn({"--headless", "--port", p, "open"}, env);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(tmpDir() + "/vorn-chrome-" + p)) << c.err;
  }

  // A profile directory planted as a link is refused.
  int64_t port2 = newPort();
  // The link leads to a real directory, so the refusal comes from its being a link and not from a
  // missing target.
  fs::create_directory(tmpDir() + "/elsewhere");
  std::string planted = tmpDir() + "/vorn-chrome-" + std::to_string(port2);
  fs::create_directory_symlink(tmpDir() + "/elsewhere", planted);
  r = vornAt(port2, {"open"});
  EXPECT_EQ(r.err, "vorn: refusing profile directory " + planted + ": it is a symbolic link\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(isPortOpen(port2));

  // A port where something else answers is no browser to reuse.
  std::string web = std::to_string(server().port());
  r = vornAt(server().port(), {"open"});
  EXPECT_EQ(r.out, "");
  // The reason in the brackets isn't compared, only the text on either side of it.
  EXPECT_TRUE(r.err.starts_with("vorn: port " + web + " answers, but not as a browser's DevTools endpoint (")) << r.err;
  EXPECT_TRUE(r.err.ends_with("): end what listens there, or choose another port\n")) << r.err;
  EXPECT_EQ(r.status, 1);
}

TEST(Freeport, PrintsAPortAndIgnoresThePortOption) {
  RunResult r = runVorn({"--port", "1", "freeport", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  int port = std::stoi(r.out);
  EXPECT_GT(port, 1);
  EXPECT_LT(port, 65536);
  // stoi stops at the first character that is no digit, so the number is turned back into text to
  // catch anything printed after it.
  EXPECT_EQ(r.out, std::to_string(port) + "\n");
}

TEST(Monitor, WithTooFewWordsReturnsAtOnce) {
  // The first entry spells out its type so that the list's element type can be deduced; the second
  // is then converted to it. The five-second limit keeps a monitor that doesn't return from
  // holding up the run.
  for (std::vector<std::string> args : {std::vector<std::string>{"_monitor"}, {"_monitor", "9222"}}) {
    RunResult r = runVorn(args, {}, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
