#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <limits>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"

namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"Save", R"("Save")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5\""},
      {"\xc2\xa0", R"("\u00a0")"},                     // no-break space is not printable
      {"\xe2\x80\x8b", R"("\u200b")"},                 // zero-width space
      {"\xe2\x80\xa8", R"("\u2028")"},                 // line separator
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},    // emoji is a symbol
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},         // language tag (format)
      {"bad\xff", R"("bad\xff")"},
      {"\xc3", R"("\xc3")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.out;
}

TEST(ParseInt, AcceptsSignedDecimalsThatFit) {
  EXPECT_EQ(parseInt("9300"), 9300);
  EXPECT_EQ(parseInt("+9300"), 9300);
  EXPECT_EQ(parseInt("-5"), -5);
  EXPECT_EQ(parseInt("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseInt("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", "+", "-", "9223372036854775808", "12a", " 1", "1 ", "0x10", "80x60", "1.5"})
    EXPECT_FALSE(parseInt(bad).has_value()) << bad;
}

TEST(Numbers, DefaultTextForm) {
  struct {
    double v;
    const char* out;
  } cases[] = {
      {0, "0"},          {1, "1"},           {-2.5, "-2.5"},       {0.1, "0.1"},
      {123456, "123456"}, {1e6, "1e+06"},    {1234567, "1.234567e+06"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1e21, "1e+21"},     {1.5e300, "1.5e+300"},
      {std::nan(""), "NaN"}, {std::numeric_limits<double>::infinity(), "+Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.v), c.out) << c.out;
}

TEST(Numbers, JsonForm) {
  struct {
    double v;
    const char* out;
  } cases[] = {
      {0, "0"},
      {2, "2"},
      {-3.25, "-3.25"},
      {1e6, "1000000"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e22, "1.5e+22"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatJsonNumber(c.v), c.out) << c.out;
}

TEST(WriteFile, CreatesOrTruncatesWith0644) {
  char tmpl[] = "/tmp/vorn-unit-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/out.bin";
  ASSERT_TRUE(writeFile(path, "first, longer").has_value());
  ASSERT_TRUE(writeFile(path, std::string("a\0b", 3)).has_value());
  EXPECT_EQ(readOwnFile(path, 3), std::string("a\0b", 3));
  EXPECT_EQ(readOwnFile(path, 2), std::nullopt);  // longer than the limit
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~umask(umask(0)));

  auto r = writeFile(dir + "/missing/out.bin", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "failed to write " + dir + "/missing/out.bin: No such file or directory");
  std::filesystem::remove_all(dir);
}

TEST(Paths, TempDirAndJoin) {
  EXPECT_EQ(joinPath("/tmp", "vorn-9222.tab"), "/tmp/vorn-9222.tab");
  EXPECT_EQ(joinPath("/tmp/", "x"), "/tmp/x");
  EXPECT_EQ(joinPath("/", "x"), "/x");
  EXPECT_EQ(trimSpace("  id\n"), "id");
  EXPECT_EQ(trimSpace(" \t\n"), "");
}

}  // namespace

namespace {

TEST(Poll, RetriesOnlyWhatMayStillCome) {
  // A miss that may still turn up is tried again until it succeeds.
  int calls = 0;
  auto found = poll(after(std::chrono::seconds(5)), std::chrono::milliseconds(1), [&]() -> Result<int> {
    if (++calls < 3) return fail("not yet", ErrorKind::notFoundYet);
    return calls;
  });
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, 3);

  // A terminal error ends it at once, whatever the deadline.
  calls = 0;
  auto bad = poll(forever, std::chrono::milliseconds(1), [&]() -> Result<int> {
    calls++;
    return fail("invalid selector");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bad.error().text, "invalid selector");

  // At the deadline the last miss is the answer, and no pause runs past it.
  calls = 0;
  auto missed = poll(after(std::chrono::milliseconds(100)), std::chrono::milliseconds(30),
                     [&]() -> Result<int> {
                       calls++;
                       return fail("gone away", ErrorKind::contextGone);
                     });
  EXPECT_GE(calls, 2);
  EXPECT_EQ(missed.error().text, "gone away");
  EXPECT_EQ(missed.error().kind, ErrorKind::contextGone);
}

TEST(Errors, WrappingKeepsTheKind) {
  Error cause = deadlineError().error();
  EXPECT_EQ(cause.text, "context deadline exceeded");
  auto wrapped = wrap("wait load failed", cause);
  EXPECT_EQ(wrapped.error().text, "wait load failed: context deadline exceeded");
  EXPECT_EQ(wrapped.error().kind, ErrorKind::deadline);
  EXPECT_EQ(fail("plain").error().kind, ErrorKind::other);
}

TEST(Deadlines, ForeverNeverPasses) {
  EXPECT_FALSE(forever.bounded());
  EXPECT_FALSE(forever.passed());
  Deadline past = Deadline::at(Clock::now() - std::chrono::seconds(1));
  EXPECT_TRUE(past.passed());
  EXPECT_EQ(forever.min(past).time(), past.time());
  EXPECT_EQ(past.min(after(std::chrono::hours(1))).time(), past.time());
}

}  // namespace

namespace {

TEST(Durations, TermsWithUnits) {
  using namespace std::chrono;
  struct {
    std::string text;
    std::optional<nanoseconds> value;
  } cases[] = {
      {"30s", seconds(30)},
      {"1m30s", seconds(90)},
      {"1.5s", milliseconds(1500)},
      {"500ms", milliseconds(500)},
      {"250us", microseconds(250)},
      {"250\u00b5s", microseconds(250)},
      {"2h", hours(2)},
      {"10ns", nanoseconds(10)},
      {"-2s", seconds(-2)},
      {"+1m", minutes(1)},
      {"0", nanoseconds(0)},
      {".5s", milliseconds(500)},
      {"3", std::nullopt},   // a number needs its unit
      {"", std::nullopt},
      {"s", std::nullopt},
      {"1x", std::nullopt},
      {"1.s5", std::nullopt},
      {"1 s", std::nullopt},
      {"9999999999h", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), c.value) << c.text;
}

}  // namespace

TEST(OneLine, WhatCouldStartALineIsEscaped) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"two\nlines", "two\\nlines"},
      {"cr\r\ttab", "cr\\r\\ttab"},
      {"esc \x1b[31mred", "esc \\x1b[31mred"},
      {"sep\u2028par\u2029", "sep\\u2028par\\u2029"},
      {"nel\u0085", "nel\\x85"},
      {"caf\u00e9 \xff", "caf\u00e9 \xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(oneLine(c.in), c.out) << c.in;
}

// A message of several lines keeps its lines; what is inside them is
// escaped as oneLine escapes it.
TEST(EscapedLines, KeepsLineEndsAndEscapesTheRest) {
  struct {
    std::string in, out;
  } cases[] = {
      {"Error: boom\n    at f (a.js:1)", "Error: boom\n    at f (a.js:1)"},
      {"\x1b[1A\x1b[2K\rPASS  t.vorn\n\x1b]0;title\x07", "\\x1b[1A\\x1b[2K\\rPASS  t.vorn\n\\x1b]0;title\\x07"},
      {"\n\n", "\n\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedLines(c.in), c.out) << c.in;
}

TEST(HttpAddress, HostPortAndPath) {
  struct row {
    const char* url;
    const char* host;
    int64_t port;
    const char* path;
  } rows[] = {
      {"http://127.0.0.1:4444", "127.0.0.1", 4444, "/"},
      {"http://grid.example/wd/hub/", "grid.example", 80, "/wd/hub/"},
      {"http://[::1]:9222/json?x=1#top", "::1", 9222, "/json?x=1"},
      {"http://host:1?q", "host", 1, "/?q"},
  };
  for (const auto& r : rows) {
    auto a = parseHttpAddress(r.url);
    ASSERT_TRUE(a.has_value()) << r.url;
    EXPECT_EQ(a->host, r.host) << r.url;
    EXPECT_EQ(a->port, r.port) << r.url;
    EXPECT_EQ(a->path, r.path) << r.url;
  }
  EXPECT_EQ(parseHttpAddress("http://host:0/").error().text, "invalid port in http://host:0/");
  EXPECT_EQ(parseHttpAddress("http://:80").error().text, "no host in http://:80");
  EXPECT_EQ(parseHttpAddress("ws://host:1").error().text, "not an http:// or https:// address: ws://host:1");
  auto secure = parseHttpAddress("https://grid.example/wd/hub");
  ASSERT_TRUE(secure.has_value());
  EXPECT_TRUE(secure->tls);
  EXPECT_EQ(secure->port, 443);
  EXPECT_FALSE(parseHttpAddress("http://grid.example")->tls);
}

TEST(HttpAddress, CredentialsAreTakenApartAndNeverShown) {
  struct row {
    const char* url;
    const char* credentials;
    const char* host;
    int64_t port;
  } rows[] = {
      {"https://ada:s3cret@grid.example:4444/wd/hub", "ada:s3cret", "grid.example", 4444},
      {"https://ada%40corp:p%3Ass%2Fw@grid.example", "ada@corp:p:ss/w", "grid.example", 443},
      {"wss://TOKEN@[::1]:9222/devtools/browser/x", "TOKEN:", "::1", 9222},
      {"ws://host:1/x@y", "", "host", 1},
  };
  for (const auto& r : rows) {
    auto a = std::string_view(r.url).starts_with("ws") ? parseWebSocketAddress(r.url) : parseHttpAddress(r.url);
    ASSERT_TRUE(a.has_value()) << r.url;
    EXPECT_EQ(a->credentials, r.credentials) << r.url;
    EXPECT_EQ(a->host, r.host) << r.url;
    EXPECT_EQ(a->port, r.port) << r.url;
  }
  EXPECT_EQ(parseHttpAddress("http://ada:%zz@host/").error().text, "invalid credentials in http://***@host/");
  EXPECT_EQ(parseHttpAddress("http://ada:key@host:0/").error().text, "invalid port in http://***@host:0/");

  struct shown {
    const char* url;
    const char* want;
  } shownRows[] = {
      {"https://ada:s3cret@grid.example/wd/hub", "https://***@grid.example/wd/hub"},
      {"wss://cloud.example?token=abc&launch=%7B%7D#x", "wss://cloud.example?token=***&launch=***#***"},
      // A fragment keeps its parameters' names only, as a query does.
      {"wss://cloud.example/session#token=abc&k", "wss://cloud.example/session#token=***&***"},
      {"ws://127.0.0.1:9222/devtools/browser/1?flag&k=", "ws://127.0.0.1:9222/devtools/browser/1?***&k=***"},
      {"ws://127.0.0.1:9222/devtools/browser/1", "ws://127.0.0.1:9222/devtools/browser/1"},
      {"http://host/a@b#frag?x=1", "http://host/a@b#frag?x=***"},
  };
  for (const auto& r : shownRows) EXPECT_EQ(shownAddress(r.url), r.want) << r.url;
  // Schemes know no letter case.
  EXPECT_EQ(lowerScheme("HTTP://Host/Path?Q=A"), "http://Host/Path?Q=A");
  EXPECT_EQ(lowerScheme("WsS://h"), "wss://h");
  EXPECT_EQ(lowerScheme("no scheme here"), "no scheme here");
}
