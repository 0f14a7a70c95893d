// Port routines shared by open, freeport and the test runner.
#pragma once

#include <cstdint>

#include "base/errors.h"

// True when a TCP connection to the loopback host at port succeeds within
// 500 ms.
bool isPortOpen(int64_t port);

// The first port from start to start + 99 where nothing answers, else
// start + 100.
int64_t findFreePort(int64_t start);

// A port that the operating system reports free (listen on port 0), or
// "failed to find free port: ...".
Result<int64_t> freePort();
