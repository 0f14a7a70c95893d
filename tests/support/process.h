// Running programs from tests: the vorn binary above all, with its output
// captured and a time limit, and private temporary directories.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

struct RunResult {
  std::string out, err;  // everything written to standard output and error
  int status = -1;       // exit code, or 128 + signal number; -1 when it did not start
};

// An environment value that removes the variable instead of setting it (a
// real value can never hold a NUL byte). runVorn({"url"}, {{"TMPDIR", unsetEnv}}).
inline const std::string unsetEnv{"\0unset", 6};

// Runs path with args (the program name is added in front) and the current
// environment, with env's entries set or, for unsetEnv, removed. Standard
// input is /dev/null. A program still running after timeout is killed,
// reaped and reported as a test failure (status 128 + SIGKILL).
RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     std::chrono::seconds timeout = std::chrono::seconds(60));

// runProgram for the vorn binary under test.
RunResult runVorn(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {},
                  std::chrono::seconds timeout = std::chrono::seconds(60));

// A program that runs while the test goes on, its standard output and error
// into one file. Killed and reaped on destruction if it is still running.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& path, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& outputFile);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to within for the program to end: its exit code or 128 +
  // signal number, or -1 when it still runs.
  int waitExit(std::chrono::milliseconds within);

 private:
  pid_t pid_ = 0;
  int status_ = -1;
};

// Polls condition every 50 ms until it holds (true) or within has passed
// (false). For waiting on the browser or the server; never a fixed sleep.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds within = std::chrono::seconds(10));

// Ends a browser that `vorn open` started with TMPDIR=tmpDir on port: first
// `vorn close`, then, if the port still answers after 10 s, the kill signal
// to the process that the profile's lock names.
void stopLaunchedBrowser(const std::string& tmpDir, int64_t port);

// The process that holds the profile lock of a browser `vorn open` started
// with TMPDIR=tmpDir on port (the lock is a link whose target ends in
// "-<pid>"), or 0 when there is no readable lock.
pid_t lockedBrowserPid(const std::string& tmpDir, int64_t port);

// Whether pid still runs: it exists and is not a zombie left for a parent to
// reap (a browser that `vorn open` started is not the test's child).
bool processRunning(pid_t pid);

// A socket listening on a free loopback port for as long as it lives: the
// system takes connections into its backlog, and nothing ever answers them
// (a port that something else holds, a server that hangs).
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A fresh directory under /tmp, removed with everything in it on destruction.
// path() is empty when it could not be made (a test failure is reported).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
