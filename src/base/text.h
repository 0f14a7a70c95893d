// Text: quoting for messages, letter case, trimming, and reading and
// writing numbers and durations.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"

// The text in double quotes with backslash escapes: quotes, backslashes,
// control and other non-printable characters escaped (\n, \x01, \u00a0 ...),
// bytes that are not UTF-8 as \xNN.
std::string quote(std::string_view s);

// A word of the user's as a message shows it: as written when it reads
// unmistakably on its own (not empty, no space, nothing that quote would
// escape), else quoted.
std::string shownWord(std::string_view s);

// The text on one line: line ends, other control characters and the
// Unicode line and paragraph separators written as escapes (\n, \r, \t,
// \x1b, \u2028 ...), so that what a page wrote never starts an output line
// of its own. Bytes that are not UTF-8 pass unchanged.
std::string oneLine(std::string_view s);

// The text as oneLine shows it, line by line: its line ends stay line
// ends (a message of several lines, a stack, keeps its shape), and every
// other control character is written as an escape.
std::string escapedLines(std::string_view s);

// The text up to its first line end (all of it when it has none).
inline std::string firstLine(std::string_view s) { return std::string(s.substr(0, s.find('\n'))); }

// The text with every letter in lower case (Unicode simple mappings); bytes
// that are not UTF-8 pass unchanged.
std::string lowerText(std::string_view s);

// Whether a and b are equal when letter case is ignored (Unicode simple case
// folding, character by character); nothing else is changed.
bool equalFold(std::string_view a, std::string_view b);

// Removes ASCII white space from both ends.
std::string trimSpace(std::string_view s);

// How many characters (code points) text holds.
size_t characterCount(std::string_view text);

// A secret (a password) as output shows it: by its length only, "8 characters".
std::string secretLength(size_t characters);

// A duration written as decimal numbers with units, one term after another:
// "30s", "1m30s", "1.5s", "500ms", "-2h", "250us" or "250µs"; units ns, us,
// µs, ms, s, m, h; an optional sign in front; a bare "0". Nothing when the
// text is not such a duration (or does not fit).
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s);

// The same for a time limit: nothing unless the duration is above zero.
std::optional<std::chrono::nanoseconds> parseTimeLimit(std::string_view s);

// Parses an optional sign followed by decimal digits that fit 64 bits.
std::optional<int64_t> parseInt(std::string_view s);

// A decimal number that is the whole of text and finite ("2", "1.5",
// "+2", "1e3"); none for anything else (white space, "inf", hexadecimal).
std::optional<double> parseDecimal(std::string_view text);

// A double in its shortest round-trip form, exponent form ("1e+06") when the
// decimal exponent is below -4 or 6 or more; the default text form of a number.
std::string formatNumber(double v);

// A double as a JSON number: shortest round-trip form, plain decimal from
// 1e-6 up to below 1e21, exponent form outside ("1e+21", "1e-7").
std::string formatJsonNumber(double v);

// An http:// or https:// address taken apart: host (an IPv6 address
// without its brackets), port (80 or 443 when none is written), path (with
// its query; "/" when empty), whether it is spoken over TLS, and the
// credentials written before "@" ("user:password", percent-decoded; a user
// alone has an empty password; empty when none are written).
struct httpAddress {
  std::string host;
  int64_t port = 80;
  std::string path = "/";
  bool tls = false;
  std::string credentials;
};
// Fails with "invalid port in URL", "no host in URL" or "invalid
// credentials in URL" (not well percent-encoded); an address that does not
// start with "http://" or "https://" fails with "not an http:// or https://
// address: URL". URL is shown as shownAddress gives it.
Result<httpAddress> parseHttpAddress(std::string_view url);
// The same for a ws:// or wss:// address (tls for wss); any other fails with
// "unsupported WebSocket address URL".
Result<httpAddress> parseWebSocketAddress(std::string_view url);

// host as an address writes it: an IPv6 address in brackets.
std::string addressHost(const std::string& host);

// The credentials of url as written, with their "@" ("user:key@"), or
// nothing.
std::string_view writtenCredentials(std::string_view url);

// url as messages and reports show it: the credentials before "@" and the
// values of its query and fragment (where services put their tokens) read
// "***".
std::string shownAddress(std::string_view url);

// url with its scheme in lower case (HTTP://h/ is http://h/: schemes know
// no letter case); anything else as it is.
std::string lowerScheme(std::string_view url);
