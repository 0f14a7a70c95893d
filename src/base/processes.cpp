/*
 * Starts child processes, reads their state from /proc, and keeps the ones a run must end in two
 * records: the registry's list in this process and a copy in a forked guard, fed line by line
 * through a pipe. The registry reports a child to the guard while it holds its own lock, and
 * tellGuard then takes guardMutex, so the locks nest in that order. When the pipe closes, the
 * guard ends whatever its copy still lists.
 */
#include "base/processes.h"
#include "base/limits.h"
#include "base/deadline.h"
#include "base/errors.h"
#include "base/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

extern char** environ;

Result<pid_t> spawnProcess(const std::string& program, const std::vector<std::string>& args,
                           spawnOptions options) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child carries out these actions in the order they are added, before it runs the program.
  // The folder change is among them, so a relative program path with a slash is read from
  // options.dir.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  for (int fd : {1, 2}) {
    if (options.output >= 0)
      posix_spawn_file_actions_adddup2(&fa, options.output, fd);
    else
      posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_WRONLY, 0);
  }
  // Must come after the copies to 1 and 2: options.output is usually 3 or higher and would be
  // closed before it was copied.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.dir.c_str());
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
    // Group 0 makes the child's own pid the group's number, which is what lets killChild reach the
    // whole group through -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char** envp = environ;
  std::vector<char*> changed;
  if (!options.env.empty()) {
    // Keeps the "=" in the name, so that "A=1" gives "A=" and replaces only A, while "AB=2" gives
    // "AB=" and stays.
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
    for (char** e = environ; *e; e++) {
      std::string_view name = nameOf(*e);
      if (std::none_of(options.env.begin(), options.env.end(),
                       [&](const std::string& mine) { return nameOf(mine) == name; }))
        changed.push_back(*e);
    }
    for (const auto& mine : options.env) changed.push_back(const_cast<char*>(mine.c_str()));
    changed.push_back(nullptr);
    envp = changed.data();
  }
  pid_t pid = 0;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp)
               : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // The spawn calls return the error number instead of setting errno.
  if (rc != 0) return fail(std::strerror(rc));
  return pid;
}

std::string exitReason(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
  return "ended";
}

// si_status holds the exit code or the signal number, and only si_code tells which.
std::string exitReason(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return fmt::format("exit status {}", info.si_status);
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
    return fmt::format("killed by signal {} ({})", info.si_status, strsignal(info.si_status));
  return "ended";
}

Result<std::string> thisProgram() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fail(fmt::format("cannot find this program: {}", std::strerror(errno)));
  // readlink writes no closing NUL, so the length has to come from n.
  return std::string(buf, static_cast<size_t>(n));
}

std::optional<char> processState(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // "pid (name) state ...", where the name may hold any character.
  auto stat = readOwnFile(fmt::format("/proc/{}/stat", pid), 1 << 16);
  if (!stat) return std::nullopt;
  // The last ")" ends the name even when the name holds one: in "7 (a) b) S 1" it is at 7, and the
  // state S two further on, at 9.
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
  return (*stat)[close + 2];
}

bool startedWith(pid_t pid, std::string_view word) {
  if (pid <= 0) return false;
  auto commandLine = readOwnFile(fmt::format("/proc/{}/cmdline", pid), 1 << 20);
  if (!commandLine) return false;
  // The arguments, each ended by a NUL byte; a process that rewrote its
  // title (a browser's helpers do) has them in one, spaces between.
  auto separates = [](char c) { return c == '\0' || c == ' '; };
  const std::string& line = *commandLine;
  // A hit inside a longer argument does not count, and the search goes on one byte later:
  // "--port=92" is found in "--port=9222" but is followed by "2", no separator.
  for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
    size_t end = at + word.size();
    if ((at == 0 || separates(line[at - 1])) && (end == line.size() || separates(line[end]))) return true;
  }
  return false;
}

bool processEnded(pid_t pid) {
  if (pid <= 0) return true;
  // Signal 0 only asks whether the process exists. Any error but ESRCH, such as a lack of
  // permission, leaves the question to its state; a state that cannot be read counts as not ended.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  auto state = processState(pid);
  return state && (*state == 'Z' || *state == 'X');
}

bool reap(pid_t pid, int* status) {
  int ignored = 0;
  pid_t r = -1;
  while ((r = ::waitpid(pid, status ? status : &ignored, 0)) < 0 && errno == EINTR) {
  }
  return r == pid;
}

namespace {

// The write end of the pipe to the run's guard, and the guard's pid.
int guardPipe = -1;
pid_t guardPid = 0;
// Covers guardPipe and guardPid, and keeps lines from two threads from mixing when one line takes
// several writes.
std::mutex guardMutex;

// One line to the guard: "+ PID G" (a child, G 1 for its whole group),
// "- PID", "d PATH", "x PATH" (a folder, and one forgotten). A guard that is
// gone guards nothing; the run goes on.
void tellGuard(const std::string& line) {
  std::lock_guard lock(guardMutex);
  if (guardPipe < 0) return;
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(guardPipe, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

// The kill signal to a recorded child, or to its whole group.
void killChild(pid_t pid, bool group) { ::kill(group ? -pid : pid, SIGKILL); }

// The guard's life: listen until the pipe closes, then end what is left.
[[noreturn]] void guardMain(int fd, remoteEnder endRemote) {
  std::map<pid_t, bool> children;
  std::set<std::string> folders;
  std::set<std::string> remotes;
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A read may end in the middle of a line; the rest stays in pending until its newline arrives.
    pending.append(buf, static_cast<size_t>(n));
    for (size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n')) {
      std::string line = pending.substr(0, lf);
      pending.erase(0, lf + 1);
      if (line.size() < 3) continue;
      std::string arg = line.substr(2);
      switch (line[0]) {
        case '+': {
          pid_t pid = static_cast<pid_t>(std::atol(arg.c_str()));
          // "+ 41 1" leaves "41 1": atol stops at the space and gives 41, and the ending " 1"
          // marks a group. A pid of 0 is refused, since killing 0 would hit the guard's own group.
          if (pid > 0) children[pid] = arg.ends_with(" 1");
          break;
        }
        case '-': children.erase(static_cast<pid_t>(std::atol(arg.c_str()))); break;
        case 'd': folders.insert(arg); break;
        case 'x': folders.erase(arg); break;
        // Lines "r" and "y" add and drop a remote thing, kept as plain text for endRemote.
        case 'r': remotes.insert(arg); break;
        case 'y': remotes.erase(arg); break;
        default: break;
      }
    }
  }
  for (const auto& [pid, group] : children) killChild(pid, group);
  if (endRemote)
    for (const auto& what : remotes) endRemote(what);
  // The killed browsers write into their folders until they are gone.
  auto until = std::chrono::steady_clock::now() + endGrace;
  // The children are the run's, not the guard's, so it cannot wait for them and polls instead. One
  // time limit serves them all together.
  for (const auto& [pid, group] : children)
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const auto& folder : folders) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  ::_exit(0);
}

}  // namespace

void startRunGuard(remoteEnder endRemote) {
  std::lock_guard lock(guardMutex);
  if (guardPipe >= 0) return;
  int fds[2];
  // Close-on-exec keeps the write end out of started programs; a copy living on there would hide
  // the run's death from the guard.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    // Not stopped by the interruption that stops the run (the run ends its
    // children itself then), only by the end of the pipe.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    // The guard lets go of the run's standard streams, moves the read end to 3 and closes the
    // rest. That includes its own copy of the write end, without which the pipe would never end.
    int null = ::open("/dev/null", O_RDWR);
    for (int std : {0, 1, 2}) ::dup2(null, std);
    ::dup2(fds[0], 3);
    ::close_range(4, ~0U, 0);
    guardMain(3, endRemote);
  }
  ::close(fds[0]);
  guardPipe = fds[1];
  guardPid = pid;
}

// The pipe is closed before the wait, because its end is what makes the guard finish. The wait
// itself runs outside the lock.
void stopRunGuard() {
  pid_t pid = 0;
  {
    std::lock_guard lock(guardMutex);
    if (guardPipe < 0) return;
    ::close(guardPipe);
    guardPipe = -1;
    pid = guardPid;
    guardPid = 0;
  }
  reap(pid);
}

void guardFolder(const std::string& path) { tellGuard("d " + path + "\n"); }

// The guard compares whole strings, so path must be spelled exactly as it was given to
// guardFolder.
void forgetGuardedFolder(const std::string& path) { tellGuard("x " + path + "\n"); }

void guardRemote(const std::string& what) { tellGuard("r " + what + "\n"); }

void forgetGuardedRemote(const std::string& what) { tellGuard("y " + what + "\n"); }

Result<pid_t> childRegistry::spawn(const std::function<Result<pid_t>()>& spawn, bool group, bool shared) {
  std::lock_guard lock(mutex_);
  // closeAndEndAll sets closed_ under this same lock, so a child is either recorded in time to be
  // killed or never started.
  if (closed_) return fail("the run is being interrupted");
  auto pid = spawn();
  if (pid) {
    children_.push_back({*pid, group, shared ? nullptr : threadCancelToken()});
    tellGuard(fmt::format("+ {} {}\n", *pid, group ? 1 : 0));
  }
  return pid;
}

// match is asked twice, once to kill and once to erase, and must answer the same both times.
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
        tellGuard(fmt::format("- {}\n", c.pid));
        ended.push_back(c.pid);
      }
    std::erase_if(children_, match);
  }
  // Reaping can block, so it happens after the lock is released and other threads can go on
  // spawning.
  for (pid_t pid : ended) reap(pid);
}

void childRegistry::endOwnedBy(const cancelToken* owner) {
  // A null owner marks shared children, so a null argument must not reach the comparison: it would
  // end the servers.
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
  tellGuard(fmt::format("- {}\n", pid));
  std::erase_if(children_, [&](const child& c) { return c.pid == pid; });
}

void childRegistry::closeAndEndAll() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // All are killed before the first is reaped, so no child lives on while another is waited for.
  // The lock is held throughout; a spawn that waits for it then finds the registry closed.
  for (const auto& c : children_) {
    killChild(c.pid, c.group);
    tellGuard(fmt::format("- {}\n", c.pid));
  }
  for (const auto& c : children_) reap(c.pid);
  children_.clear();
}

childRegistry& runChildren() {
  static childRegistry registry;
  return registry;
}
