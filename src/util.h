// Small shared pieces: error values, file writing, quoting and number formats.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct Error {
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

// "prefix: cause", the usual way a cause gains context on its way up.
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& cause) {
  return fail(std::string(prefix) + ": " + cause.text);
}

// Creates or truncates path and writes data, permission bits 0644.
// Fails with "failed to write <path>: <cause>".
Result<void> writeFile(const std::string& path, std::string_view data);

// Replaces path with a file holding data (0644) without following a symbolic
// link at path: the bytes go to a new file in the same directory, which is then
// renamed over path. For files in shared directories such as /tmp.
Result<void> replaceFileSafely(const std::string& path, std::string_view data);

// Reads a whole file without following a symbolic link at path.
std::optional<std::string> readFileNoFollow(const std::string& path);

// TMPDIR, or "/tmp" when it is unset or empty.
std::string tempDir();

// Joins two path pieces with one slash.
std::string joinPath(std::string_view dir, std::string_view name);

// The text in double quotes with backslash escapes: quotes, backslashes,
// control and other non-printable characters escaped (\n, \x01, \u00a0 ...),
// bytes that are not UTF-8 as \xNN.
std::string quote(std::string_view s);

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
