// Time limits and waiting: deadlines, pauses that a test run can cut short,
// and the retry loop that every wait of the program goes through.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/errors.h"

using Clock = std::chrono::steady_clock;

// When a wait gives up. It has no default on purpose: every wait says how
// long it may take, and the few that may take as long as they like (the
// user's own code) say forever.
class Deadline {
 public:
  static Deadline at(Clock::time_point t) { return Deadline(t); }
  static Deadline forever() { return Deadline(std::nullopt); }

  bool bounded() const { return t_.has_value(); }
  // Only for a bounded deadline.
  Clock::time_point time() const { return *t_; }
  bool passed() const { return t_ && Clock::now() >= *t_; }
  // The earlier of the two.
  Deadline min(Deadline other) const {
    if (!t_) return other;
    if (!other.t_) return *this;
    return Deadline(std::min(*t_, *other.t_));
  }

 private:
  explicit Deadline(std::optional<Clock::time_point> t) : t_(t) {}
  std::optional<Clock::time_point> t_;
};

// The steady clock counts from boot: a duration of centuries is capped so
// that the deadline cannot wrap round into the past.
inline Deadline after(Clock::duration d) {
  return Deadline::at(Clock::now() + std::min<Clock::duration>(d, Clock::duration::max() / 4));
}
inline const Deadline forever = Deadline::forever();

// Lets the waits of one thread end early: the test runner cancels a test
// that has run out of time. On a thread whose token is cancelled, pauseFor
// and poll return at once.
class cancelToken {
 public:
  void cancel();
  bool cancelled() const;
  // Waits d, or less when the token is cancelled meanwhile: false then.
  bool waitFor(Clock::duration d);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
};

// Makes token the calling thread's for the life of the scope.
class cancelScope {
 public:
  explicit cancelScope(cancelToken* token);
  ~cancelScope();
  cancelScope(const cancelScope&) = delete;
  cancelScope& operator=(const cancelScope&) = delete;

 private:
  cancelToken* previous_;
};

// The calling thread's token; none unless a cancelScope set one.
cancelToken* threadCancelToken();

// Whether the calling thread's token is cancelled.
bool cancelled();

// Sleeps d, unless the calling thread's token is cancelled first: false
// then.
bool pauseFor(Clock::duration d);

// Bounds every wait of the calling thread for the life of the scope (nested
// scopes keep the earliest bound): what a command waits for on behalf of a
// part of the page that may never answer (a frame whose script runs on)
// ends with the command's own limit.
class waitCap {
 public:
  explicit waitCap(Deadline until);
  ~waitCap();
  waitCap(const waitCap&) = delete;
  waitCap& operator=(const waitCap&) = delete;

 private:
  Deadline previous_;
};

// deadline, or the calling thread's wait cap when that comes first.
Deadline capped(Deadline deadline);

// The limit of the command under way on the calling thread, for the life
// of the scope: set by the waits and lookups, so that what they ask of
// frames ends with them. forever when none is set.
class commandLimit {
 public:
  explicit commandLimit(Deadline until);
  ~commandLimit();
  commandLimit(const commandLimit&) = delete;
  commandLimit& operator=(const commandLimit&) = delete;
  static Deadline current();

 private:
  Deadline previous_;
};

// Calls attempt until it succeeds or fails with an error that is not
// retryable. After a retryable failure it pauses interval (never past the
// deadline) and tries again; a failure once the deadline has passed, or
// once the thread's cancel token is cancelled, is returned as it is. So the
// last try comes at the deadline. attempt returns a Result.
template <class Attempt>
auto poll(Deadline deadline, Clock::duration interval, Attempt attempt) -> decltype(attempt()) {
  for (;;) {
    auto r = attempt();
    if (r || !retryable(r.error())) return r;
    if (!deadline.bounded()) {
      if (!pauseFor(interval)) return r;
      continue;
    }
    auto now = Clock::now();
    if (now >= deadline.time()) return r;
    if (!pauseFor(std::min<Clock::duration>(interval, deadline.time() - now))) return r;
  }
}
