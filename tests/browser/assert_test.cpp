// assert, run in-process as the test runner runs it, against the shared
// browser: each kind passing and failing, texts that go away, and the errors
// the page reported.
#include <cstdlib>

#include "base/words.h"
#include "browser/browser.h"
#include "browser/presence.h"
#include "browser_env.h"
#include "runner/asserts.h"

namespace {

using namespace std::chrono_literals;

// The tab in use is the one remembered in the directory TMPDIR names: the
// calls made here must read the test's own.
class AssertTest : public InProcessTabTest {
 protected:
  std::string run(const Words& words) {
    auto r = execAssert(opts_, words);
    return r ? std::string() : r.error().text;
  }
};

TEST_F(AssertTest, EachKindPassesOrFailsWithItsMessage) {
  openTab(server().url("/asserts/Welcome.html"));
  struct {
    Words words;
    std::string err;  // empty: passes
  } cases[] = {
      {{"text", "welcome"}, ""},
      {{"text", "WELCOME", "BACK"}, ""},
      {{"url", "Welcome"}, ""},
      {{"--timeout", "300ms", "url", "welcome"}, "assert url: URL does not contain \"welcome\""},
      {{"title", "home"}, ""},
      {{"--timeout", "300ms", "title", "Away"}, "assert title: title does not contain \"Away\""},
      // No time at all: it fails without looking, though the title holds it.
      {{"--timeout", "0s", "title", "Home"}, "assert title: title does not contain \"Home\""},
      // The option before the kind or after the value: the same step.
      {{"--timeout", "2s", "text", "Welcome"}, ""},
      {{"text", "Welcome", "--timeout", "2s"}, ""},
      {{"--timeout", "300ms", "text", "Saved"}, "assert text: \"Saved\" not found"},
      {{"text", "Saved", "--timeout", "300ms"}, "assert text: \"Saved\" not found"},
      {{"text", "volume"}, ""},
      {{"--timeout", "300ms", "text", "Welcome\nback"}, "assert text: \"Welcome\\nback\" not found"},
      {{"gone", "Farewell"}, ""},
      {{"--timeout", "300ms", "gone", "LOADING"}, "assert gone: \"LOADING\" still present"},
      {{"js", "1", "+", "1", "===", "2"}, ""},
      {{"js", "document.title", "===", "'Home Page'"}, ""},
      // A promise is an object: truthy, whatever it resolves to.
      {{"js", "Promise.resolve(false)"}, ""},
      {{"--timeout", "300ms", "js", "0"}, "assert js: \"0\" is not truthy"},
      // Code that does not parse never will: said at once.
      {{"js", "nope("}, "assert js: \"nope(\" is not valid JavaScript: SyntaxError: Unexpected token '}'"},
      {{"--timeout", "300ms", "js", "undefinedName"}, "assert js: \"undefinedName\" is not truthy"},
      // A throw of the code's own while it runs is only not yet, though the
      // browser calls it a SyntaxError.
      {{"--timeout", "300ms", "js", "JSON.parse('{')"}, "assert js: \"JSON.parse('{')\" is not truthy"},
  };
  for (const auto& c : cases) {
    auto start = Clock::now();
    EXPECT_EQ(run(c.words), c.err) << ::testing::PrintToString(c.words);
    // Never the default ten seconds.
    EXPECT_LT(Clock::now() - start, 5s) << ::testing::PrintToString(c.words);
  }
}

// The checks a person makes by eye on one element (or on how many there
// are): each passes, waits for a state that comes later, or fails saying
// what it found instead.
TEST_F(AssertTest, ElementChecksSayWhatTheyFound) {
  openTab(server().url("/asserts/state.html"));
  struct {
    Words words;
    std::string err;  // empty: passes
  } cases[] = {
      {{"checked", "Remember", "me"}, ""},
      {{"unchecked", "--css", "#remember", "--timeout", "300ms"},
       "assert unchecked: css \"#remember\": expected unchecked, found checked"},
      // Checked a moment after the page loaded: the check waits.
      {{"checked", "Newsletter"}, ""},
      {{"--timeout", "300ms", "checked", "All", "rows"}, "assert checked: \"All rows\": expected checked, found mixed"},
      {{"focused", "Email"}, ""},
      {{"--timeout", "300ms", "focused", "Save"}, "assert focused: \"Save\": expected focused, found not focused"},
      {{"enabled", "Save"}, ""},
      {{"disabled", "Delete"}, ""},
      {{"--timeout", "300ms", "enabled", "Delete"}, "assert enabled: \"Delete\": expected enabled, found disabled"},
      {{"expanded", "Menu"}, ""},
      {{"--timeout", "300ms", "collapsed", "Menu"}, "assert collapsed: \"Menu\": expected collapsed, found expanded"},
      {{"selected", "Red"}, ""},
      {{"--timeout", "300ms", "selected", "Blue"}, "assert selected: \"Blue\": expected selected, found not selected"},
      {{"visible", "Save"}, ""},
      {{"hidden", "--css", "p[hidden]"}, ""},
      // Nothing there is hidden, as a person sees it.
      {{"hidden", "Nothing", "like", "it"}, ""},
      {{"--timeout", "300ms", "visible", "--css", "p[hidden]"},
       "assert visible: css \"p[hidden]\": expected visible, found hidden"},
      {{"value", "Email", "ada@example.com"}, ""},
      {{"value", "--css", "#empty", ""}, ""},
      {{"--timeout", "300ms", "value", "Email", "bob@example.com"},
       "assert value: \"Email\": expected value \"bob@example.com\", found \"ada@example.com\""},
      {{"attribute", "aria-busy", "true", "Save"}, ""},
      {{"--timeout", "300ms", "attribute", "aria-busy", "false", "Save"},
       "assert attribute: \"Save\": expected aria-busy=\"false\", found aria-busy=\"true\""},
      {{"--timeout", "300ms", "attribute", "title", "x", "Save"},
       "assert attribute: \"Save\": expected title=\"x\", found no title attribute"},
      {{"class", "primary", "Save"}, ""},
      {{"--timeout", "300ms", "class", "danger", "--css", "#save"},
       "assert class: css \"#save\": expected class \"danger\", found \"btn primary\""},
      {{"count", "3", "--css", "li"}, ""},
      {{"count", "2", "--css", "li", "milk"}, ""},
      // Text split across elements is one text; what nobody sees is not counted.
      {{"count", "1", "Milk", "2"}, ""},
      {{"count", "0", "Secret", "note"}, ""},
      {{"--timeout", "300ms", "count", "2", "--css", "button"}, "assert count: css \"button\": expected 2, found 3"},
      // Counts narrowed like the lookups: the whole text, a role, a part of the page.
      {{"count", "1", "--exact", "Bread"}, ""},
      {{"count", "0", "--exact", "bread"}, ""},
      {{"count", "2", "--in-css", "ul", "milk"}, ""},
      {{"count", "1", "--css", "li", "--in", "Bread"}, ""},
      {{"count", "3", "--role", "listitem"}, ""},
      {{"count", "1", "--role", "option", "Red"}, ""},
      {{"--timeout", "300ms", "count", "3", "--role", "option"}, "assert count: role option: expected 3, found 2"},
      {{"--timeout", "300ms", "count", "1", "--in-css", "ul", "Save"},
       "assert count: \"Save\" in css \"ul\": expected 1, found 0"},
      {{"checked", "--css", "input", "--index", "1"}, ""},
      {{"--timeout", "300ms", "checked", "Nowhere"}, "assert checked: element with text \"Nowhere\" not found"},
      // A miss names the part of the page it looked in.
      {{"--timeout", "300ms", "checked", "--in-css", "ul", "Remember", "me"},
       "assert checked: element with text \"Remember me\" not found in css \"ul\""},
      // Text checks narrowed: the whole text, a role, a part of the page.
      {{"--timeout", "300ms", "gone", "Milk"}, "assert gone: \"Milk\" still present"},
      {{"gone", "--exact", "Milk", "powde"}, ""},
      {{"--timeout", "300ms", "text", "--exact", "milk", "powder"}, "assert text: \"milk powder\" not found"},
      {{"text", "--exact", "Milk powder"}, ""},
      {{"text", "--role", "button", "Save"}, ""},
      {{"--timeout", "300ms", "text", "--role", "link", "Save"}, "assert text: \"Save\" not found"},
      {{"text", "--in-css", "ul", "Bread"}, ""},
      {{"--timeout", "300ms", "text", "--in-css", "ul", "Save"}, "assert text: \"Save\" in css \"ul\" not found"},
  };
  for (const auto& c : cases) {
    auto start = Clock::now();
    EXPECT_EQ(run(c.words), c.err) << ::testing::PrintToString(c.words);
    EXPECT_LT(Clock::now() - start, 5s) << ::testing::PrintToString(c.words);
  }
  // Words that cannot be right are found before any page is asked.
  const std::string usage = "\nusage: vorn " + std::string(assertSynopsis);
  struct {
    Words words;
    std::string err;
  } refused[] = {
      {{"count", "many", "--css", "li"}, "assert count: it needs how many, a whole number, 0 or more" + usage},
      {{"attribute", "title"}, "assert attribute: it needs the attribute's name and its value" + usage},
      {{"checked"}, "assert checked: it needs the element: its text, or --css" + usage},
      {{"value", "Email"}, "assert value: it needs the field and the value it holds" + usage},
      {{"text", "--css", "li", "Milk"}, "assert text: --css and --index name an element, and it checks the page" + usage},
      {{"checked", "--index", "1", "Remember"}, "assert checked: --index picks among the matches of --css" + usage},
      {{"count", "2"}, "assert count: it needs what to count: a text, --css or --role" + usage},
      {{"count", "2", "--css", "li", "--role", "listitem"}, "assert count: --css and --role: one of them" + usage},
      {{"url", "--exact", "x"}, "assert url: --exact, --role, --in and --in-css narrow a text, and it looks for none" + usage},
  };
  for (const auto& c : refused) {
    cliOptions checkOnly;
    checkOnly.checkOnly = true;
    auto r = execAssert(checkOnly, c.words);
    ASSERT_FALSE(r) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.error().text, c.err);
    EXPECT_EQ(r.error().kind, ErrorKind::usage);
  }
}

// What a control holds is its value, which wait looks at and assert does not.
TEST_F(AssertTest, TextComparesNamesNotValues) {
  openTab(server().url("/asserts/Welcome.html"));
  auto c = connect(opts_);
  ASSERT_TRUE(c.has_value()) << c.error().text;
  auto inTree = presentInAXTree(*c->page, "427", after(10s));
  ASSERT_TRUE(inTree.has_value()) << inTree.error().text;
  EXPECT_TRUE(*inTree);
  EXPECT_EQ(run({"--timeout", "300ms", "text", "427"}), "assert text: \"427\" not found");
  EXPECT_EQ(run({"--timeout", "300ms", "gone", "427"}), "");
}

TEST_F(AssertTest, GonePassesOnceTheTextGoesAway) {
  std::string tab = openTab(server().url("/asserts/Welcome.html"));
  ASSERT_EQ(run({"text", "Loading"}), "");
  ASSERT_TRUE(evaluate(tab, "finishLoadingSoon()").has_value());
  EXPECT_EQ(run({"gone", "loading"}), "");
  auto removed = evaluate(tab, "document.getElementById('loading') === null");
  ASSERT_TRUE(removed.has_value()) << removed.error().text;
  EXPECT_EQ(*removed, boost::json::value(true));
}

TEST_F(AssertTest, GonePassesAtOnceOnAnEmptyPage) {
  openTab(server().url("/asserts/empty.html"));
  EXPECT_EQ(run({"--timeout", "1s", "gone", "Loading"}), "");
}

TEST_F(AssertTest, TheTabInUseIsTheRememberedOne) {
  std::string welcome = openTab(server().url("/asserts/Welcome.html"));
  std::string empty = openTab(server().url("/asserts/empty.html"), false);
  EXPECT_EQ(run({"--timeout", "1s", "url", "Welcome.html"}), "");
  selectTab(empty);
  EXPECT_EQ(run({"--timeout", "1s", "url", "empty.html"}), "");
  selectTab(welcome);
  EXPECT_EQ(run({"--timeout", "1s", "url", "Welcome.html"}), "");
}

TEST_F(AssertTest, CleanReadsTheErrorsThePageReported) {
  std::string tab = openTab(server().url("/asserts/Welcome.html"));
  // The first attachment installs the capture script: nothing recorded yet.
  EXPECT_EQ(run({"clean"}), "");
  ASSERT_TRUE(evaluate(tab, "reportTwoErrors()").has_value());

  const std::string reported = "assert clean: the page reported 2 error(s): a | b";
  EXPECT_EQ(run({"clean"}), reported);
  auto cleaned = assertClean(opts_);
  ASSERT_FALSE(cleaned.has_value());
  EXPECT_EQ(cleaned.error().text, reported);
  // Reading them changes nothing.
  auto errors = pageErrors(opts_, true);
  ASSERT_TRUE(errors.has_value()) << errors.error().text;
  EXPECT_EQ(*errors, (std::vector<std::string>{"a", "b"}));

  // A test whose browser was never started has nothing to read.
  auto notStarted = pageErrors(opts_, false);
  ASSERT_TRUE(notStarted.has_value()) << notStarted.error().text;
  EXPECT_TRUE(notStarted->empty());
}

}  // namespace
