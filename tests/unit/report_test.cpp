// The texts of the test report: durations, and what goes into its XML.
#include <gtest/gtest.h>

#include "base/deadline.h"
#include "runner/junit.h"
#include "runner/runner.h"

using namespace std::chrono_literals;

TEST(FormatDur, MillisecondsThenTenthsOfSeconds) {
  struct Case {
    Clock::duration d;
    const char* text;
  } cases[] = {
      {0ns, "0ms"},
      {999999999ns, "999ms"},  // truncated, never rounded up to a second
      {850ms, "850ms"},
      {1s, "1.0s"},
      {1234ms, "1.2s"},
      {1250ms, "1.2s"},  // an exact tie goes to the even digit
      {2750ms, "2.8s"},
      {1049999999ns, "1.0s"},
      {1350ms, "1.4s"},
      {12345ms, "12.3s"},
      {3725s, "3725.0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDur(c.d), c.text) << c.d.count();
}

TEST(XmlText, EscapesMarkupAndLeavesOutWhatXmlCannotHold) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a < b && c > \"d\" 'e'", "a &lt; b &amp;&amp; c &gt; &quot;d&quot; &apos;e&apos;"},
      {"bell\x07 nul" + std::string(1, '\0') + "end", "bell nulend"},  // control characters
      {"cut \xe2\x82 here \xff", "cut  here "},                          // bytes that are not UTF-8
      {"two\nlines\ttab", "two&#10;lines&#9;tab"},
      {"caf\xc3\xa9 \xf0\x9f\x99\x82", "caf\xc3\xa9 \xf0\x9f\x99\x82"},
      {"\xef\xbf\xbe", ""},  // U+FFFE is no XML character
  };
  for (const auto& c : cases) EXPECT_EQ(xmlText(c.in), c.out) << c.in;
}
