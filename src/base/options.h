// The per-invocation options record that every command receives, and the
// shape of a command's function.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/words.h"

struct cliOptions;
struct keptAttachment;
namespace boost::json {
class object;
}

// A command's function: the options and the words after the command word.
using CommandRun = Result<void> (*)(cliOptions&, const Words&);

struct stepOf;
// A test step by its word (see grammar.h); its row is null for a word that
// names none.
using StepLookup = stepOf (*)(std::string_view word);

struct cliOptions {
  int64_t port = 9222;      // DevTools remote-debugging port of the browser to drive
  // --cdp (or VORN_CDP): a browser anywhere, by the address of its DevTools
  // WebSocket (ws://...) or HTTP endpoint (http://host:port); it replaces
  // the port when set.
  std::string cdp;
  bool portGiven = false;   // --port was given: open uses that port, not a free one
  bool headless = false;    // open launches the browser without a window
  int64_t workers = 1;      // how many test files run at the same time
  int64_t chromePID = 0;    // browser that open started in this invocation, 0 when none
  int64_t monitorPID = 0;   // the watcher of that browser (windowed only), 0 when none
  // open --browser: the browser's executable; empty: VORN_BROWSER, else
  // the first known one on PATH.
  std::string browserPath;
  // open --downloads (or, in a test, the run's own folder): where the
  // browser saves downloads; empty: downloadsDirectory(port).
  std::string downloadsDir;
  // Set by the test runner: open launches its browser with this profile of
  // its own, on a port that the system picks (opts.port once it is known).
  std::string profileDir;
  // Set by the test runner: how long such a browser may take to answer (10 s
  // when not set), and the limit as the user wrote it.
  std::optional<std::chrono::steady_clock::duration> browserTimeout;
  std::string browserTimeoutText = "10s";
  // --frame: the frame that a command looks into (its element's selector,
  // name or title); empty for the whole tab.
  std::string frame;
  // With --json: where a command's result gathers (see report); null when
  // it prints text.
  boost::json::object* jsonFields = nullptr;
  // Set by the test runner's check of its files: a command checks its words
  // and stops where it would reach for a browser (ErrorKind::checkedOnly).
  bool checkOnly = false;
  // The steps that a test file may hold, by word; set by the dispatcher, so
  // that the test runner needs no way up to the command table.
  StepLookup steps = nullptr;
  // Set by the test runner: the attachment to the test's tab that its steps
  // share (see connect).
  keptAttachment* kept = nullptr;
  // --base-url (or VORN_BASE_URL): the address that a page's path (/login)
  // is read against by open, navigate and newpage; empty: none.
  std::string baseURL;
  // Set by the test runner: the folder of the file that the step was
  // written in, which its relative paths (files to open or upload, a
  // screenshot, a shell line's working directory) are read from; empty:
  // the current folder.
  std::string fileDir;
  // Set by the test runner: where notices go (see notice), so that they
  // are the test's and show in its result; null: standard error.
  std::vector<std::string>* notices = nullptr;
};

// Where a command stops in a check-only run: at its first need of a browser,
// its words checked.
inline Result<void> stopIfCheckOnly(const cliOptions& opts) {
  if (opts.checkOnly) return fail("", ErrorKind::checkedOnly);
  return {};
}
