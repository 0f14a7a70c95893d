// The durations of the test report.
#include <gtest/gtest.h>

#include "runner.h"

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
