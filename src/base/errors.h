// Error values: how every failure travels up, gaining context on its way.
#pragma once

#include <expected>
#include <string>
#include <string_view>

// What kind of failure an error is, for code that must tell them apart;
// the text is what users read, and is never parsed.
enum class ErrorKind {
  other,
  deadline,     // a wait ran out of time ("context deadline exceeded")
  pageStuck,    // the tab's page did not answer in time, though the browser does (a timeout all the same)
  closed,       // the browser closed the connection
  contextGone,  // the page's document (or an object of it) went away under a call
  notFoundYet,  // what was looked for is not there yet: worth trying again
  notFound,     // what was looked for is not there, after every try
  refused,      // the element is there, but a person could not press it (hidden, disabled, covered)
  pageError,    // the page's code threw (the user's own, or what it did to ours)
  usage,        // the words of a command or step cannot be right, whatever the page
  reported,     // the command has told the user already: fail without a line of its own
  environment,  // the machine could not do it: no browser to be found, or it did not start in time
  reportedEnvironment,  // reported, and what failed was the machine (exit status 2)
  checkedOnly,  // the words were checked and the command went no further (cliOptions::checkOnly)
};

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::other;
  // What the user can do about it on the command line ("Run: vorn --port
  // 9222 open"): a line of its own after the text, a field of its own with
  // --json, and left out of a test's report, whose browser is the runner's.
  std::string hint = {};
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::other) {
  return std::unexpected(Error{std::move(text), kind});
}

// A failure of the words themselves: no page could make them right.
inline std::unexpected<Error> failUsage(std::string text) { return fail(std::move(text), ErrorKind::usage); }

// "prefix: cause", the usual way a cause gains context on its way up. The
// cause's kind stays: a wrapped timeout is still a timeout.
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& cause) {
  return std::unexpected(Error{std::string(prefix) + ": " + cause.text, cause.kind, cause.hint});
}

// A failure whose story the command has printed itself (the test run's
// report): the program exits with status 1 and prints nothing more.
inline std::unexpected<Error> failReported() { return fail("", ErrorKind::reported); }

// The same for a run whose tests could not all run on this machine (no
// browser, or one that did not start in time): the program exits with
// status 2.
inline std::unexpected<Error> failReportedEnvironment() { return fail("", ErrorKind::reportedEnvironment); }

inline constexpr std::string_view deadlineExceeded = "context deadline exceeded";

inline std::unexpected<Error> deadlineError() {
  return fail(std::string(deadlineExceeded), ErrorKind::deadline);
}

// True for the kinds of failure that trying again may cure.
inline bool retryable(const Error& e) {
  return e.kind == ErrorKind::notFoundYet || e.kind == ErrorKind::contextGone;
}
