/*
 * Runs a table of patterns against whole addresses to fix what each wildcard may cover: "**" runs
 * across slashes, "*" stops at one, and "?" takes a single character other than a slash.
 */
#include <gtest/gtest.h>

#include "browser/routes.h"

namespace {

TEST(Glob, MatchesAsRouteReadsIt) {
  struct example {
    const char* pattern;
    const char* url;
    bool matches;
  };
  const example examples[] = {
      {"**/api/users*", "http://127.0.0.1:8080/api/users?page=1", true},
      {"**/api/users*", "http://127.0.0.1:8080/api/users/7", false},  // "*" stops at a slash
      {"**/api/**", "http://host/api/users/7", true},
      {"**/api/*", "http://host/v2/api/x", true},
      {"http://host/a?c", "http://host/abc", true},
      {"http://host/a?c", "http://host/a/c", false},
      {"http://host/", "http://host/", true},
      {"http://host/", "http://host/x", false},  // the whole address
      {"**", "anything at all/", true},
      {"*.png", "http://host/x.png", false},
  };
  for (const auto& e : examples) EXPECT_EQ(globMatches(e.pattern, e.url), e.matches) << e.pattern << " " << e.url;
}

}  // namespace
