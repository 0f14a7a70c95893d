/*
 * Checks the JSON text helpers against tables of inputs and exact outputs. Values parsed by
 * Boost.JSON go through indentJson, asFloat and axValueStr, while jsString takes raw text and
 * quotes it for a script. The last test starts from JSON text that is not yet parsed:
 * mendSurrogates must give the expected text in one call, surrogateMender must give the same
 * through feed, feed and finish, and parseJsonText must read the unmended text as the value of the
 * mended one.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "base/json_text.h"
#include "base/surrogates.h"

namespace json = boost::json;

namespace {

// Keys sort by byte value, so B comes before _ and a, and é comes last. Large integers are written
// as doubles: 12345678901234567890 comes out as the shortest digits that name the nearest double,
// padded with zeros to 12345678901234567000.
TEST(IndentJson, SortsKeysIndentsAndEscapes) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2", "2"},
      {"true", "true"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"b":1,"a":2})", "{\n  \"a\": 2,\n  \"b\": 1\n}"},
      {R"({"x":[1,{"z":[],"y":{}}]})",
       "{\n  \"x\": [\n    1,\n    {\n      \"y\": {},\n      \"z\": []\n    }\n  ]\n}"},
      {R"({"html":"<b>&</b>"})", "{\n  \"html\": \"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"\n}"},
      {R"(["a\u2028b\u2029", "q\"\\", "\n\t\u0001\u001f"])",
       "[\n  \"a\\u2028b\\u2029\",\n  \"q\\\"\\\\\",\n  \"\\n\\t\\u0001\\u001f\"\n]"},
      {"[1e21, 1e-7, 0.5, 100, 12345678901234567890]",
       "[\n  1e+21,\n  1e-7,\n  0.5,\n  100,\n  12345678901234567000\n]"},
      {R"({"B":1,"a":2,"_":3,"\u00e9":4})", "{\n  \"B\": 1,\n  \"_\": 3,\n  \"a\": 2,\n  \"\u00e9\": 4\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(indentJson(json::parse(c.in)), c.out) << c.in;
}

TEST(JsString, ALiteralSafeToPasteIntoAScript) {
  EXPECT_EQ(jsString("plain"), "\"plain\"");
  EXPECT_EQ(jsString("say \"hi\"\\ \n"), "\"say \\\"hi\\\"\\\\ \\n\"");
  EXPECT_EQ(jsString("</script><b>&"), "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\"");
  EXPECT_EQ(jsString("a\u2028b\u2029"), "\"a\\u2028b\\u2029\"");
  // The byte 0xff never occurs in valid UTF-8, so it becomes the escape of U+FFFD.
  EXPECT_EQ(jsString("\xff"), "\"\\ufffd\"");
}

TEST(AsFloat, NumbersOnly) {
  EXPECT_EQ(asFloat(json::parse("404")), 404.0);
  EXPECT_EQ(asFloat(json::parse("2.5")), 2.5);
  EXPECT_EQ(asFloat(json::parse("\"404\"")), 0.0);
  EXPECT_EQ(asFloat(json::parse("null")), 0.0);
  EXPECT_EQ(asFloat(json::parse("true")), 0.0);
}

TEST(AxValueStr, DefaultTextOfTheValue) {
  EXPECT_EQ(axValueStr(nullptr), "");
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"type":"role","value":"button"})", "button"},
      {R"({"type":"number","value":3})", "3"},
      {R"({"type":"number","value":1000000})", "1e+06"},
      {R"({"type":"number","value":0.5})", "0.5"},
      {R"({"type":"boolean","value":false})", "false"},
      {R"({"type":"computedString"})", "<nil>"},
      {R"({"type":"string","value":""})", ""},
  };
  for (const auto& c : cases) {
    json::value v = json::parse(c.in);
    EXPECT_EQ(axValueStr(&v), c.out) << c.in;
  }
}

}  // namespace

// Halves of surrogate pairs, as a page's strings may hold them, are read as
// U+FFFD; whole pairs and escaped backslashes stay as they are, however the
// text is cut into parts.
TEST(SurrogatesTest, LoneHalvesBecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"(["a\ud800b"])", R"(["a\ufffdb"])"},
      {R"(["\udc00"])", R"(["\ufffd"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\\ud800", "\ud800"])", R"(["\\ud800", "\ufffd"])"},
      {R"(["\ud800\n"])", R"(["\ufffd\n"])"},
      {R"(["end\ud800"])", R"(["end\ufffd"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mendSurrogates(c.in), c.out) << c.in;
    boost::system::error_code ec;
    boost::json::value v = parseJsonText(c.in, ec);
    EXPECT_FALSE(ec) << c.in;
    EXPECT_EQ(v, boost::json::parse(c.out)) << c.in;
    for (size_t cut = 0; cut <= c.in.size(); cut++) {
      surrogateMender mender;
      std::string out;
      auto emit = [&out](std::string_view piece) { out.append(piece); };
      mender.feed(std::string_view(c.in).substr(0, cut), emit);
      mender.feed(std::string_view(c.in).substr(cut), emit);
      mender.finish(emit);
      EXPECT_EQ(out, c.out) << c.in << " cut at " << cut;
    }
  }
}
