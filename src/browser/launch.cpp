#include "browser/launch.h"
#include "base/limits.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/files.h"
#include "base/processes.h"
#include "base/text.h"
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include "browser/browser.h"
#include "browser/navigation.h"
#include "browser/ports.h"

namespace {


bool executableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Creates dir with its missing parents, mode 0755; failures are left to the
// caller's later checks.
void makeDirs(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); i++)
    if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0755);
}

// A directory that someone else planted (a link, or another user's) would let
// them read or steer the browser's profile.
Result<void> checkOwnDirectory(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode))
    return fail(fmt::format("refusing profile directory {}: it is a symbolic link", dir));
  if (st.st_uid != ::geteuid())
    return fail(fmt::format("refusing profile directory {}: it belongs to another user (uid {})", dir, st.st_uid));
  return {};
}

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The failure of a browser that has exited before its port was ready
// (what names the port, and the option that would have spared a display),
// or nothing while it runs. The process is left to be reaped by the caller
// ending it: until then its number still names its group, whose other
// processes (the zygotes of a browser that gave up) must go with it.
std::optional<Error> exitedEarly(pid_t pid, std::string_view port, bool headless, std::string_view headlessHint) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
    return std::nullopt;
  std::string msg = fmt::format("Chrome exited before {} was ready ({})", port, exitReason(info));
  if (!headless && !haveDisplay())
    msg += fmt::format("\nno display is set (DISPLAY is empty): run it with a display, or use {}", headlessHint);
  return Error{msg};
}

// Waits until the browser answers on port, or fails once it has exited or the
// wait is over.
Result<void> waitForPort(int64_t port, pid_t pid, bool headless) {
  return poll(after(portWaitTimeout), portProbeInterval, [&]() -> Result<void> {
    if (isPortOpen(port)) return {};
    if (auto e = exitedEarly(pid, fmt::format("port {}", port), headless, "vorn --headless open"))
      return std::unexpected(*e);
    return fail(fmt::format("Chrome started but port {} not ready after 10s", port), ErrorKind::notFoundYet);
  });
}

// Waits until the browser launched with profile (on a port of the system's
// choosing) has written its port into the profile and answers there: that
// port. Fails as waitForPort does.
Result<int64_t> waitForActivePort(const std::string& profile, pid_t pid, bool headless,
                                  std::optional<Clock::duration> timeout, std::string_view timeoutText) {
  int64_t port = 0;
  auto ready = poll(after(timeout.value_or(portWaitTimeout)), std::chrono::milliseconds(20), [&]() -> Result<void> {
    // The first line is the port; the browser writes the file once it
    // listens there.
    if (auto text = readOwnFile(joinPath(profile, "DevToolsActivePort"), 4096)) {
      auto first = parseInt(text->substr(0, text->find('\n')));
      if (first && *first > 0 && *first < 65536 && isPortOpen(*first)) {
        port = *first;
        return {};
      }
    }
    if (auto e = exitedEarly(pid, "its DevTools port", headless, "vorn test --headless")) return std::unexpected(*e);
    return fail(fmt::format("Chrome started but its DevTools port was not ready after {}", timeoutText),
                ErrorKind::notFoundYet);
  });
  // A browser that could not start, or not in time, is the machine's
  // failure, not the test's.
  if (!ready) return fail(ready.error().text, ErrorKind::environment);
  return port;
}

// Steps 12-14 of open: attach to the blank tab, remember it, load url.
Result<void> loadFirstPage(cliOptions& opts, const std::string& url) {
  auto c = connect(opts);
  if (!c) return wrap("chrome started but could not be driven", c.error());
  if (auto r = rememberTab(c->browser, c->page->targetId()); !r)
    return wrap("cannot remember the session tab", r.error());
  if (auto r = loadURL(*c->page, url); !r) return r;
  c->page->settle(devtools::after(loadTimeout));
  return {};
}

// The words of VORN_BROWSER_ARGS: split at white space, double quotes
// grouping (and dropped).
std::vector<std::string> browserArgsFromEnv() {
  const char* env = std::getenv("VORN_BROWSER_ARGS");
  std::vector<std::string> out;
  if (!env) return out;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char* c = env; *c; ++c) {
    if (*c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (*c == ' ' || *c == '\t' || *c == '\n')) {
      if (inWord) out.push_back(std::exchange(word, {}));
      inWord = false;
    } else {
      word += *c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

}  // namespace

std::string profileDirectory(int64_t port) { return joinPath(tempDir(), fmt::format("vorn-chrome-{}", port)); }

std::string preferencesJson(const std::string& downloadsDir) {
  std::string downloads;
  if (!downloadsDir.empty()) {
    std::string dir = boost::json::serialize(boost::json::value(downloadsDir));
    downloads = fmt::format(R"(,"download":{{"default_directory":{},"prompt_for_download":false,)"
                            R"("directory_upgrade":true}},"savefile":{{"default_directory":{}}})",
                            dir, dir);
  }
  return R"({"credentials_enable_service":false,"profile":{"password_manager_enabled":false},)"
         R"("translate":{"enabled":false},"translate_blocked_languages":)"
         R"(["en","es","fr","de","pt","it","zh","ja","ko","ru","ar"])" +
         downloads + "}";
}

Result<void> prepareProfile(const std::string& profileDir, const std::string& downloadsDir) {
  std::string defaultDir = joinPath(profileDir, "Default");
  makeDirs(profileDir);
  if (auto r = checkOwnDirectory(profileDir); !r) return r;
  ::mkdir(defaultDir.c_str(), 0755);
  if (auto r = checkOwnDirectory(defaultDir); !r) return r;
  (void)replaceFileSafely(joinPath(defaultDir, "Preferences"), preferencesJson(downloadsDir));
  return {};
}

std::vector<std::string> chromeArgs(int64_t port, const std::string& profileDir, bool headless, bool root) {
  std::vector<std::string> args = {
      fmt::format("--remote-debugging-port={}", port),
      "--user-data-dir=" + profileDir,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-default-apps",
      "--disable-popup-blocking",
      "--disable-translate",
      // Besides prompts nobody answers: the omnibox popup that each new
      // window would load as a page of its own, and the spare renderer kept
      // ready for the next site (each browser context, so each test, would
      // start two processes more).
      "--disable-features=PasswordManagerOnboarding,PasswordManagerBubble,TranslateUI,Translate,"
      "WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,SpareRendererForSitePerProcess",
      "--disable-component-update",
      "--disable-extensions",
      "--window-size=1280,900",
  };
  if (headless) args.push_back("--headless=new");
  // The browser refuses to run as root inside its sandbox.
  if (root) args.push_back("--no-sandbox");
  for (auto& extra : browserArgsFromEnv()) args.push_back(std::move(extra));
  args.push_back("about:blank");
  return args;
}

std::string findInPath(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  for (const auto& name : names) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string_view::npos) end = dirs.size();
      std::string_view dir = dirs.substr(start, end - start);
      // A relative entry (".", or an empty one) would pick up whatever lies
      // in the current directory.
      if (!dir.empty() && dir.front() == '/') {
        std::string candidate = joinPath(dir, name);
        if (executableFile(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  return {};
}

Result<std::string> findChromePath(const std::string& named) {
  std::string chosen = named;
  if (chosen.empty())
    if (const char* env = std::getenv("VORN_BROWSER"); env && *env) chosen = env;
  if (!chosen.empty()) {
    std::string p = chosen.find('/') == std::string::npos ? findInPath({chosen}) : chosen;
    if (p.empty() || !executableFile(p))
      return fail(fmt::format("browser {} not found: {}", quote(chosen),
                              p.empty() ? "no such program on PATH" : "not an executable file"),
                  ErrorKind::environment);
    return p;
  }
  auto p = findInPath({"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"});
  if (p.empty()) return fail("Chrome not found. Install Google Chrome or Chromium", ErrorKind::environment);
  return p;
}

std::string downloadsDirectory(int64_t port) {
  return joinPath(tempDir(), fmt::format("vorn-downloads-{}", port));
}

pid_t profileBrowser(const std::string& profileDir) {
  char target[4096];
  ssize_t n = ::readlink(joinPath(profileDir, "SingletonLock").c_str(), target, sizeof target - 1);
  if (n <= 0) return 0;
  std::string_view lock(target, static_cast<size_t>(n));
  auto dash = lock.rfind('-');
  if (dash == std::string_view::npos) return 0;
  auto pid = parseInt(lock.substr(dash + 1));
  if (!pid || *pid <= 0) return 0;
  // The lock names a process on the machine it was made on: only one here,
  // of ours, started with this very profile, is the browser.
  if (!startedWith(static_cast<pid_t>(*pid), "--user-data-dir=" + profileDir)) return 0;
  return static_cast<pid_t>(*pid);
}

bool removeProfileOnceGone(pid_t browser, const std::string& profileDir, Deadline deadline) {
  auto gone = poll(deadline, std::chrono::milliseconds(20), [&]() -> Result<void> {
    if (processEnded(browser)) return {};
    return fail("the browser still runs", ErrorKind::notFoundYet);
  });
  if (!gone) return false;
  removeTree(profileDir);
  return true;
}

Result<pid_t> startMonitor(int64_t port, int64_t pid, const std::string& program) {
  std::string self = program;
  if (self.empty()) {
    auto found = thisProgram();
    if (!found) return std::unexpected(found.error());
    self = std::move(*found);
  }
  return spawnProcess(self, {"_monitor", std::to_string(port), std::to_string(pid)});
}

namespace {

// open in a test: a browser of the test's own, with its private profile (its
// temporary files inside it too), on a port that the system picks: no other
// run on the machine can take the same one. It is in a process group of its
// own, so that ending the group ends every process of the browser at once.
Result<void> openPrivateBrowser(cliOptions& opts, const std::optional<std::string>& url,
                                const std::function<void(int64_t)>& announce) {
  const std::string& profile = opts.profileDir;
  auto chrome = findChromePath(opts.browserPath);
  if (!chrome) return std::unexpected(chrome.error());
  if (auto r = prepareProfile(profile, opts.downloadsDir); !r) return r;
  std::string tmp = joinPath(profile, "tmp");
  ::mkdir(tmp.c_str(), 0700);
  auto args = chromeArgs(0, profile, opts.headless, ::geteuid() == 0);
  auto pid = runChildren().spawn(
      [&] { return spawnProcess(*chrome, args, {.ownGroup = true, .env = {"TMPDIR=" + tmp}}); }, true);
  if (!pid) return wrap("failed to start Chrome", pid.error());
  opts.chromePID = *pid;
  auto port = waitForActivePort(profile, *pid, opts.headless, opts.browserTimeout, opts.browserTimeoutText);
  if (!port) {
    runChildren().end(*pid);
    return std::unexpected(port.error());
  }
  opts.port = *port;
  forgetTab(*port);
  announce(*port);
  if (!url) return {};
  return loadFirstPage(opts, *url);
}

}  // namespace

Result<void> openBrowser(cliOptions& opts, const std::optional<std::string>& url,
                         const std::function<void(int64_t)>& announce) {
  if (!opts.profileDir.empty()) return openPrivateBrowser(opts, url, announce);
  bool haveURL = url.has_value();
  int64_t port = opts.portGiven ? opts.port : findFreePort(9222);

  if (isPortOpen(port)) {
    if (auto r = checkDevTools(port); !r) return r;
    announce(port);
    if (!haveURL) return {};
    opts.port = port;
    return navigateTo(opts, *url);
  }

  forgetTab(port);
  auto chrome = findChromePath(opts.browserPath);
  if (!chrome) return std::unexpected(chrome.error());
  std::string profile = profileDirectory(port);
  std::string downloads = opts.downloadsDir.empty() ? downloadsDirectory(port) : opts.downloadsDir;
  // What a failed open removes: the profile, when this open made it.
  struct stat before {};
  bool made = ::lstat(profile.c_str(), &before) != 0;
  auto dropProfile = [&] {
    if (made) removeTree(profile);
  };
  if (auto r = prepareProfile(profile, downloads); !r) {
    dropProfile();
    return r;
  }
  auto args = chromeArgs(port, profile, opts.headless, ::geteuid() == 0);

  // Recorded, so that an interrupted test run ends it too.
  auto pid = runChildren().spawn([&] { return spawnProcess(*chrome, args); }, false);
  if (!pid) {
    dropProfile();
    return wrap("failed to start Chrome", pid.error());
  }
  opts.chromePID = *pid;

  if (auto r = waitForPort(port, *pid, opts.headless); !r) {
    // A browser whose port never answered serves nobody: it goes, and its
    // profile with it, before the error is reported.
    runChildren().end(*pid);
    dropProfile();
    return r;
  }
  if (!opts.headless)
    if (auto monitor = startMonitor(port, *pid)) opts.monitorPID = *monitor;
  announce(port);
  if (!haveURL) return {};
  opts.port = port;
  return loadFirstPage(opts, *url);
}
