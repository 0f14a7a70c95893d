// Small shared pieces: error values, file writing, quoting and number formats.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <thread>
#include <algorithm>
#include <condition_variable>
#include <mutex>

// What kind of failure an error is, for code that must tell them apart;
// the text is what users read, and is never parsed.
enum class ErrorKind {
  other,
  deadline,     // a wait ran out of time ("context deadline exceeded")
  closed,       // the browser closed the connection
  contextGone,  // the page's document (or an object of it) went away under a call
  notFoundYet,  // what was looked for is not there yet: worth trying again
};

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::other;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::other) {
  return std::unexpected(Error{std::move(text), kind});
}

// "prefix: cause", the usual way a cause gains context on its way up. The
// cause's kind stays: a wrapped timeout is still a timeout.
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& cause) {
  return fail(std::string(prefix) + ": " + cause.text, cause.kind);
}

// Creates or truncates path and writes data, permission bits 0644.
// Fails with "failed to write <path>: <cause>".
Result<void> writeFile(const std::string& path, std::string_view data);

// Writes all of data to fd, as many writes as that takes.
Result<void> writeAll(int fd, std::string_view data);

// Replaces path with a file holding data (0644) without following a symbolic
// link at path: the bytes go to a new file in the same directory, which is then
// renamed over path. For files in shared directories such as /tmp. Fails
// with "failed to write <path>: <cause>"; when another user's file stands at
// path in a directory that protects it, the cause says so.
Result<void> replaceFileSafely(const std::string& path, std::string_view data);

// Reads a whole file that is our own: a regular file (not a symbolic link,
// named pipe or device, which could block or lead elsewhere) owned by the
// effective user and at most limit bytes long. Anything else, like a missing
// or unreadable file, gives nothing. Never blocks on what lies at path.
std::optional<std::string> readOwnFile(const std::string& path, size_t limit);

// TMPDIR, or "/tmp" when it is unset or empty.
std::string tempDir();

// Joins two path pieces with one slash.
std::string joinPath(std::string_view dir, std::string_view name);

// The text in double quotes with backslash escapes: quotes, backslashes,
// control and other non-printable characters escaped (\n, \x01, \u00a0 ...),
// bytes that are not UTF-8 as \xNN.
std::string quote(std::string_view s);

// The text with every letter in lower case (Unicode simple mappings); bytes
// that are not UTF-8 pass unchanged.
std::string lowerText(std::string_view s);

// Whether a and b are equal when letter case is ignored (Unicode simple case
// folding, character by character); nothing else is changed.
bool equalFold(std::string_view a, std::string_view b);

// words[from], words[from + 1], ... joined with single spaces.
std::string joinWords(const std::vector<std::string>& words, size_t from = 0);

// A duration written as decimal numbers with units, one term after another:
// "30s", "1m30s", "1.5s", "500ms", "-2h", "250us" or "250µs"; units ns, us,
// µs, ms, s, m, h; an optional sign in front; a bare "0". Nothing when the
// text is not such a duration (or does not fit).
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s);

// Removes white space from both ends.
std::string trimSpace(std::string_view s);

// Parses an optional sign followed by decimal digits that fit 64 bits.
std::optional<int64_t> parseInt(std::string_view s);

// A double in its shortest round-trip form, exponent form ("1e+06") when the
// decimal exponent is below -4 or 6 or more; the default text form of a number.
std::string formatNumber(double v);

// A double as a JSON number: shortest round-trip form, plain decimal from
// 1e-6 up to below 1e21, exponent form outside ("1e+21", "1e-7").
std::string formatJsonNumber(double v);

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view deadlineExceeded = "context deadline exceeded";

inline std::unexpected<Error> deadlineError() {
  return fail(std::string(deadlineExceeded), ErrorKind::deadline);
}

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

// True for the kinds of failure that trying again may cure.
inline bool retryable(const Error& e) {
  return e.kind == ErrorKind::notFoundYet || e.kind == ErrorKind::contextGone;
}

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
