// cookies, storage and state: what a browser context remembers of its
// sites, read, set and cleared, saved into a file and loaded back.
#include <chrono>
#include <filesystem>
#include <fmt/chrono.h>
#include <fstream>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "browser_env.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, which boost::json::parse refuses by throwing.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class StateTest : public TabTest {
 protected:
  // Runs after a failed assertion too, so a test that stops halfway still leaves no cookie or
  // item. The clearing precedes the base TearDown because the storage command works on the origin
  // of the tab in use.
  void TearDown() override {
    // The tests share one browser: what they leave behind would sign the
    // next one in.
    vorn("cookies", "clear");
    vorn("storage", "clear");
    TabTest::TearDown();
  }
  // Leaves the browser with the cookie sid and the localStorage item token, which both tests build
  // on. The first wait makes sure the page has shown its signed-out state before the click. A
  // failed ASSERT returns from this helper only; the calling test goes on.
  void signIn() {
    openTab(server().url("/state/signin.html"));
    ASSERT_EQ(vorn("wait", "Signed out").status, 0);
    ASSERT_EQ(vorn("click", "Sign in").status, 0);
    ASSERT_EQ(vorn("wait", "Signed in as Ada").status, 0);
  }
};

TEST_F(StateTest, CookiesAndStorageAreListedWithTheirValuesOnlyWhenAsked) {
  signIn();
  RunResult r = vorn("cookies");
  // A cookie without an expiry is listed as "session" here and as expires -1 in the JSON form.
  EXPECT_EQ(r.out, "sid 127.0.0.1 / session SameSite=Lax\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vorn("cookies", "--values").out, "sid=s3cret 127.0.0.1 / session SameSite=Lax\n");
  EXPECT_EQ(vorn("--json", "cookies").out,
            "{\"ok\":true,\"cookies\":[{\"name\":\"sid\",\"domain\":\"127.0.0.1\",\"path\":\"/\",\"expires\":-1,"
            "\"httpOnly\":false,\"secure\":false,\"sameSite\":\"Lax\"}]}\n");
  // Without --values only the length is told: "tok-42" has 6 characters.
  EXPECT_EQ(vorn("storage").out, "token (6 characters)\n");
  EXPECT_EQ(vorn("storage", "--values").out, "token=tok-42\n");
  EXPECT_EQ(vorn("storage", "get", "token").out, "tok-42\n");
  r = vorn("storage", "get", "nothing");
  EXPECT_EQ(r.err, "vorn: storage: no item \"nothing\" in localStorage\n");
  EXPECT_EQ(r.status, 1);

  // Set with every option, then cleared.
  // The browser keeps a cookie for 400 days at most: one day from now.
  auto expiry = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::hours(24);
  // expiry is cut to whole seconds, so its count is what --expires takes and the same value,
  // formatted below, matches the listed time.
  r = vorn("cookies", "set", "theme", "dark", "--path", "/state", "--http-only", "--same-site", "strict",
           "--expires", std::to_string(expiry.time_since_epoch().count()));
  EXPECT_EQ(r.out, "set cookie theme for 127.0.0.1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vorn("cookies").out,
            "sid 127.0.0.1 / session SameSite=Lax\n" +
                fmt::format("theme 127.0.0.1 /state until {:%Y-%m-%d %H:%M:%S} UTC HttpOnly SameSite=Strict\n", expiry));
  // The page lies under /state, so the path of theme matches it and only HttpOnly keeps the cookie
  // out of the script's view.
  EXPECT_EQ(vorn("js", "document.cookie").out, "sid=s3cret\n");  // HttpOnly: not the page's to read
  EXPECT_EQ(vorn("storage", "set", "lang", "fr").out, "set \"lang\" in localStorage\n");
  EXPECT_EQ(vorn("js", "localStorage.getItem('lang')").out, "fr\n");
  EXPECT_EQ(vorn("storage", "--session", "set", "step", "2").out, "set \"step\" in sessionStorage\n");
  EXPECT_EQ(vorn("js", "sessionStorage.getItem('step')").out, "2\n");
  // The two are sid and theme.
  EXPECT_EQ(vorn("cookies", "clear").out, "cleared 2 cookies\n");
  // Token and lang make two; step is in sessionStorage and is not counted.
  EXPECT_EQ(vorn("storage", "clear").out, "cleared 2 items of localStorage\n");
  EXPECT_EQ(vorn("cookies").out, "no cookies\n");
  EXPECT_EQ(vorn("storage").out, "no items in localStorage of http://127.0.0.1:" + std::to_string(server().port()) + "\n");

  // Words that are no use of them.
  struct misuse {
    std::vector<std::string> args;
    std::string err;
  };
  const misuse misuses[] = {
      {{"cookies", "set", "x"}, "cookies set <name> <value>"},
      {{"cookies", "set", "x", "y", "--same-site", "often"},
       "vorn: cookies set: --same-site takes Strict, Lax or None, not \"often\"\n"},
      {{"cookies", "set", "x", "y", "--expires", "soon"},
       "vorn: cookies set: --expires takes seconds since 1970 or a time such as 2h, not \"soon\"\n"},
      {{"storage", "put", "x"}, "storage [--session] get <key>"},
      {{"state", "keep", "x"}, "state save <file> | state load <file>"},
  };
  // Some entries hold a whole message and others just a piece of the usage text, so each is
  // searched for within the error output.
  for (const auto& m : misuses) {
    r = vornWith(m.args);
    EXPECT_NE(r.err.find(m.err), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(StateTest, StateSavedIsLoadedBackIntoASignedOutBrowser) {
  signIn();
  std::string file = tmpDir() + "/signed-in.json";
  RunResult r = vorn("state", "save", file);
  EXPECT_EQ(r.out, "saved 1 cookie and the storage of 1 origin to " + file + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file holds the cookie's value and the token in plain text, so only its owner may read or
  // write it. The mask drops the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The file has the shape of Playwright's storageState: its keys and types.
  boost::json::value v = boost::json::parse(slurp(file));
  // This is a reference into v, which has to outlive it; at() throws if a key or element is
  // missing.
  const auto& cookie = v.at("cookies").at(0).as_object();
  for (const char* key : {"name", "value", "domain", "path", "sameSite"}) EXPECT_TRUE(cookie.at(key).is_string()) << key;
  for (const char* key : {"httpOnly", "secure"}) EXPECT_TRUE(cookie.at(key).is_bool()) << key;
  EXPECT_TRUE(cookie.at("expires").is_number());
  EXPECT_EQ(cookie.at("value").as_string(), "s3cret");
  const auto& origin = v.at("origins").at(0).as_object();
  EXPECT_EQ(origin.at("origin").as_string(), "http://127.0.0.1:" + std::to_string(server().port()));
  // Comparing the serialized text pins the key order and the single entry as well as the values.
  EXPECT_EQ(boost::json::serialize(origin.at("localStorage")), R"([{"name":"token","value":"tok-42"}])");

  // Signed out again; the file signs the browser back in, without the
  // site being asked for anything.
  vorn("cookies", "clear");
  vorn("storage", "clear");
  // The page has to load again to show that its cookie and token are gone.
  ASSERT_EQ(vorn("reload").status, 0);
  ASSERT_EQ(vorn("wait", "Signed out").status, 0);
  // Counted after the reload has settled, so that a request made by the load itself would raise
  // the number. The comparison has to come before the next reload, which asks the server again.
  size_t asked = server().requests().size();
  r = vorn("state", "load", file);
  EXPECT_EQ(r.out, "loaded 1 cookie and the storage of 1 origin from " + file + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(server().requests().size(), asked);
  ASSERT_EQ(vorn("reload").status, 0);
  EXPECT_EQ(vorn("wait", "Signed in as Ada").status, 0);

  // A file that is no state is refused before anything changes.
  std::ofstream(tmpDir() + "/bad.json") << R"({"cookies": [{"name": "x"}]})";
  // The temporary stream above closes at the end of its statement, so the file is complete before
  // vorn reads it. Its cookie has a name but neither value nor domain.
  r = vorn("state", "load", tmpDir() + "/bad.json");
  EXPECT_EQ(r.err, "vorn: state load: " + tmpDir() + "/bad.json: not a state file: a cookie without its name, value or domain\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
