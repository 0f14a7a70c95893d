/*
 * Keeps a cancel token, a wait cap and a command limit for each thread in thread_local variables,
 * which scope objects set on construction and put back on destruction. Scopes must therefore end
 * on the thread that made them, innermost first.
 */
#include "base/deadline.h"

#include <thread>

void cancelToken::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool cancelToken::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool cancelToken::waitFor(Clock::duration d) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before any waiting, so a token already cancelled gives false at once,
  // and a spurious wake-up goes back to waiting.
  return !changed_.wait_for(lock, d, [this] { return cancelled_; });
}

namespace {
thread_local cancelToken* currentCancelToken = nullptr;
}  // namespace

cancelScope::cancelScope(cancelToken* token) : previous_(currentCancelToken) { currentCancelToken = token; }
cancelScope::~cancelScope() { currentCancelToken = previous_; }

cancelToken* threadCancelToken() { return currentCancelToken; }

namespace {
thread_local Deadline threadWaitCap = Deadline::forever();
thread_local Deadline threadCommandLimit = Deadline::forever();
}  // namespace

// min lets an inner scope only tighten the cap, while commandLimit replaces its value outright.
waitCap::waitCap(Deadline until) : previous_(threadWaitCap) { threadWaitCap = threadWaitCap.min(until); }
waitCap::~waitCap() { threadWaitCap = previous_; }

Deadline capped(Deadline deadline) { return deadline.min(threadWaitCap); }

commandLimit::commandLimit(Deadline until) : previous_(threadCommandLimit) { threadCommandLimit = until; }
commandLimit::~commandLimit() { threadCommandLimit = previous_; }
Deadline commandLimit::current() { return threadCommandLimit; }

bool cancelled() { return currentCancelToken && currentCancelToken->cancelled(); }

bool pauseFor(Clock::duration d) {
  if (!currentCancelToken) {
    std::this_thread::sleep_for(d);
    return true;
  }
  return currentCancelToken->waitFor(d);
}
