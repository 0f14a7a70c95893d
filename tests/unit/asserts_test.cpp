// The assert step's words, and what it does where no browser answers.
#include <gtest/gtest.h>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/words.h"
#include "runner/asserts.h"

namespace {

using namespace std::chrono_literals;

// Nothing listens on port 1: whatever attaches fails at once.
cliOptions noBrowser() {
  cliOptions opts;
  opts.port = 1;
  return opts;
}

std::string errorOf(const Result<void>& r) { return r ? std::string() : r.error().text; }

TEST(ExecAssert, WordsThatFailWithoutLookingAtThePage) {
  const std::string usage = "usage: assert <url|text|gone|title|js|clean> <value>";
  struct {
    Words words;
    std::string err;
  } cases[] = {
      {{}, usage},
      // In the last position --timeout is an ordinary word: here, the kind.
      {{"--timeout"}, usage},
      {{"--timeout", "5s"}, usage},
      {{"text"}, usage},
      {{"nonsense"}, usage},
      {{"url", "--timeout", "0s"}, usage},
      {{"--timeout", "0s", "nonsense", "value"}, "unknown assert: nonsense"},
      {{"--timeout", "0s", "URL", "x"}, "unknown assert: URL"},
      // Only the first --timeout is the option; the second is the kind.
      {{"--timeout", "0s", "--timeout", "1s"}, "unknown assert: --timeout"},
      {{"--timeout", "10", "url", "x"}, "invalid timeout: 10"},
      {{"--timeout", "soon", "--timeout", "0s", "url", "x"}, "invalid timeout: soon"},
      // Read for every kind, though clean has no use for it.
      {{"clean", "--timeout", "soon"}, "invalid timeout: soon"},
      // No time at all: the kind's message without an attempt.
      {{"--timeout", "0s", "title", "Home"}, "assert title: title does not contain \"Home\""},
      {{"url", "--timeout", "0s", "x"}, "assert url: URL does not contain \"x\""},
      {{"text", "Saved", "--timeout", "-1s"}, "assert text: \"Saved\" not found"},
      {{"--timeout", "0s", "text", "Saved", "--timeout"}, "assert text: \"Saved --timeout\" not found"},
      {{"--timeout", "0s", "gone", "a", "--timeout", "5s"}, "assert gone: \"a --timeout 5s\" still present"},
      {{"--timeout", "0s", "js", "--timeout=5s"}, "assert js: \"--timeout=5s\" is not truthy"},
      // Words are joined with one space; what is inside a word stays.
      {{"--timeout", "0s", "text", "two  spaces", "and", "more"},
       "assert text: \"two  spaces and more\" not found"},
      {{"--timeout", "0s", "text", "two\nlines"}, "assert text: \"two\\nlines\" not found"},
  };
  for (const auto& c : cases) {
    cliOptions opts = noBrowser();
    auto start = Clock::now();
    auto r = execAssert(opts, c.words);
    EXPECT_EQ(errorOf(r), c.err) << ::testing::PrintToString(c.words);
    // None of these waits: no attempt, so not even one poll interval.
    EXPECT_LT(Clock::now() - start, 300ms) << ::testing::PrintToString(c.words);
  }
}

TEST(ExecAssert, WithoutABrowserAPollingKindWaitsItsTimeAndGivesItsOwnMessage) {
  cliOptions opts = noBrowser();
  auto start = Clock::now();
  auto r = execAssert(opts, {"--timeout", "500ms", "url", "x"});
  EXPECT_GE(Clock::now() - start, 500ms);
  EXPECT_EQ(errorOf(r), "assert url: URL does not contain \"x\"");
}

TEST(ExecAssert, CleanWithoutABrowserCannotAsk) {
  const std::string cause = "cannot ask the page what went wrong: cannot connect to Chrome on port 1: ";
  for (const Words& words : {Words{"clean"}, Words{"clean", "extra", "words"}, Words{"--timeout", "1s", "clean"}}) {
    cliOptions opts = noBrowser();
    auto r = execAssert(opts, words);
    ASSERT_FALSE(r.has_value()) << ::testing::PrintToString(words);
    EXPECT_TRUE(r.error().text.starts_with(cause)) << r.error().text;
  }
}

TEST(PageErrors, NotStartedIsNothingWithoutAttaching) {
  cliOptions opts = noBrowser();
  auto errors = pageErrors(opts, false);
  ASSERT_TRUE(errors.has_value()) << errors.error().text;
  EXPECT_TRUE(errors->empty());
}

}  // namespace
