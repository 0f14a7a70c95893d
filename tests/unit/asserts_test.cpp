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
  const std::string usage = std::string("usage: vorn ") + std::string(assertSynopsis);
  const std::string badTime = "assert: --timeout takes a time such as 500ms, 2s or 1m, not ";
  struct {
    Words words;
    std::string err;
  } cases[] = {
      {{}, usage},
      {{"--timeout"}, "assert: --timeout needs a value (<d>)\n" + usage},
      {{"--timeout", "5s"}, usage},
      {{"text"}, "assert text: it needs a value\n" + usage},
      {{"nonsense"}, "unknown assert: nonsense\n" + usage},
      {{"url", "--timeout", "0s"}, "assert url: it needs a value\n" + usage},
      {{"--timeout", "0s", "nonsense", "value"}, "unknown assert: nonsense\n" + usage},
      {{"--timeout", "0s", "URL", "x"}, "unknown assert: URL\n" + usage},
      {{"--timeout", "0s", "--timeout", "1s"}, usage},
      {{"--timeout", "10", "url", "x"}, badTime + "\"10\"\n" + usage},
      {{"--timeout", "soon", "--timeout", "0s", "url", "x"}, badTime + "\"soon\"\n" + usage},
      // Read for every kind, though clean has no use for it.
      {{"clean", "--timeout", "soon"}, badTime + "\"soon\"\n" + usage},
      {{"clean", "extra"}, "assert clean: it takes no value\n" + usage},
      // A misspelt option, or one without its value, is no part of the value.
      {{"gone", "Welcome", "--timout", "1s"}, "assert: unknown option --timout\n" + usage},
      {{"gone", "You: secret", "--fram", "chat"}, "assert: unknown option --fram\n" + usage},
      {{"url", "/index", "--timout", "1s"}, "assert: unknown option --timout\n" + usage},
      {{"url", "x", "--timeout"}, "assert: --timeout needs a value (<d>)\n" + usage},
      {{"--timeout", "0s", "text", "Saved", "--timeout"}, "assert: --timeout needs a value (<d>)\n" + usage},
      {{"text", "Saved", "--timeout", "-1s"}, badTime + "\"-1s\"\n" + usage},
      {{"url", "--frame", "chat", "x"}, "assert url: --frame does not apply to it\n" + usage},
      // No time at all: the kind's message without an attempt.
      {{"--timeout", "0s", "title", "Home"}, "assert title: title does not contain \"Home\""},
      {{"url", "--timeout", "0s", "x"}, "assert url: URL does not contain \"x\""},
      // The last --timeout holds; --name=value is --name value.
      {{"--timeout", "5s", "gone", "a", "--timeout", "0s"}, "assert gone: \"a\" still present"},
      {{"--timeout=0s", "gone", "a"}, "assert gone: \"a\" still present"},
      // After "--", words that look like options are the value.
      {{"--timeout", "0s", "js", "--", "--timeout=5s"}, "assert js: \"--timeout=5s\" is not truthy"},
      {{"--timeout=0s", "text", "--", "--timeout", "is", "gone"}, "assert text: \"--timeout is gone\" not found"},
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
  for (const Words& words : {Words{"clean"}, Words{"--timeout", "1s", "clean"}}) {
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
