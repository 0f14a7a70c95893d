/*
 * Turns text, numbers, durations and addresses into the forms that messages show, and reads
 * numbers, durations and addresses back from strings, answering nothing or a failure for malformed
 * input. Escaping, lower-casing and counting walk the text through forEachCodePoint, which hands
 * over an undecodable byte as invalidUtf8, so broken text is still processed to its end. Both
 * number formatters reduce a double to its shortest digits and an exponent, then choose between
 * plain and exponent form. The two address parsers share one splitter, which takes the credentials
 * from writtenCredentials and words its failures through shownAddress, so that passwords and
 * parameter values stay out of messages. Nothing is kept between calls.
 */
#include "base/text.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <utility>

#include <boost/url/pct_string_view.hpp>

#include "base/utf8.h"

namespace {

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the
// ASCII space.
bool isPrintable(utf8proc_int32_t r) {
  if (r == ' ') return true;
  switch (utf8proc_category(r)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// The shortest decimal digits that read back to v, and the decimal exponent
// of the first digit: v = d.ddd x 10^exp.
struct Digits {
  // Neither sign nor point, and no zeros at either end: 1500 is "15" with exp 3, 0.0015 is "15"
  // with exp -3.
  std::string digits;
  int exp = 0;
};

Digits shortestDigits(double v) {
  // fmt's shortest form ("0.001", "1e+21"), read back into digits and an
  // exponent. (std::to_chars for doubles would load the maths library into
  // every start.)
  std::string s = fmt::format("{}", v);
  // The sign is dropped here; the formatters put it back from v itself.
  if (!s.empty() && s.front() == '-') s.erase(0, 1);
  auto e = s.find('e');
  int exp10 = 0;
  if (e != std::string::npos) {
    std::string_view x(s.data() + e + 1, s.size() - e - 1);
    // from_chars does not accept a leading plus, so the exponent of "1e+21" would stay 0 without
    // this.
    if (x.starts_with('+')) x.remove_prefix(1);
    std::from_chars(x.data(), x.data() + x.size(), exp10);
    s.resize(e);
  }
  auto point = s.find('.');
  Digits d;
  // The exponent as if the first character were the first significant digit. "0.001" has its point
  // at 1 and starts with 0; the loop below then drops three leading zeros and arrives at -3.
  // "1e+21" has one digit and no point: 1 - 1 + 21 = 21.
  d.exp = static_cast<int>(point == std::string::npos ? s.size() : point) - 1 + exp10;
  for (char c : s)
    if (c != '.') d.digits += c;
  while (d.digits.size() > 1 && d.digits.front() == '0') {
    d.digits.erase(0, 1);
    d.exp--;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// With the digits "15", exp -3 gives "0.0015" (two zeros after the point), exp 0 gives "1.5" and
// exp 3 gives "1500" (two zeros added behind).
std::string plainDecimal(const Digits& d) {
  std::string out;
  if (d.exp < 0) {
    out = "0." + std::string(static_cast<size_t>(-d.exp - 1), '0') + d.digits;
  } else {
    size_t intLen = static_cast<size_t>(d.exp) + 1;
    if (d.digits.size() <= intLen) {
      out = d.digits + std::string(intLen - d.digits.size(), '0');
    } else {
      out = d.digits.substr(0, intLen) + "." + d.digits.substr(intLen);
    }
  }
  return out;
}

// d.ddde+XX with at least two exponent digits.
std::string exponentForm(const Digits& d) {
  std::string out = d.digits.substr(0, 1);
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += d.exp < 0 ? "e-" : "e+";
  int a = d.exp < 0 ? -d.exp : d.exp;
  // Pads to two digits, as in "1e+06"; formatJsonNumber relies on this padding when it takes the
  // zero of a negative exponent away again.
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

// For NaN and the infinities only: any finite v would come out as an infinity. NaN is the one
// value that differs from itself.
std::string specialFloat(double v) {
  if (v != v) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  forEachCodePoint(s, [&](int32_t r, std::string_view bytes) {
    // Must come before the other tests: invalidUtf8 is -1, which is also below ' ' and would be
    // formatted as a number further down, losing the byte itself.
    if (r == invalidUtf8) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[0]));
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintable(r)) {
      out += bytes;
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < ' ' || r == 0x7f)
            out += fmt::format("\\x{:02x}", r);
          else if (r < 0x10000)
            out += fmt::format("\\u{:04x}", r);
          else
            out += fmt::format("\\U{:08x}", r);
      }
    }
  });
  out += '"';
  return out;
}

std::string shownWord(std::string_view s) {
  std::string quoted = quote(s);
  // Every escape is longer than the bytes it replaces, so a growth of exactly two, the surrounding
  // quotes, proves that nothing was escaped. Empty text and spaces need tests of their own,
  // because quote adds no escape for them.
  if (s.empty() || s.find(' ') != std::string_view::npos || quoted.size() != s.size() + 2) return quoted;
  return std::string(s);
}

std::string oneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  forEachCodePoint(s, [&](int32_t r, std::string_view bytes) {
    switch (r) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The test for r >= 0 keeps invalidUtf8 (-1) out, so that such a byte reaches the last
        // branch and is copied. The range from 0x80 holds the second block of control characters,
        // which some terminals obey like the first.
        if ((r >= 0 && r < 0x20) || r == 0x7f || (r >= 0x80 && r < 0xa0))
          out += fmt::format("\\x{:02x}", r);
        else if (r == 0x2028 || r == 0x2029)
          out += fmt::format("\\u{:04x}", r);
        else
          out += bytes;
    }
  });
  return out;
}

std::string escapedLines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Left only by the break. Text that ends in a line end gets one more round with an empty piece,
  // so the final '\n' is kept; the '\r' of a "\r\n" belongs to the piece and shows as \r.
  for (size_t start = 0;;) {
    size_t end = s.find('\n', start);
    out += oneLine(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  forEachCodePoint(s, [&](int32_t r, std::string_view bytes) {
    if (r == invalidUtf8) {
      out += bytes;
      return;
    }
    // Four bytes hold the longest UTF-8 sequence. The lower-case form may differ in length from
    // the original: the Kelvin sign takes three bytes, its lower case k only one.
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t len = utf8proc_encode_char(utf8proc_tolower(r), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  });
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  const auto* pa = reinterpret_cast<const utf8proc_uint8_t*>(a.data());
  const auto* pb = reinterpret_cast<const utf8proc_uint8_t*>(b.data());
  utf8proc_ssize_t la = static_cast<utf8proc_ssize_t>(a.size());
  utf8proc_ssize_t lb = static_cast<utf8proc_ssize_t>(b.size());
  while (la > 0 && lb > 0) {
    utf8proc_int32_t ra, rb;
    utf8proc_ssize_t na = utf8proc_iterate(pa, la, &ra);
    utf8proc_ssize_t nb = utf8proc_iterate(pb, lb, &rb);
    // One undecodable side is enough to compare single bytes, and both sides then advance by one
    // byte, so the loop always makes progress.
    if (na <= 0 || nb <= 0) {  // invalid bytes compare as bytes
      if (*pa != *pb) return false;
      na = nb = 1;
    } else if (ra != rb && utf8proc_tolower(ra) != utf8proc_tolower(rb) &&
               utf8proc_toupper(ra) != utf8proc_toupper(rb)) {
      // Reached only when the lower and the upper forms both differ. Final and ordinary small
      // sigma differ in lower case but share a capital, so they count as equal. One code point is
      // compared with one, so ß does not equal "ss".
      return false;
    }
    pa += na;
    la -= na;
    pb += nb;
    lb -= nb;
  }
  // Both must be used up, or a prefix would count as equal. Sizes can't be compared beforehand,
  // since equal texts may differ in bytes (k and the Kelvin sign).
  return la == 0 && lb == 0;
}

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero alone may lack a unit, with or without a sign; "00" or "30" goes on to the loop and is
  // refused there for want of one.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::nullopt;
  // Nanoseconds in each unit. The micro sign and the Greek letter mu look alike but are different
  // code points, so both are listed.
  static constexpr std::pair<std::string_view, double> units[] = {
      {"ns", 1}, {"us", 1e3}, {"\u00b5s", 1e3}, {"\u03bcs", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"m", 60e9}, {"h", 3600e9},
  };
  long double total = 0;
  while (!s.empty()) {
    // The number: digits, optionally a point and more digits; at least one digit.
    size_t i = 0, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
    if (i < s.size() && s[i] == '.') {
      i++;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
    }
    // Also refuses a second sign, as in "1m-30s": the sign in front holds for the whole sum, so
    // "-1m30s" is minus 90 seconds.
    if (digits == 0) return std::nullopt;
    // strtold reads up to a terminating zero, which a view does not promise, hence the copy.
    long double value = std::strtold(std::string(s.substr(0, i)).c_str(), nullptr);
    s.remove_prefix(i);
    // The unit: the longest that matches ("ms" before "m").
    size_t unitLen = 0;
    double scale = 0;
    for (const auto& [name, factor] : units)
      if (s.starts_with(name) && name.size() > unitLen) {
        unitLen = name.size();
        scale = factor;
      }
    if (unitLen == 0) return std::nullopt;
    s.remove_prefix(unitLen);
    total += value * scale;
    // Slightly below the largest int64_t (about 9.22e18), so the cast after the loop stays in
    // range; that is some 291 years.
    if (total > 9.2e18L) return std::nullopt;
  }
  // The cast drops fractions of a nanosecond: "1.5ns" is 1.
  auto ns = std::chrono::nanoseconds(static_cast<int64_t>(total));
  return negative ? -ns : ns;
}

std::string trimSpace(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::optional<int64_t> parseInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Read as an unsigned magnitude so that the lowest int64_t fits before its sign is applied.
  // from_chars takes no sign for an unsigned type, which also refuses "+-5".
  uint64_t mag = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  if (neg) {
    if (mag > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // The subtraction wraps in unsigned arithmetic, where that is defined; negating a signed value
    // would overflow for -9223372036854775808.
    return static_cast<int64_t>(0 - mag);
  }
  if (mag > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(mag);
}

std::string formatNumber(double v) {
  // v - v is 0 for a finite number and NaN for an infinity, and NaN differs from 0.
  if (v != v || v - v != 0) return specialFloat(v);
  // Zero is settled here because v < 0 below is false for negative zero and would lose its sign.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  Digits d = shortestDigits(v);
  std::string sign = v < 0 ? "-" : "";
  // 100000 (exp 5) stays plain and 1000000 becomes "1e+06"; 0.0001 stays plain and 0.00001 becomes
  // "1e-05".
  if (d.exp < -4 || d.exp >= 6) return sign + exponentForm(d);
  return sign + plainDecimal(d);
}

std::string formatJsonNumber(double v) {
  if (v != v || v - v != 0) return specialFloat(v);
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  Digits d = shortestDigits(v);
  std::string sign = v < 0 ? "-" : "";
  double a = v < 0 ? -v : v;
  if (a < 1e-6 || a >= 1e21) {
    std::string e = exponentForm(d);
    // Single-digit negative exponents lose their zero: 1e-7, but 1e+21.
    size_t n = e.size();
    // In "1e-07" the last four characters are "e-07", and the erase leaves "1e-7". "1e-10" has no
    // zero in that place and stays.
    if (n >= 4 && e[n - 4] == 'e' && e[n - 3] == '-' && e[n - 2] == '0') e.erase(n - 2, 1);
    return sign + e;
  }
  return sign + plainDecimal(d);
}

std::optional<std::chrono::nanoseconds> parseTimeLimit(std::string_view s) {
  auto d = parseDuration(s);
  // The test sees whole nanoseconds, so "0.5ns", cut to 0, is refused as well.
  if (!d || d->count() <= 0) return std::nullopt;
  return d;
}

namespace {

// What follows "scheme://" in url: host, port (defaultPort when none is
// written) and path.
Result<httpAddress> parseAfterScheme(std::string_view url, size_t schemeSize, int64_t defaultPort, bool tls) {
  httpAddress a;
  a.tls = tls;
  a.port = defaultPort;
  std::string_view rest = url.substr(schemeSize);
  auto slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  // user:password@host: the credentials are percent-encoded, as everywhere
  // in an address.
  if (std::string_view written = writtenCredentials(url); !written.empty()) {
    std::string_view userinfo = written.substr(0, written.size() - 1);
    // The first colon separates, so a password may contain more of them. Without a colon both cuts
    // fall at the end, which makes the password empty.
    auto colon = std::min(userinfo.find(':'), userinfo.size());
    auto user = boost::urls::make_pct_string_view(userinfo.substr(0, colon));
    auto password = boost::urls::make_pct_string_view(userinfo.substr(std::min(colon + 1, userinfo.size())));
    if (!user || !password) return fail(fmt::format("invalid credentials in {}", shownAddress(url)));
    a.credentials = fmt::format("{}:{}", user->decode(), password->decode());
    // written is a prefix of authority, because the caller has matched the scheme at the start of
    // url and both searches end at the same "/", "?" or "#".
    authority.remove_prefix(written.size());
  }
  // A fragment is not part of the path: "/a?b#c" gives "/a?b", "?q=1" gives "/?q=1", and an
  // address whose first mark is "#" keeps the default "/".
  if (slash != std::string_view::npos && rest[slash] != '#') {
    std::string_view path = rest.substr(slash, rest.find('#', slash) - slash);
    a.path = path.front() == '?' ? fmt::format("/{}", path) : std::string(path);
  }
  a.host = std::string(authority);
  // host, host:port, [v6 address]:port
  auto colon = authority.rfind(':');
  // A "]" after the last colon means that the colon belongs to an IPv6 address: "[::1]" has no
  // port, "[::1]:8080" has one. A colon with nothing behind it fails as an invalid port.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    auto p = parseInt(authority.substr(colon + 1));
    if (!p || *p < 1 || *p > 65535) return fail(fmt::format("invalid port in {}", shownAddress(url)));
    a.port = *p;
    a.host = std::string(authority.substr(0, colon));
  }
  if (a.host.size() > 1 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  if (a.host.empty()) return fail(fmt::format("no host in {}", shownAddress(url)));
  return a;
}

}  // namespace

Result<httpAddress> parseHttpAddress(std::string_view url) {
  if (url.starts_with("https://")) return parseAfterScheme(url, 8, 443, true);
  if (url.starts_with("http://")) return parseAfterScheme(url, 7, 80, false);
  return fail(fmt::format("not an http:// or https:// address: {}", shownAddress(url)));
}

Result<httpAddress> parseWebSocketAddress(std::string_view url) {
  if (url.starts_with("wss://")) return parseAfterScheme(url, 6, 443, true);
  if (url.starts_with("ws://")) return parseAfterScheme(url, 5, 80, false);
  return fail(fmt::format("unsupported WebSocket address {}", shownAddress(url)));
}

// Expects the host without brackets, as httpAddress holds it; a bracketed one would get a second
// pair.
std::string addressHost(const std::string& host) {
  return host.find(':') != std::string::npos ? fmt::format("[{}]", host) : host;
}

std::string_view writtenCredentials(std::string_view url) {
  auto scheme = url.find("://");
  size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::string_view authority = url.substr(authorityStart, url.find_first_of("/?#", authorityStart) - authorityStart);
  // The last "@" counts, so one left unencoded in a password stays with the credentials:
  // "u:p@ss@h" gives "u:p@ss@". An "@" in the path is outside authority. The result is a view into
  // url and lives no longer than its text.
  auto at = authority.rfind('@');
  return at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
}

namespace {

// A query's or a fragment's parameters with their values hidden: each
// keeps its name ("token=***"), a bare one is "***".
std::string maskedParams(std::string_view params) {
  std::string shown;
  // The bound includes the size so that a trailing "&" is kept: "a=1&b&" becomes "a=***&***&".
  // Empty params give an empty result.
  for (size_t start = 0; start <= params.size();) {
    size_t amp = std::min(params.find('&', start), params.size());
    std::string_view param = params.substr(start, amp - start);
    if (start > 0) shown += '&';
    if (auto eq = param.find('='); eq != std::string_view::npos)
      shown += fmt::format("{}=***", param.substr(0, eq));
    else if (!param.empty())
      shown += "***";
    start = amp + 1;
  }
  return shown;
}

}  // namespace

std::string shownAddress(std::string_view url) {
  auto scheme = url.find("://");
  size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  std::string shown(url.substr(0, authorityStart));
  std::string_view credentials = writtenCredentials(url);
  if (!credentials.empty()) shown += "***@";
  shown += url.substr(authorityStart + credentials.size(), authorityEnd - authorityStart - credentials.size());
  std::string_view rest = url.substr(authorityEnd);
  // A token may stand in the query or in the fragment: both keep only
  // their names.
  size_t hash = rest.find('#');
  std::string_view beforeHash = rest.substr(0, hash);
  size_t query = beforeHash.find('?');
  if (query == std::string_view::npos) {
    shown += beforeHash;
  } else {
    shown += beforeHash.substr(0, query + 1);
    shown += maskedParams(beforeHash.substr(query + 1));
  }
  if (hash != std::string_view::npos) shown += "#" + maskedParams(rest.substr(hash + 1));
  return shown;
}

std::string lowerScheme(std::string_view url) {
  std::string out(url);
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return out;
  for (size_t i = 0; i < scheme; i++)
    if (!std::isalnum(static_cast<unsigned char>(out[i])) && out[i] != '+' && out[i] != '-' && out[i] != '.') return out;
  for (size_t i = 0; i < scheme; i++) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

size_t characterCount(std::string_view text) {
  size_t n = 0;
  // An undecodable byte counts as one character, and so does a combining mark apart from its
  // letter.
  forEachCodePoint(text, [&](int32_t, std::string_view) { n++; });
  return n;
}

std::string secretLength(size_t characters) {
  return fmt::format("{} character{}", characters, characters == 1 ? "" : "s");
}

// A decimal number that is the whole of text and finite.
std::optional<double> parseDecimal(std::string_view text) {
  // A plus sign is read as everywhere else: "+2" is 2, "+-2" nothing.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // The plus is already gone, so strtod would accept the second sign of "+-2" as the number's
    // own.
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  // Digits, a point and an exponent only: strtod alone would also take
  // white space, hexadecimal and "inf". (The C library's strtod rather than
  // from_chars, which would load the maths library into every start.)
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
  std::string digits(text);
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older ERANGE would
  // refuse a good number.
  errno = 0;
  double v = std::strtod(digits.c_str(), &end);
  // The end must be reached because the character check lets "1e" and "1-2" through, of which
  // strtod reads only the "1". "1e999" fails as out of range.
  if (errno == ERANGE || end != digits.c_str() + digits.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}
