// --json: every command's result as one JSON object on standard output, for
// scripts and agents; its failures too, with the exit status unchanged.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>

#include "browser_env.h"
#include "process.h"

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

class JsonTest : public TabTest {
 protected:
  // Runs vorn --json with args: the one object it printed, after checking
  // that standard output is exactly one line of JSON and the status agrees
  // with "ok".
  json::object run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--json"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = vornWith(all);
    std::string what = testing::PrintToString(args);
    EXPECT_TRUE(r.out.ends_with("\n")) << what << ": " << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << what << ": more than one line: " << r.out;
    boost::system::error_code ec;
    json::value v = json::parse(r.out, ec);
    if (ec || !v.is_object()) {
      ADD_FAILURE() << what << ": not a JSON object: " << r.out << r.err;
      return {};
    }
    json::object o = v.as_object();
    auto* ok = o.if_contains("ok");
    if (!ok || !ok->is_bool()) {
      ADD_FAILURE() << what << ": no ok: " << r.out;
      return o;
    }
    EXPECT_EQ(ok->as_bool(), r.status == 0) << what << ": status " << r.status;
    if (!ok->as_bool()) {
      EXPECT_TRUE(o.contains("error") && o.at("error").is_string()) << what << ": " << r.out;
      EXPECT_TRUE(o.contains("kind") && o.at("kind").is_string()) << what << ": " << r.out;
    }
    return o;
  }
};

TEST_F(JsonTest, EveryCommandAnswersWithOneObject) {
  std::string page = server().url("/json/page.html");
  std::string other = server().url("/nav/one.html");
  openTab(page);
  std::string picture = tmpDir() + "/shot.png";
  std::string upload = tmpDir() + "/upload.txt";
  std::ofstream(upload) << "data";

  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> keys;  // fields the object holds besides ok
    std::string field = {};         // one of them, and its value as JSON text
    std::string value = {};
  } cases[] = {
      {{"url"}, true, {"url"}, "url", json::serialize(json::value(page))},
      {{"navigate", other}, true, {"url"}, "url", json::serialize(json::value(other))},
      {{"back"}, true, {"url"}, "url", json::serialize(json::value(page))},
      {{"forward"}, true, {"url"}},
      {{"back"}, true, {"url"}},
      {{"reload"}, true, {"url"}},
      {{"snapshot"}, true, {"snapshot"}},
      {{"screenshot", picture}, true, {"path"}, "path", json::serialize(json::value(picture))},
      {{"styles", "Go"}, true, {"styles"}},
      {{"html"}, true, {"html"}},
      // A field holds the value itself, not how a message quotes it.
      {{"click", "Go"}, true, {"action", "target", "by"}, "target", "\"Go\""},
      {{"wait", "Clicked"}, true, {"found", "by"}, "found", "\"Clicked\""},
      {{"wait", "--url", "json/page"}, true, {"url"}},
      {{"fill", "Name", "Ada"}, true, {"target", "by", "value", "shown"}, "target", "\"Name\""},
      {{"type", " L"}, true, {"typed"}, "typed", "\" L\""},
      {{"press", "Tab"}, true, {"pressed"}, "pressed", "\"Tab\""},
      {{"select", "Plan", "Team"}, true, {"label", "value"}},
      {{"hover", "Go"}, true, {"target", "by"}, "by", "\"text\""},
      {{"drag", "Card", "Bin"}, true, {"from", "to"}},
      {{"upload", "#file", upload}, true, {"uploaded", "path"}},
      {{"js", "1 + 1"}, true, {"value"}, "value", "2"},
      {{"js", "({a: [1, 'x']})"}, true, {"value"}, "value", "{\"a\":[1,\"x\"]}"},
      {{"js", "undefined"}, true, {"value"}, "value", "null"},
      {{"texts", "--css", "li"}, true, {"total", "texts"}, "texts", "[\"one\",\"two\"]"},
      {{"console"}, true, {"messages"}},
      {{"network"}, true, {"network"}},
      {{"dialog"}, true, {"dialogs"}},
      {{"dialog", "dismiss"}, true, {"answer"}, "answer", "\"dismiss\""},
      {{"resize", "900", "700"}, true, {"width", "height", "viewport", "askedWidth", "askedHeight"}, "viewport",
       R"({"width":900,"height":700})"},
      {{"pages"}, true, {"pages"}},
      {{"freeport"}, true, {"port"}},
      {{"open"}, true, {"port"}, "port", std::to_string(browserPort())},
      {{"newpage", other}, true, {"url"}, "url", json::serialize(json::value(other))},
      {{"closepage"}, true, {"closed"}, "closed", "\"One\""},
      // Failures: the same shape, whatever failed, and each with its kind.
      {{"click", "--bogus"}, false, {}, "kind", "\"usage\""},
      {{"click", "--index", "-1", "One"}, false, {}, "kind", "\"usage\""},
      {{"js", "throw new Error('no')"}, false, {}, "error", "\"js error: Uncaught Error: no\""},
      {{"js", "throw 7"}, false, {}, "kind", "\"page_error\""},
      {{"wait", "Never shown", "--timeout", "300ms"}, false, {}, "kind", "\"timeout\""},
      {{"wait", "--css", "#nope", "--timeout", "300ms"}, false, {}, "kind", "\"timeout\""},
      {{"click", "--within", "1s", "Nothing like it"}, false, {}, "kind", "\"usage\""},
      {{"click", "Nothing like it"}, false, {}, "kind", "\"not_found\""},
      {{"fill", "Nope", "x"}, false, {}, "kind", "\"not_found\""},
      {{"--port", "1", "url"}, false, {}, "kind", "\"browser_closed\""},
      // What to do about it is a field of its own, not a line of the error.
      {{"--port", "1", "url"}, false, {"hint"}, "hint", "\"Run: vorn --port 1 open\""},
      {{"nosuchcommand"}, false, {}, "kind", "\"usage\""},
  };
  for (const auto& c : cases) {
    // newpage left its tab in use; closepage closed it: back to the page.
    if (c.args.front() == "click" && c.args.size() == 2 && c.args[1] == "--bogus") openTab(page);
    json::object o = run(c.args);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(o.contains("ok") && o.at("ok").is_bool() && o.at("ok").as_bool(), c.ok) << what << json::serialize(o);
    for (const auto& key : c.keys) EXPECT_TRUE(o.contains(key)) << what << " has no " << key << ": " << json::serialize(o);
    if (!c.field.empty()) {
      auto* v = o.if_contains(c.field);
      EXPECT_TRUE(v && json::serialize(*v) == c.value) << what << ": " << json::serialize(o);
    }
  }
}

// A test run with --json: the report a person reads goes to standard
// error; standard output holds the counts and each test's result.
TEST_F(JsonTest, ATestRunIsOneObject) {
  TempDir suite;
  std::string good = suite.path() + "/a.vorn", bad = suite.path() + "/b.vorn";
  // A name that is no valid UTF-8 (a file saved in Latin-1) still gives JSON.
  std::ofstream(good) << "# Fine caf\xe9\nexec true\n";
  std::ofstream(bad) << "exec false\n";
  RunResult r = runVorn({"--json", "test", suite.path()}, {{"TMPDIR", tmpDir()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("FAIL  " + bad + ":1 \u2014 exec failed: exit status 1\n"), std::string::npos) << r.err;
  boost::system::error_code ec;
  json::value v = json::parse(r.out, ec);
  ASSERT_FALSE(ec) << r.out;
  json::object& o = v.as_object();
  EXPECT_EQ(o.at("ok"), false);
  EXPECT_EQ(o.at("kind"), "test_failed");
  EXPECT_EQ(o.at("total"), 2);
  EXPECT_EQ(o.at("passed"), 1);
  EXPECT_EQ(o.at("failed"), 1);
  const auto& results = o.at("results").as_array();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].at("file"), good.c_str());
  EXPECT_EQ(results[0].at("name"), "Fine caf\xef\xbf\xbd");
  EXPECT_EQ(results[0].at("passed"), true);
  EXPECT_EQ(results[1].at("line"), 1);
  EXPECT_EQ(results[1].at("error"), "exec failed: exit status 1");

  RunResult list = runVorn({"test", "--list", suite.path(), "--json"}, {{"TMPDIR", tmpDir()}});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(json::parse(list.out),
            json::parse(fmt::format(R"({{"ok":true,"tests":[{{"file":{},"name":"Fine caf\ufffd"}},{{"file":{},"name":""}}]}})",
                                    json::serialize(json::value(good)), json::serialize(json::value(bad)))));
}

}  // namespace
