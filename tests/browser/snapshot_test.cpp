// What the page shows: the accessibility snapshot and the texts of the
// elements a selector matches.
#include <regex>

#include "browser_env.h"

namespace {

class SnapshotTest : public TabTest {
 protected:
  // The snapshot with each line's node id replaced by "#": ids are the
  // browser's own and change from one load to the next. Every line must
  // start with a bracketed integer id.
  std::string withoutIds(const std::string& out) {
    static const std::regex id(R"(^\[-?[0-9]+\] )", std::regex::multiline);
    std::string lines = std::regex_replace(out, id, "[#] ");
    size_t at = 0;
    while (at < lines.size()) {
      EXPECT_TRUE(lines.compare(at, 4, "[#] ") == 0) << "line without an id: " << lines.substr(at);
      at = lines.find('\n', at);
      if (at == std::string::npos) break;
      at++;
    }
    return lines;
  }
};

TEST_F(SnapshotTest, PlainPrintsOnlyUsefulRolesInListOrder) {
  openTab(server().url("/snapshot/roles.html"));
  // Paragraphs, lists, images, generic containers, static text,
  // menuitemcheckbox and the aria-hidden button are all left out; the
  // unnamed button prints without quotes.
  const std::string expected =
      "[#] RootWebArea \"Sign \\\"in\\\"\"\n"
      "[#] heading \"Welcome\"\n"
      "[#] textbox \"Email\" value=\"me@example.com\"\n"
      "[#] button \"Say \\\"hi\\\" now \\\\ ok\"\n"
      "[#] link \"Top\"\n"
      "[#] checkbox \"Remember\"\n"
      "[#] button\n";
  for (const char* alias : {"snapshot", "snap"}) {
    RunResult r = vorn(alias);
    EXPECT_EQ(r.status, 0) << alias << r.err;
    EXPECT_EQ(r.err, "") << alias;
    EXPECT_EQ(withoutIds(r.out), expected) << alias;
  }
}

TEST_F(SnapshotTest, EscapesKeepEachNodeOnOneLine) {
  openTab(server().url("/snapshot/escapes.html"));
  // Line breaks and tabs of a value are escaped; printable non-ASCII stays.
  RunResult r = vorn("snapshot");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutIds(r.out),
            "[#] RootWebArea \"Escapes\"\n"
            "[#] button \"Say \\\"hi\\\" \\\\ now\"\n"
            "[#] textbox \"Notes\" value=\"first line\\nsecond\\tline\"\n"
            "[#] heading \"Caf\u00e9 \u00fcn\u00efcode\"\n");
}

TEST_F(SnapshotTest, ALargeTreeReadInPartsPrintsEveryNodeWhole) {
  openTab(server().url("/snapshot/many.html"));
  RunResult r = vorn("snapshot");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected = "[#] RootWebArea \"Many\"\n";
  for (int i = 0; i < 3000; i++) expected += "[#] button \"Button " + std::to_string(i) + "\"\n";
  std::string longName = "Long ";
  for (int i = 0; i < 200000; i++) longName += "\u00e9";
  expected += "[#] button \"" + longName + " end\"\n";
  std::string got = withoutIds(r.out);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << got.substr(0, 300);
}

TEST_F(SnapshotTest, VerbosePrintsEveryUnignoredNodeWithProperties) {
  openTab(server().url("/snapshot/relation.html"));
  RunResult r = vorn("snapshot", "--verbose", "ignored");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string out = withoutIds(r.out);
  // Whether the tab has focus decides a focused property of the root.
  std::string root = out.substr(0, out.find('\n') + 1);
  EXPECT_TRUE(root.starts_with("[#] RootWebArea \"Relation\" focusable=true ")) << out;
  EXPECT_TRUE(root.ends_with(" url=" + server().url("/snapshot/relation.html") + "\n")) << out;
  // The relation property carries node references and no value: <nil>.
  std::regex field(R"((^|\n)\[#\] textbox "Full name" value="Ann" [^\n]*focusable=true [^\n]* labelledby=<nil>\n)");
  EXPECT_TRUE(std::regex_search(out, field)) << out;
  // Roles of every kind, unquoted property values.
  EXPECT_NE(out.find("\n[#] StaticText \"Full name\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n[#] generic"), std::string::npos) << out;
}

TEST_F(SnapshotTest, IgnoredNodesNeverPrint) {
  openTab(server().url("/snapshot/roles.html"));
  RunResult r = vorn("snapshot", "--verbose");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string out = withoutIds(r.out);
  EXPECT_EQ(out.find("Hidden"), std::string::npos) << out;
  EXPECT_NE(out.find("\n[#] menuitemcheckbox \"Bold\" checked=false\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n[#] paragraph\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n[#] heading \"Welcome\" level=1\n"), std::string::npos) << out;
}

TEST_F(SnapshotTest, OnlyAnExactFirstVerboseTurnsItOn) {
  openTab(server().url("/snapshot/root_only.html"));
  // A page whose only useful node is its root prints that one line.
  struct {
    std::vector<std::string> args;
  } cases[] = {{{}}, {{"x", "--verbose"}}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"snapshot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0) << shown << r.err;
    EXPECT_EQ(withoutIds(r.out), "[#] RootWebArea \"Just text\"\n") << shown;
  }
  // Near misses are options it does not know, not a plain snapshot.
  for (std::string option : {"-v", "--VERBOSE"}) {
    RunResult r = vornWith({"snapshot", option});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.out, "") << option;
    EXPECT_EQ(r.err, "vorn: snapshot: unknown option " + option + "\nusage: vorn snapshot [--verbose]\n");
  }
  RunResult valued = vornWith({"snapshot", "--verbose=1"});
  EXPECT_EQ(valued.err, "vorn: snapshot: --verbose takes no value\nusage: vorn snapshot [--verbose]\n");
}

TEST_F(SnapshotTest, ConnectionErrorIsReturnedUnchanged) {
  RunResult r = vornWith({"--port", "1", "snapshot", "--verbose"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("vorn: cannot connect to Chrome on port 1: ")) << r.err;
}

class TextsTest : public TabTest {};

TEST_F(TextsTest, ListsShortTextsWithTheTotal) {
  openTab(server().url("/snapshot/table.html"));
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      // Empty cells count but are not listed; repeated texts are listed each time.
      {{"td"}, R"({"total":6,"texts":["Name","Price","Yes","Yes","Café \"quoted\" \\ é"]})"},
      {{"--css", "td", "--limit", "2"}, R"({"total":6,"texts":["Name","Price"]})"},
      {{"td", "--limit", "0"}, R"({"total":6,"texts":[]})"},
      {{"--limit", "3", "td", "--limit", "1"}, R"({"total":6,"texts":["Name"]})"},
      // 80 characters is too long, 79 fits.
      {{".long"},
       R"({"total":3,"texts":["Seventy-nine characters still fits in the list: this paragraph has that many...","Short one"]})"},
      {{".nothing"}, R"({"total":0,"texts":[]})"},
      // The first plain word is the selector; a later --css replaces it.
      {{".long", "td"}, R"({"total":3,"texts":["Seventy-nine characters still fits in the list: this paragraph has that many...","Short one"]})"},
      {{"td", "--css", "p:last-child"}, R"({"total":1,"texts":["Short one"]})"},
      {{"--css", "td", "p"}, R"({"total":6,"texts":["Name","Price","Yes","Yes","Café \"quoted\" \\ é"]})"},
      {{"--css"}, ""},
  };
  // A limit that is no count is refused, not read as no limit.
  const std::string usage = "usage: vorn texts --css <sel> [--limit <n>] [--in <text>] [--in-css <sel>]\n";
  struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"td", "--limit", "-1"}, "vorn: texts: --limit takes a whole number, 0 or more, not \"-1\"\n" + usage},
      {{"td", "--limit", "many"}, "vorn: texts: --limit takes a whole number, 0 or more, not \"many\"\n" + usage},
      {{"td", "--limit"}, "vorn: texts: --limit needs a value (<n>)\n" + usage},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"texts"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  for (const auto& c : cases) {
    std::vector<std::string> args = {"texts"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    std::string shown = ::testing::PrintToString(c.args);
    if (c.out.empty()) {
      EXPECT_EQ(r.status, 1) << shown;
      EXPECT_EQ(r.out, "") << shown;
      EXPECT_EQ(r.err, "vorn: texts: --css needs a value (<sel>)\nusage: vorn texts --css <sel> [--limit <n>] [--in <text>] [--in-css <sel>]\n") << shown;
      continue;
    }
    EXPECT_EQ(r.status, 0) << shown << r.err;
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_EQ(r.out, c.out + "\n") << shown;
  }
}

TEST_F(TextsTest, SelectorThePageRejectsFailsWithItsMessage) {
  openTab(server().url("/snapshot/table.html"));
  RunResult r = vorn("texts", "td[");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vorn: failed: SyntaxError: Failed to execute 'querySelectorAll' on 'Document': "
            "'td[' is not a valid selector.\n");
}

TEST_F(TextsTest, SelectorTextReachesThePageAsALiteral) {
  openTab(server().url("/snapshot/table.html"));
  // Quotes, backslashes and a closing script tag in the selector stay inside its literal.
  RunResult r = vorn("texts", R"(td:not([title="a\"b</script>"]))");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"total":6,"texts":["Name","Price","Yes","Yes","Café \"quoted\" \\ é"]})" "\n");
}

TEST_F(TextsTest, NoArgumentIsAUsageError) {
  RunResult r = vornWith({"--port", "1", "texts"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: usage: vorn texts --css <selector> [--limit N]\n");
}

}  // namespace
