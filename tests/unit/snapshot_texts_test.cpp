// The snapshot's rendering and the texts command's arguments and script.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "base/words.h"
#include "browser/snapshot.h"
#include "browser/texts.h"

namespace json = boost::json;

namespace {

// An empty expected line means that the node is left out. Verbose mode lifts the role filter but
// not the ignored flag, so node 11 stays out in both modes.
TEST(Snapshot, RendersOneLinePerNode) {
  struct {
    const char* node;
    bool verbose;
    std::string line;
  } cases[] = {
      {R"({"nodeId":"1","ignored":false,"role":{"type":"internalRole","value":"RootWebArea"},
           "name":{"type":"computedString","value":"Sign in"}})",
       false, "[1] RootWebArea \"Sign in\"\n"},
      // Empty name and value print nothing at all.
      {R"({"nodeId":"7","role":{"value":"button"},"name":{"value":""},"value":{"value":""}})", false,
       "[7] button\n"},
      {R"({"nodeId":"8","role":{"value":"textbox"},"name":{"value":"Email"},"value":{"value":"a@b"}})",
       false, "[8] textbox \"Email\" value=\"a@b\"\n"},
      {R"({"nodeId":"9","role":{"value":"heading"},"name":{"value":"Say \"hi\"\n\\ now \u00e9"}})", false,
       "[9] heading \"Say \\\"hi\\\"\\n\\\\ now \u00e9\"\n"},
      {R"({"nodeId":"10","role":{"value":"slider"},"value":{"value":50}})", false,
       "[10] slider value=\"50\"\n"},
      // Role filter: exact, case-sensitive.
      {R"({"nodeId":"2","role":{"value":"generic"}})", false, ""},
      {R"({"nodeId":"3","role":{"value":"StaticText"},"name":{"value":"x"}})", false, ""},
      {R"({"nodeId":"4","role":{"value":"Button"}})", false, ""},
      {R"({"nodeId":"5","role":{"value":"menuitemcheckbox"}})", false, ""},
      {R"({"nodeId":"6"})", false, ""},
      {R"({"nodeId":"2","role":{"value":"generic"}})", true, "[2] generic\n"},
      // Ignored nodes never print.
      {R"({"nodeId":"11","ignored":true,"role":{"value":"button"}})", false, ""},
      {R"({"nodeId":"11","ignored":true,"role":{"value":"button"}})", true, ""},
      // Properties in verbose mode only, unquoted; a value object without a
      // value member is <nil>; a property without a value object is left out.
      {R"({"nodeId":"12","role":{"value":"textbox"},"name":{"value":"Name"},"properties":[
           {"name":"focusable","value":{"type":"booleanOrUndefined","value":true}},
           {"name":"labelledby","value":{"type":"nodeList","relatedNodes":[{"backendDOMNodeId":5}]}},
           {"name":"level","value":{"type":"integer","value":2}},
           {"name":"odd"},
           {"name":"invalid","value":{"type":"token","value":"false"}}]})",
       true, "[12] textbox \"Name\" focusable=true labelledby=<nil> level=2 invalid=false\n"},
      {R"({"nodeId":"12","role":{"value":"textbox"},"properties":[{"name":"focusable","value":{"value":true}}]})",
       false, "[12] textbox\n"},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so that text from one node cannot reach the next comparison.
    std::string out;
    // A row with broken JSON, or one that is no object, throws here and fails the test.
    appendSnapshotLine(out, json::parse(c.node).as_object(), c.verbose);
    EXPECT_EQ(out, c.line) << c.node;
  }
}

// The generic node between the two others is dropped without leaving an empty line or an indent.
TEST(Snapshot, FlatInListOrder) {
  auto nodes = json::parse(R"([
    {"nodeId":"1","role":{"value":"RootWebArea"},"name":{"value":"T"}},
    {"nodeId":"3","role":{"value":"generic"}},
    {"nodeId":"2","role":{"value":"link"},"name":{"value":"Home"}}])").as_array();
  EXPECT_EQ(renderSnapshot(nodes, false), "[1] RootWebArea \"T\"\n[2] link \"Home\"\n");
  // No nodes give an empty text, even in verbose mode, with no heading or placeholder.
  EXPECT_EQ(renderSnapshot(json::array{}, true), "");
}

// A bare word becomes the selector only while none is set, but --css replaces one already there:
// "td li" keeps td, and "td --css li" gives li. Flags that lack their value are no error.
TEST(Texts, ArgumentsLeftToRight) {
  struct {
    Words words;
    std::string selector;
    // Starts at 20 and changes only on a readable number, so 5 followed by x stays 5. A negative
    // limit is kept as given.
    int64_t limit;
  } cases[] = {
      {{"td"}, "td", 20},
      {{"--css", "td"}, "td", 20},
      {{"td", "li"}, "td", 20},
      {{"td", "--css", "li"}, "li", 20},
      {{"--css", "td", "li"}, "td", 20},
      {{"--limit", "5", "td"}, "td", 5},
      {{"td", "--limit", "-3"}, "td", -3},
      {{"td", "--limit", "x"}, "td", 20},
      {{"td", "--limit", "5", "--limit", "x"}, "td", 5},
      {{"td", "--limit"}, "td", 20},
      {{"--css"}, "", 20},
      {{"--limit", "3"}, "", 3},
      {{"--limit", "--css", "td"}, "td", 20},
  };
  for (const auto& c : cases) {
    auto a = parseTextsArgs(c.words);
    EXPECT_EQ(a.selector, c.selector) << testing::PrintToString(c.words);
    EXPECT_EQ(a.limit, c.limit) << testing::PrintToString(c.words);
  }
}

TEST(Texts, ScriptEmbedsSelectorAsLiteral) {
  // The selector holds quotes and a closing script tag, the characters that could end the literal
  // or an enclosing script element early.
  std::string s = textsScript("a[title=\"</script>\"]", 7);
  EXPECT_NE(s.find(R"(const selector = "a[title=\"\u003c/script\u003e\"]";)"), std::string::npos) << s;
  EXPECT_NE(s.find("const limit = 7;"), std::string::npos) << s;
}

}  // namespace
