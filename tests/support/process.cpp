/*
 * Starts programs with posix_spawn, collects their output and exit status, and gives tests the
 * waiting and cleanup they need around them. runProgram blocks: the child writes into two pipes,
 * which collect empties while it watches for the exit until the deadline. BackgroundProgram writes
 * to a file instead and leaves the waiting to waitExit or the destructor. Both start through
 * spawnWith and translate the result with exitStatus. A child is signalled or waited for only
 * until it is reaped, because its pid may then pass to another process.
 */
#include "base/deadline.h"
#include "browser/ports.h"
#include "process.h"

#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The current environment with overrides applied, as "NAME=value" texts.
std::vector<std::string> buildEnvironment(const std::map<std::string, std::string>& overrides) {
  // Inherited variables that are overridden are left out first, then the overrides are added, so
  // an overridden name never appears twice. With {{"TMPDIR", "/x"}}, an inherited TMPDIR=/tmp is
  // skipped and TMPDIR=/x appended; with unsetEnv it is skipped and nothing takes its place.
  std::vector<std::string> vars;
  for (char** e = environ; *e; e++) {
    std::string_view var = *e;
    if (!overrides.contains(std::string(var.substr(0, var.find('='))))) vars.emplace_back(var);
  }
  for (const auto& [name, value] : overrides)
    if (value != unsetEnv) vars.push_back(name + "=" + value);
  return vars;
}

// The null-terminated array that posix_spawn expects. It points into texts, which must stay alive
// and unchanged while the array is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> ptrs;
  for (auto& t : texts) ptrs.push_back(t.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// A child killed by SIGKILL (9) gives 128 + 9 = 137.
int exitStatus(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Appends what fd has to out; false at end of file or on an error.
bool drain(int fd, std::string& out) {
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  // An interrupted or empty read says nothing about the end of the pipe, so it stays open for the
  // next poll.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  out.append(buf, static_cast<size_t>(n));
  return true;
}

// Reads both pipes until the child has exited and the pipes are closed or
// empty (a grandchild may hold them open for long), or until the deadline.
// Returns whether the child was reaped: false when it outlived the deadline.
bool collect(pid_t pid, int outFd, int errFd, RunResult& r, Clock::time_point deadline,
             int& wstatus) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  bool exited = false;
  for (;;) {
    bool open = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (exited && !open) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A grandchild that keeps writing could hold the loop here for good; if the child itself is
    // already reaped, the deadline still counts as success.
    if (left.count() <= 0) return exited;
    // The poll wakes now and then to notice an exit while a pipe stays open;
    // once the child is gone, only what is already buffered is taken.
    int wait = exited ? 0 : static_cast<int>(std::min<long>(left.count(), 100));
    int n = poll(fds, 2, wait);
    if (n < 0 && errno != EINTR) {
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return exited;
    }
    if (n < 0) continue;  // interrupted: revents hold nothing new
    for (int i = 0; i < 2; i++) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN; the read then returns 0,
      // and the entry becomes -1, which poll ignores. The caller still closes the real descriptor.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!drain(fds[i].fd, *sinks[i])) fds[i].fd = -1;
    }
    // This stands before the waitpid, so an exit noticed in this round leads to at least one more
    // poll, which picks up what the child wrote just before it ended.
    if (exited && n == 0) return true;
    if (!exited && waitpid(pid, &wstatus, WNOHANG) == pid) exited = true;
  }
}

// posix_spawn of path with args (the program name in front) and the
// environment with env's changes; destroys actions. 0 or the error number.
int spawnWith(pid_t* pid, const std::string& path, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, posix_spawn_file_actions_t* actions) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = buildEnvironment(env);
  auto argPtrs = pointers(argv);
  auto envPtrs = pointers(envp);
  int rc = posix_spawn(pid, path.c_str(), actions, nullptr, argPtrs.data(), envPtrs.data());
  // The actions are used up whether or not the start succeeded, so callers must initialise them
  // anew for each call.
  posix_spawn_file_actions_destroy(actions);
  return rc;
}

}  // namespace

RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, std::chrono::seconds timeout) {
  RunResult r;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return r;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    close(outPipe[0]), close(outPipe[1]);
    return r;
  }

  // The child gets /dev/null, the two pipes, and no other descriptor of ours
  // (the test server's sockets would otherwise outlive it in a browser the
  // child starts).
  posix_spawn_file_actions_t actions;
  // The child performs these in the order added: the pipe ends must be copied to 1 and 2 before
  // everything from 3 up is closed. The copies made by dup2 do not inherit O_CLOEXEC and so
  // survive the exec.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  int rc = spawnWith(&pid, path, args, env, &actions);
  // While the parent holds a write end, its pipe never reaches end of file, and collect would not
  // see it close.
  close(outPipe[1]), close(errPipe[1]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(rc);
    close(outPipe[0]), close(errPipe[0]);
    return r;
  }

  int wstatus = 0;
  if (!collect(pid, outPipe[0], errPipe[0], r, Clock::now() + timeout, wstatus)) {
    kill(pid, SIGKILL);
    // A blocking wait is fine after SIGKILL; it also fills wstatus, from which the status 137
    // comes.
    waitpid(pid, &wstatus, 0);
    ADD_FAILURE() << path << " still running after " << timeout.count() << " s; killed";
  }
  close(outPipe[0]), close(errPipe[0]);
  r.status = exitStatus(wstatus);
  return r;
}

BackgroundProgram::BackgroundProgram(const std::string& path, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Descriptor 2 is a copy of 1 rather than a second open, so both share one file offset and do
  // not overwrite each other's output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  int rc = spawnWith(&pid_, path, args, env, &actions);
  if (rc != 0) {
    // posix_spawn leaves the pid unspecified on failure. With 0, waitExit returns -1 and the
    // destructor does nothing; kill with pid 0 would signal the test's own process group.
    pid_ = 0;
    ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(rc);
  }
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ <= 0 || status_ >= 0) return;
  kill(pid_, SIGKILL);
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
}

int BackgroundProgram::waitExit(std::chrono::milliseconds within) {
  // Once reaped, the stored status answers later calls, as a second waitpid would find no such
  // child.
  if (pid_ <= 0 || status_ >= 0) return status_;
  waitUntil(
      [&] {
        int wstatus = 0;
        if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return false;
        status_ = exitStatus(wstatus);
        return true;
      },
      within);
  return status_;
}

RunResult runVorn(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, std::chrono::seconds timeout) {
  return runProgram(VORN_BIN, args, env, timeout);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  // The condition is tried before the clock, so it runs at least once even when within is zero,
  // and once more after the last sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void stopLaunchedBrowser(const std::string& tmpDir, int64_t port) {
  std::string p = std::to_string(port);
  if (isPortOpen(port)) runVorn({"--port", p, "close"}, {{"TMPDIR", tmpDir}});
  if (waitUntil([&] { return !isPortOpen(port); })) return;
  if (pid_t pid = lockedBrowserPid(tmpDir, port); pid > 0) ::kill(pid, SIGKILL);
}

pid_t lockedBrowserPid(const std::string& tmpDir, int64_t port) {
  std::error_code ec;
  std::string lock = std::filesystem::read_symlink(
      tmpDir + "/vorn-chrome-" + std::to_string(port) + "/SingletonLock", ec);
  // The last dash counts, because the text before it may hold dashes too: "my-host-4321" gives
  // 4321.
  auto dash = lock.rfind('-');
  if (ec || dash == std::string::npos) return 0;
  pid_t pid = 0;
  const char* end = lock.data() + lock.size();
  auto [rest, err] = std::from_chars(lock.data() + dash + 1, end, pid);
  // The digits must reach the end of the target, so "host-12x" gives 0. Zero and negative numbers
  // are refused because kill would take them as process groups.
  return err == std::errc() && rest == end && pid > 0 ? pid : 0;
}

bool processRunning(pid_t pid) {
  // Signal 0 only checks for existence; an error other than ESRCH, such as EPERM, means that the
  // process is there.
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return false;
  // The state follows the command name, which is in parentheses and may
  // itself hold any character.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat(std::istreambuf_iterator<char>(f), {});
  // For "4321 (a) b) S 1" the last parenthesis ends the name, and the state S stands two
  // characters after it. A process that vanished meanwhile leaves the text empty and counts as not
  // running.
  auto paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  char state = stat[paren + 2];
  return state != 'Z' && state != 'X';
}

TempDir::TempDir() {
  std::string tmpl = "/tmp/vorn-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed port asks the system for a free one, and getsockname writes the choice back into
  // addr. If a step fails, the later ones are skipped and port_ stays 0.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
  port_ = ntohs(addr.sin_port);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}
