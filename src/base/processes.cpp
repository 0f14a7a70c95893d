#include "base/processes.h"
#include "base/deadline.h"
#include "base/errors.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

Result<pid_t> spawnProcess(const std::string& program, const std::vector<std::string>& args,
                           spawnOptions options) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  for (int fd : {1, 2}) {
    if (options.output >= 0)
      posix_spawn_file_actions_adddup2(&fa, options.output, fd);
    else
      posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A handler of ours must not carry over into the child as a blocked or
  // ignored signal.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return fail(std::strerror(rc));
  return pid;
}

std::string exitReason(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
  return "ended";
}

bool reap(pid_t pid, int* status) {
  int ignored = 0;
  pid_t r = -1;
  while ((r = ::waitpid(pid, status ? status : &ignored, 0)) < 0 && errno == EINTR) {
  }
  return r == pid;
}

Result<pid_t> childRegistry::spawn(const std::function<Result<pid_t>()>& spawn, bool group, bool shared) {
  std::lock_guard lock(mutex_);
  if (closed_) return fail("the run is being interrupted");
  auto pid = spawn();
  if (pid) children_.push_back({*pid, group, shared ? nullptr : threadCancelToken()});
  return pid;
}

namespace {

// The kill signal to a recorded child, or to its whole group.
void killChild(pid_t pid, bool group) { ::kill(group ? -pid : pid, SIGKILL); }

}  // namespace

template <class Match>
void childRegistry::endWhere(Match match) {
  std::vector<pid_t> ended;
  {
    // Killed under the lock, so that an interruption cannot signal the same
    // number once it has been reaped and given to another process.
    std::lock_guard lock(mutex_);
    for (const auto& c : children_)
      if (match(c)) {
        killChild(c.pid, c.group);
        ended.push_back(c.pid);
      }
    std::erase_if(children_, match);
  }
  for (pid_t pid : ended) reap(pid);
}

void childRegistry::endOwnedBy(const cancelToken* owner) {
  if (owner) endWhere([&](const child& c) { return c.owner == owner; });
}

void childRegistry::endShared() {
  endWhere([](const child& c) { return c.owner == nullptr; });
}

void childRegistry::end(pid_t pid) {
  endWhere([&](const child& c) { return c.pid == pid; });
}

void childRegistry::forget(pid_t pid) {
  std::lock_guard lock(mutex_);
  std::erase_if(children_, [&](const child& c) { return c.pid == pid; });
}

void childRegistry::closeAndEndAll() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& c : children_) killChild(c.pid, c.group);
  for (const auto& c : children_) reap(c.pid);
  children_.clear();
}

childRegistry& runChildren() {
  static childRegistry registry;
  return registry;
}
