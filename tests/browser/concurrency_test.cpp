// What several tests running in one process rely on: the shared resolver
// cache, the bounded event queue, and processes we spawn that keep nothing
// of ours and can be reaped.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/deadline.h"
#include "browser/launch.h"
#include "browser/ports.h"
#include "browser_env.h"
#include "devtools/client.h"
#include "http_client.h"

namespace {

class ConcurrencyTest : public TabTest {};

TEST_F(ConcurrencyTest, ManyThreadsShareTheResolverCache) {
  // Two endpoints by turns, so that the cached answer keeps changing hands.
  std::atomic<int> failures{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; i++) {
        bool toBrowser = (i + t) % 2 == 0;
        auto body = devtools::httpGet("localhost", toBrowser ? browserPort() : server().port(),
                                      toBrowser ? "/json/version" : "/hello.html",
                                      after(std::chrono::seconds(10)));
        if (!body || body->empty()) failures++;
      }
    });
  threads.clear();  // joins
  EXPECT_EQ(failures, 0);
}

TEST_F(ConcurrencyTest, EventQueueKeepsOnlyTheNewest) {
  auto version = httpRequest("GET", browserPort(), "/json/version");
  ASSERT_TRUE(version.has_value());
  std::string ws(boost::json::parse(version->body).at("webSocketDebuggerUrl").as_string());
  auto conn = devtools::Connection::open(ws, after(std::chrono::seconds(10)));
  ASSERT_TRUE(conn.has_value()) << conn.error().text;
  auto& c = **conn;
  c.setEventLimit(5);
  ASSERT_TRUE(c.call("Target.setDiscoverTargets", {{"discover", true}}, {}, after(std::chrono::seconds(10))));

  // Every new tab brings several events that nobody waits for.
  for (int i = 0; i < 4; i++) openTab(server().url("/hello.html"), false);
  ASSERT_TRUE(c.call("Target.getTargets", {}, {}, after(std::chrono::seconds(10))));
  EXPECT_LE(c.queuedEvents(), 5u);

  // What comes next is still found.
  std::string id = openTab(server().url("/nav/one.html"), false);
  auto created = c.waitEvent(
      "Target.targetInfoChanged", {},
      [&](const devtools::Event& e) {
        const auto& info = e.params.at("targetInfo").as_object();
        return info.at("targetId").as_string() == id &&
               info.at("url").as_string() == server().url("/nav/one.html");
      },
      after(std::chrono::seconds(10)));
  EXPECT_TRUE(created.has_value()) << created.error().text;
  EXPECT_LE(c.queuedEvents(), 5u);
}

// The browser outlives the command that started it: it must not hold the
// sockets and files of whatever else the process was doing.
TEST_F(ConcurrencyTest, ALaunchedBrowserInheritsNoDescriptor) {
  int held = ::socket(AF_INET, SOCK_STREAM, 0);  // not close-on-exec, as Asio's are not
  ASSERT_GE(held, 0);
  struct stat st {};
  ASSERT_EQ(fstat(held, &st), 0);
  std::string heldLink = "socket:[" + std::to_string(st.st_ino) + "]";

  auto port = freePort();
  ASSERT_TRUE(port.has_value());
  std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", tmpDir().c_str(), 1);
  cliOptions opts;
  opts.port = *port;
  opts.portGiven = true;
  opts.headless = true;
  auto opened = openBrowser(opts, std::nullopt, [](int64_t) {});
  if (oldTmp.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", oldTmp.c_str(), 1);
  ::close(held);
  ASSERT_TRUE(opened.has_value()) << opened.error().text;
  ASSERT_GT(opts.chromePID, 0);
  EXPECT_EQ(opts.monitorPID, 0);  // headless: no watcher

  std::vector<std::string> inherited;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(opts.chromePID) + "/fd", ec)) {
    auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && target.string() == heldLink) inherited.push_back(fd.path().filename().string());
  }
  EXPECT_TRUE(inherited.empty()) << "the browser holds our socket as descriptor " << inherited.front();

  // The browser is our child: end it and reap it.
  stopLaunchedBrowser(tmpDir(), *port);
  int status = 0;
  EXPECT_EQ(waitpid(static_cast<pid_t>(opts.chromePID), &status, 0), opts.chromePID);
}

TEST(Monitor, TheWatchersProcessIsOursToReap) {
  // With no browser to watch the watcher ends at once.
  auto pid = startMonitor(1, 0, VORN_BIN);
  ASSERT_TRUE(pid.has_value()) << pid.error().text;
  int status = -1;
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
