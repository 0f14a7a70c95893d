#include <gtest/gtest.h>

#include <filesystem>

#include "base/addresses.h"

namespace {

struct addressCase {
  const char* written;
  const char* base;
  const char* dir;
  const char* want;
};

TEST(PageAddress, PathsReadAgainstTheBaseAndFilesBesideTheTest) {
  std::string here = std::filesystem::current_path().string();
  const addressCase cases[] = {
      // A path takes the base's scheme, host and port; it replaces the base's
      // path, as a link's href does; its query and fragment stay.
      {"/login", "http://127.0.0.1:3000", "", "http://127.0.0.1:3000/login"},
      {"/login?next=/a#top", "https://shop.test/app/home?x=1", "", "https://shop.test/login?next=/a#top"},
      // Without a base, or for a full address, nothing changes.
      {"/login", "", "", "/login"},
      {"http://other.test/x", "http://127.0.0.1:3000", "", "http://other.test/x"},
      {"about:blank", "http://127.0.0.1:3000", "", "about:blank"},
      {"//cdn.test/x", "http://127.0.0.1:3000", "", "//cdn.test/x"},
      // ./ and ../ name a file in the test's folder, whatever the base.
      {"./page.html", "http://127.0.0.1:3000", "/srv/tests/e2e", "file:///srv/tests/e2e/page.html"},
      {"../site/my page#1.html", "", "/srv/tests/e2e", "file:///srv/tests/site/my%20page%231.html"},
  };
  for (const auto& c : cases) {
    auto got = pageAddress(c.written, c.base, c.dir);
    ASSERT_TRUE(got.has_value()) << c.written << ": " << got.error().text;
    EXPECT_EQ(*got, c.want) << c.written << " against " << c.base;
  }
  // Without a test's folder, the current one.
  EXPECT_EQ(pageAddress("./a.html", "", "").value_or(""), "file://" + here + "/a.html");
  auto bad = pageAddress("/a page", "http://h.test", "");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text, "invalid address: \"/a page\"");
}

TEST(PageAddress, ABaseIsAnAbsoluteWebOrFileAddress) {
  for (const char* good : {"http://127.0.0.1:3000", "https://shop.test/app/", "file:///srv/site/"})
    EXPECT_TRUE(checkBaseURL(good).has_value()) << good;
  for (const char* bad : {"localhost:3000", "/srv", "ftp://h.test", "http://", ""}) {
    auto r = checkBaseURL(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().text, std::string("invalid base URL: ") + bad + " (an http://, https:// or file:// address)");
  }
  EXPECT_EQ(checkBaseURL("nope", "VORN_BASE_URL").error().text,
            "invalid VORN_BASE_URL: nope (an http://, https:// or file:// address)");
}

}  // namespace
