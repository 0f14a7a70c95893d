// The per-invocation options record that every command receives.
#pragma once

#include <cstdint>

struct cliOptions {
  int64_t port = 9222;    // DevTools remote-debugging port of the browser to drive
  bool headless = false;  // open launches the browser without a window
  int64_t workers = 1;    // how many test files run at the same time
  int64_t chromePID = 0;  // browser that open started in this invocation, 0 when none
  int64_t monitorPID = 0; // the watcher of that browser (windowed only), 0 when none
};
