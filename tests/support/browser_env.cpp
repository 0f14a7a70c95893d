#include "base/deadline.h"
#include "base/errors.h"
#include "browser/browser.h"
#include "browser/launch.h"
#include "browser/ports.h"
#include "browser_env.h"
#include "devtools/client.h"
#include "http_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

// ---- SharedBrowser ----

namespace {

// The browser's command line: the one `vorn open --headless` uses, plus flags
// that keep a browser on a closed network from reaching out (before the
// final "about:blank").
std::vector<std::string> browserArgs(int port, const std::string& profileDir) {
  std::vector<std::string> args = chromeArgs(port, profileDir, /*headless=*/true,
                                             /*root=*/geteuid() == 0);
  const char* quiet[] = {"--disable-gpu", "--disable-background-networking", "--disable-sync",
                         "--disable-quic"};
  args.insert(args.empty() ? args.end() : args.end() - 1, std::begin(quiet), std::end(quiet));
  return args;
}

// Starts program in a process group of its own (so that killing the group
// takes its helper processes too), standard streams on /dev/null, and TMPDIR
// set to tmpDir: a browser that is killed leaves its scratch files there,
// where the test's clean-up removes them.
Result<pid_t> spawnDetached(const std::string& program, const std::vector<std::string>& args,
                            const std::string& tmpDir) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  for (auto& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> env;
  for (char** e = environ; *e; e++)
    if (!std::string_view(*e).starts_with("TMPDIR=")) env.emplace_back(*e);
  env.push_back("TMPDIR=" + tmpDir);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, ptrs.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("cannot start " + program + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

Result<std::unique_ptr<SharedBrowser>> SharedBrowser::launch() {
  std::unique_ptr<SharedBrowser> b(new SharedBrowser());
  if (b->dir_.path().empty()) return fail("no temporary directory for the browser");
  auto port = freePort();
  if (!port) return std::unexpected(port.error());
  b->port_ = static_cast<int>(*port);

  // The same preferences as a browser that vorn opens.
  std::string profile = b->dir_.path() + "/profile";
  if (auto prepared = prepareProfile(profile); !prepared) return std::unexpected(prepared.error());

  std::string program = findChromePath().value_or("/usr/bin/chromium");
  auto pid = spawnDetached(program, browserArgs(b->port_, profile), b->dir_.path());
  if (!pid) return std::unexpected(pid.error());
  b->pid_ = *pid;

  // From here on, b's destructor kills the browser on every way out.
  if (auto ready = b->waitReady(); !ready) return std::unexpected(ready.error());
  return b;
}

Result<void> SharedBrowser::waitReady() {
  bool exited = false;
  bool ready = waitUntil(
      [&] {
        int wstatus = 0;
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
          kill(-pid_, SIGKILL);  // helpers it left behind
          pid_ = 0;
          exited = true;
          return true;
        }
        auto version = httpRequest("GET", port_, "/json/version", std::chrono::seconds(1));
        return version && version->status == 200;
      },
      std::chrono::seconds(20));
  if (exited)
    return fail("the browser exited before its port " + std::to_string(port_) + " answered");
  if (!ready)
    return fail("the browser's port " + std::to_string(port_) + " did not answer in 20 s");
  return {};
}

SharedBrowser::~SharedBrowser() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// ---- BrowserEnvironment ----

namespace {

std::unique_ptr<SharedBrowser> theBrowser;
std::unique_ptr<TestServer> theServer;

// Adds the environment to every test binary that links this file; see the
// header for why no test file has to ask for it.
[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new BrowserEnvironment);

// Closes the blank tab the browser starts with, so that every test starts
// with no page at all and the tab listing holds only what the test opened.
// A headless browser keeps running without tabs.
void closeStartPage() {
  auto pages = listPages();
  ASSERT_TRUE(pages.has_value()) << pages.error().text;
  for (const auto& p : *pages) httpRequest("GET", browserPort(), "/json/close/" + p.id);
  ASSERT_TRUE(waitUntil([] {
    auto left = listPages();
    return left && left->empty();
  })) << "the start page is still listed";
}

}  // namespace

void BrowserEnvironment::SetUp() {
  theServer = std::make_unique<TestServer>();
  ASSERT_TRUE(theServer->ok()) << theServer->error();
  auto browser = SharedBrowser::launch();
  ASSERT_TRUE(browser.has_value()) << "cannot start the browser: " << browser.error().text;
  theBrowser = std::move(*browser);
  ASSERT_NO_FATAL_FAILURE(closeStartPage());
}

void BrowserEnvironment::TearDown() {
  theBrowser.reset();
  theServer.reset();
}

int browserPort() {
  if (!theBrowser) {
    ADD_FAILURE() << "no shared browser is running";
    return 0;
  }
  return theBrowser->port();
}

TestServer& server() {
  // Tests only run once SetUp has succeeded, so the server is there.
  return *theServer;
}

// ---- targets ----

Result<std::vector<TargetInfo>> listPages() {
  auto reply = httpRequest("GET", browserPort(), "/json/list");
  if (!reply) return std::unexpected(reply.error());
  boost::system::error_code ec;
  boost::json::value list = boost::json::parse(reply->body, ec);
  if (ec || !list.is_array()) return fail("target list is not a JSON array: " + reply->body);
  std::vector<TargetInfo> pages;
  for (const auto& t : list.as_array()) {
    const auto* o = t.if_object();
    if (!o) continue;
    auto text = [&](const char* key) {
      const auto* v = o->if_contains(key);
      return v && v->is_string() ? std::string(v->as_string()) : std::string();
    };
    if (text("type") == "page") pages.push_back({text("id"), text("type"), text("url")});
  }
  return pages;
}

Result<boost::json::value> evaluate(const std::string& targetId, const std::string& expression) {
  auto deadline = devtools::after(std::chrono::seconds(10));
  auto conn = devtools::Connection::open(
      "ws://127.0.0.1:" + std::to_string(browserPort()) + "/devtools/page/" + targetId, deadline);
  if (!conn) return std::unexpected(conn.error());
  boost::json::object params{
      {"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
  auto reply = (*conn)->call("Runtime.evaluate", std::move(params), {}, deadline);
  if (!reply) return std::unexpected(reply.error());
  if (const auto* ex = reply->if_contains("exceptionDetails"))
    return fail("evaluation threw: " + boost::json::serialize(*ex));
  const auto* result = reply->if_contains("result");
  if (!result || !result->is_object())
    return fail("no result in " + boost::json::serialize(*reply));
  const auto* value = result->as_object().if_contains("value");
  return value ? *value : boost::json::value();
}

// ---- TabTest ----

namespace {

// Every byte but the unreserved ones as %XX, so that the browser, which
// unescapes the query of /json/new, gets url back unchanged.
std::string percentEncode(std::string_view url) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : url) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

void TabTest::SetUp() {
  auto pages = listPages();
  ASSERT_TRUE(pages.has_value()) << pages.error().text;
  for (const auto& p : *pages) pagesBefore_.insert(p.id);
}

void TabTest::TearDown() {
  auto pages = listPages();
  if (!pages) {
    ADD_FAILURE() << "cannot list the tabs to close: " << pages.error().text;
    return;
  }
  std::set<std::string> closing;
  for (const auto& p : *pages) {
    if (pagesBefore_.contains(p.id)) continue;
    httpRequest("GET", browserPort(), "/json/close/" + p.id);
    closing.insert(p.id);
  }
  // Closing is asynchronous; the next test must not find these tabs listed.
  bool gone = waitUntil([&] {
    auto now = listPages();
    return now && std::ranges::none_of(*now, [&](const auto& p) { return closing.contains(p.id); });
  });
  if (!gone) ADD_FAILURE() << "tabs of the test still listed after closing them";
}

std::string TabTest::openTab(const std::string& url, bool remember) {
  // The browser's endpoint for a new tab answers only PUT.
  auto reply = httpRequest("PUT", browserPort(), "/json/new?" + percentEncode(url));
  if (!reply || reply->status != 200) {
    ADD_FAILURE() << "cannot open a tab at " << url << ": "
                  << (reply ? reply->body : reply.error().text);
    return {};
  }
  boost::system::error_code ec;
  boost::json::value target = boost::json::parse(reply->body, ec);
  const boost::json::value* id =
      ec || !target.is_object() ? nullptr : target.as_object().if_contains("id");
  if (!id || !id->is_string()) {
    ADD_FAILURE() << "new tab without an id: " << reply->body;
    return {};
  }
  std::string targetId(id->as_string());
  // Commands in the test act on a loaded document, not on the blank one the
  // tab starts with.
  bool loaded = waitUntil([&] {
    auto done = evaluate(targetId, "document.readyState === 'complete' && location.href !== 'about:blank'");
    return done && done->is_bool() && done->as_bool();
  });
  if (!loaded) ADD_FAILURE() << "the tab at " << url << " did not finish loading";
  if (remember) selectTab(targetId);
  return targetId;
}

std::string TabTest::tabFile() const {
  // The shared browser keeps its id while the binary runs.
  static const std::string key = [] {
    auto version = httpRequest("GET", browserPort(), "/json/version");
    boost::system::error_code ec;
    boost::json::value v = version ? boost::json::parse(version->body, ec) : boost::json::value();
    const boost::json::value* url = ec || !v.is_object() ? nullptr : v.as_object().if_contains("webSocketDebuggerUrl");
    std::string key = url && url->is_string() ? browserKey(url->as_string()) : std::string();
    if (key.empty()) ADD_FAILURE() << "the browser names no id in its /json/version";
    return key;
  }();
  return tmpDir() + "/vorn-" + key + ".tab";
}

void TabTest::selectTab(const std::string& targetId) {
  std::ofstream out(tabFile(), std::ios::trunc);
  out << targetId;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << tabFile();
}

RunResult TabTest::vornWith(std::vector<std::string> args,
                            const std::map<std::string, std::string>& env,
                            std::chrono::seconds timeout) {
  args.insert(args.begin(), {"--port", std::to_string(browserPort())});
  std::map<std::string, std::string> vars = {{"TMPDIR", tmpDir()}};
  for (const auto& [name, value] : env) vars[name] = value;
  return runVorn(args, vars, timeout);
}

void InProcessTabTest::SetUp() {
  TabTest::SetUp();
  if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
  setenv("TMPDIR", tmpDir().c_str(), 1);
  opts_.port = browserPort();
}

void InProcessTabTest::TearDown() {
  if (oldTmp_) setenv("TMPDIR", oldTmp_->c_str(), 1);
  else unsetenv("TMPDIR");
  TabTest::TearDown();
}
