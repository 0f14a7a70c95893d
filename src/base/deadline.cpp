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
  return !changed_.wait_for(lock, d, [this] { return cancelled_; });
}

namespace {
thread_local cancelToken* currentCancelToken = nullptr;
}  // namespace

cancelScope::cancelScope(cancelToken* token) : previous_(currentCancelToken) { currentCancelToken = token; }
cancelScope::~cancelScope() { currentCancelToken = previous_; }

cancelToken* threadCancelToken() { return currentCancelToken; }

bool cancelled() { return currentCancelToken && currentCancelToken->cancelled(); }

bool pauseFor(Clock::duration d) {
  if (!currentCancelToken) {
    std::this_thread::sleep_for(d);
    return true;
  }
  return currentCancelToken->waitFor(d);
}
