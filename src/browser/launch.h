// Launching the browser: its profile directory, preferences and command
// line, the watcher, and the whole of what open does.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>
#include <functional>
#include <optional>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/options.h"

// "vorn-chrome-<port>" in the temporary directory.
std::string profileDirectory(int64_t port);

// "vorn-downloads-<port>" in the temporary directory: where the downloads
// of the browser that open starts on port go, unless open --downloads names
// another folder.
std::string downloadsDirectory(int64_t port);

// The preferences file's content: one line of compact JSON. Downloads go
// to downloadsDir without asking, when it is not empty.
std::string preferencesJson(const std::string& downloadsDir = {});

// Creates the profile's Default directory and writes the preferences file.
// Refuses a profile directory (or its Default directory) that is a symbolic
// link or belongs to another user; other failures are left for the browser
// to report.
Result<void> prepareProfile(const std::string& profileDir, const std::string& downloadsDir = {});

// The browser that holds profileDir's lock: a process of this user on this
// machine started with that profile; 0 when there is none.
pid_t profileBrowser(const std::string& profileDir);

// Once browser has ended, removes profileDir: false, and nothing removed,
// when it still runs at deadline.
bool removeProfileOnceGone(pid_t browser, const std::string& profileDir, Deadline deadline);

// The browser's arguments (without the program name). root adds
// --no-sandbox, which the browser needs to run as root; the words of
// VORN_BROWSER_ARGS (split at white space, double quotes grouping) follow.
std::vector<std::string> chromeArgs(int64_t port, const std::string& profileDir, bool headless,
                                    bool root);

// The first of names found as an executable file in an absolute PATH
// directory, or empty.
std::string findInPath(const std::vector<std::string>& names);

// The browser executable: the one named (by open --browser, else by
// VORN_BROWSER; a name without a slash is looked up on PATH), failing with
// "browser "NAME" not found: ..." when that is no executable file; else the
// first of google-chrome, google-chrome-stable, chromium and
// chromium-browser on PATH, or "Chrome not found. Install Google Chrome or
// Chromium".
Result<std::string> findChromePath(const std::string& named = {});

// Starts the watcher process (program, by default this executable, with
// "_monitor port pid") and returns its process id. Nobody waits for it
// unless the caller does (the test runner reaps the watchers of the browsers
// it launched).
Result<pid_t> startMonitor(int64_t port, int64_t pid, const std::string& program = {});

// What open does. When something answers on the port (opts.port when
// opts.portGiven, else the first free port from 9222 up), that browser is
// used, and url, when given, is loaded in its tab in use. Else a browser is
// launched there (recorded in opts.chromePID, and its watcher, when it has
// a window, in opts.monitorPID), its blank tab is remembered and url loaded
// in it. announce gets the port as soon as a browser answers on it; opts.port
// is that port when url is given.
Result<void> openBrowser(cliOptions& opts, const std::optional<std::string>& url,
                         const std::function<void(int64_t)>& announce);
