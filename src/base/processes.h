// Starting child processes, and the children that a test run must end on
// every way out.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/errors.h"

struct spawnOptions {
  int output = -1;        // descriptor for standard output and error; -1: the null device
  bool ownGroup = false;  // in a process group of its own, so that ending the group ends its children too
  std::vector<std::string> env;  // NAME=value, added to the environment or replacing a variable of that name
  std::string dir = {};  // its working directory; empty: ours
};

// Starts program (looked up on the search path when it holds no slash) with
// args, standard input on the null device, and does not wait for it. The
// child gets no other descriptor of ours: the sockets and pipes of other
// work in this process (other tests of a run) must not live on in it.
Result<pid_t> spawnProcess(const std::string& program, const std::vector<std::string>& args,
                           spawnOptions options = {});

// The path of this program, to start another process of it.
Result<std::string> thisProgram();

// Why a process ended, from its wait status: "exit status N" or "killed by
// signal N (name)".
std::string exitReason(int status);
// The same for a child's end as waitid tells it.
std::string exitReason(const siginfo_t& info);

// The state letter of a process of this user on this machine ('R' running
// or ready to run, 'S' waiting, 'Z' ended and not yet reaped...), or
// nothing for any other.
std::optional<char> processState(pid_t pid);

// Whether a process of this user on this machine was started with word
// among its arguments (a whole argument, also where the process rewrote
// its title into one line); false for any other process.
bool startedWith(pid_t pid, std::string_view word);

// Whether pid has ended: no such process is left, or only the zombie that
// its parent has yet to reap (a process that another invocation started).
bool processEnded(pid_t pid);

// Waits until pid has ended, its wait status into status when given; false
// when it was not ours to wait for (another thread reaped it first).
bool reap(pid_t pid, int* status = nullptr);

// The processes started on behalf of a test run that are still ours to end:
// browsers, servers, shell commands. An interruption ends them all at once.
class childRegistry {
 public:
  // Runs spawn and records the process it started, both under the lock, so
  // that an interruption never misses a child. Unless shared, the process
  // belongs to the calling thread's cancel token (the running test), and
  // ends with endOwnedBy. Fails once the registry is closed.
  Result<pid_t> spawn(const std::function<Result<pid_t>()>& spawn, bool group, bool shared = false);
  // Kills and reaps pid if it is recorded, and forgets it.
  void end(pid_t pid);
  // Kills and reaps every recorded process that owner's thread started.
  void endOwnedBy(const cancelToken* owner);
  // Kills and reaps every shared process (the servers of start steps), in
  // the order they started.
  void endShared();
  // Forgets pid without touching it (it has been reaped already).
  void forget(pid_t pid);
  // Kills and reaps every recorded process, newest last, and refuses every
  // later spawn.
  void closeAndEndAll();

 private:
  struct child {
    pid_t pid;
    bool group;
    const cancelToken* owner;  // null for a shared one
  };
  // Kills every recorded child that match accepts, forgets it and reaps it.
  template <class Match>
  void endWhere(Match match);
  std::mutex mutex_;
  std::vector<child> children_;
  bool closed_ = false;
};

childRegistry& runChildren();

// A guard for a whole run that outlives the run itself when it is killed
// without warning (SIGKILL, an out-of-memory kill, a CI job cancelled hard):
// a forked process of its own learns of every child of runChildren() and
// every folder of the run through a pipe, and when the pipe closes (the run
// is gone) with any of them still listed, kills them and removes the
// folders. startRunGuard forks, so it must run before any thread starts;
// stopRunGuard, at the end of a run whose children and folders are gone,
// waits for the guard to end.
// endRemote, when given, ends what guardRemote names (a browser session on
// another machine) in the guard's process.
using remoteEnder = void (*)(const std::string& what);
void startRunGuard(remoteEnder endRemote = nullptr);
void stopRunGuard();
// Folders to remove if the run dies; forgetting one means it is removed.
void guardFolder(const std::string& path);
void forgetGuardedFolder(const std::string& path);
// Things elsewhere to end if the run dies (a line of text each, for the
// guard's endRemote); forgetting one means it has ended.
void guardRemote(const std::string& what);
void forgetGuardedRemote(const std::string& what);
