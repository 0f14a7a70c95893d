// Lookups that agree with each other and with what a person sees: labels
// read any way a person reads them, text split across elements and inside
// shadow roots, characters drawn by CSS, selectors that reach into shadow
// roots and prefer what a person can use, the focus a press moves, and the
// options that narrow, scope and lengthen a lookup.
#include "browser_env.h"

namespace {

class LookupsTest : public TabTest {
 protected:
  RunResult run(const std::vector<std::string>& args) { return vornWith(args); }
  std::string js(const std::string& code) { return vorn("js", code).out; }
};

TEST_F(LookupsTest, FieldsByAnyNameAPersonReads) {
  openTab(server().url("/lookups/placeholder.html"));
  struct {
    std::string label, field;
  } cases[] = {
      // The placeholder, though an aria-label names the field.
      {"What needs to be done?", "todo"},
      {"New Todo", "todo"},
      {"search the shop", "titled"},
      // The <label>, though an aria-label names the field.
      {"E-mail", "mail"},
      {"Contact", "mail"},
      {"Nickname", "aria"},
  };
  for (const auto& c : cases) {
    RunResult r = run({"fill", c.label, "x-" + c.field});
    EXPECT_EQ(r.out, "filled \"" + c.label + "\" = \"x-" + c.field + "\"\n") << r.err;
    EXPECT_EQ(js("document.getElementById('" + c.field + "').value"), "x-" + c.field + "\n") << c.label;
  }
}

TEST_F(LookupsTest, WaitAssertAndClickFindTheSameTexts) {
  openTab(server().url("/lookups/split.html"));
  struct {
    std::string text, hit;  // hit: what clicking it records; empty: nothing
  } cases[] = {
      {"1 item left", ""},
      {"clear completed", "clear"},
      // Inside an open shadow root, split and not.
      {"2 tasks done", ""},
      {"All clear", ""},
      {"3 to review", "shadow"},
  };
  for (const auto& c : cases) {
    RunResult w = run({"wait", "--timeout", "2s", c.text});
    EXPECT_EQ(w.out, "found \"" + c.text + "\"\n") << w.err;
    RunResult k = run({"click", c.text});
    EXPECT_EQ(k.out, "clicked \"" + c.text + "\"\n") << k.err;
    if (!c.hit.empty()) EXPECT_EQ(js("window.hit"), c.hit + "\n") << c.text;
    EXPECT_EQ(js("window.hit = ''"), "\n");
  }
  RunResult gone = run({"wait", "--timeout", "300ms", "2 items left"});
  EXPECT_EQ(gone.err, "vorn: timeout waiting for \"2 items left\"\n");
}

TEST_F(LookupsTest, CharactersDrawnByStyleAreFound) {
  openTab(server().url("/lookups/drawn.html"));
  RunResult r = run({"click", "\u276F"});
  EXPECT_EQ(r.out, "clicked \"\u276F\"\n") << r.err;
  EXPECT_EQ(js("window.hit"), "next\n");
}

TEST_F(LookupsTest, AClickMovesTheFocusAsAMousePress) {
  openTab(server().url("/lookups/listbox.html"));
  struct {
    std::string text, focused;
  } cases[] = {
      // An option is not focusable; the listbox around it is.
      {"Pear", "fruits"},
      // Nothing around a paragraph takes the focus: it leaves the listbox.
      {"Pick a fruit", "BODY"},
      {"Plum", "fruits"},
  };
  for (const auto& c : cases) {
    RunResult r = run({"click", c.text});
    EXPECT_EQ(r.out, "clicked \"" + c.text + "\"\n") << r.err;
    EXPECT_EQ(js("document.activeElement.id || document.activeElement.tagName"), c.focused + "\n") << c.text;
  }
  // The keys pressed next reach the listbox's handler.
  EXPECT_EQ(run({"press", "ArrowDown"}).status, 0);
  EXPECT_EQ(js("window.chosen"), "Pear\n");
}

TEST_F(LookupsTest, SelectorsPreferWhatAPersonCanUse) {
  openTab(server().url("/lookups/hidden-first.html"));
  struct {
    std::vector<std::string> args;
    std::string out, err, hit;
  } cases[] = {
      {{"fill", "--css", ".edit", "hello"}, "filled css=\".edit\" = \"hello\"\n", "", "shown"},
      {{"click", "--css", ".go"}, "clicked css \".go\"\n", "", "enabled"},
      // A position is taken as given.
      {{"click", "--css", ".go", "--index", "0"}, "",
       "vorn: css \".go\" is disabled \u2014 a user cannot press it, and pressing it does nothing\n", "enabled"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(js("window.hit"), c.hit + "\n");
  }
}

TEST_F(LookupsTest, SelectorsReachIntoOpenShadowRoots) {
  openTab(server().url("/lookups/components.html"));
  struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"click", "--css", "todo-item .destroy"}, "clicked css \"todo-item .destroy\"\n", ""},
      {{"click", "--css", ".destroy", "--index", "1"}, "clicked css \".destroy\"\n", ""},
      {{"click", "--css", "section > ul todo-item:nth-child(2) button"},
       "clicked css \"section > ul todo-item:nth-child(2) button\"\n", ""},
      {{"texts", "--css", "todo-app li .title"}, "{\"total\":2,\"texts\":[\"Milk\",\"Bread\"]}\n", ""},
      {{"wait", "--timeout", "2s", "--css", ".list .title", "bread"}, "found \"bread\" inside .list .title\n", ""},
      {{"fill", "--css", ".new", "Eggs"}, "filled css=\".new\" = \"Eggs\"\n", ""},
      // A child combinator stays in one tree.
      {{"click", "--timeout", "300ms", "--css", "todo-app > section"}, "",
       "vorn: no element matching \"todo-app > section\"\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[2];
  }
}

TEST_F(LookupsTest, ExactRolesAndScopes) {
  openTab(server().url("/lookups/narrow.html"));
  struct {
    std::vector<std::string> args;
    std::string err, hit;  // err empty: succeeds
  } cases[] = {
      {{"click", "Active"}, "", "active-button"},
      {{"click", "--exact", "Active"}, "", "active-link"},
      {{"click", "--role", "link", "active"}, "", "active-link"},
      {{"click", "--exact", "active"}, "", "active-button"},
      {{"click", "--timeout", "300ms", "--exact", "Inactive"}, "vorn: element with text \"Inactive\" not found\n", ""},
      {{"click", "--in", "Bob", "Delete"}, "", "bob"},
      {{"click", "--in", "Alice", "Delete"}, "", "alice"},
      {{"click", "--in-css", ".rows li:last-child", "Delete"}, "", "bob"},
      {{"fill", "--in", "Bread", "Amount", "2"}, "", "bread-amount"},
      {{"fill", "--in-css", "#c1", "Amount", "3"}, "", "milk-amount"},
      {{"fill", "--in", "Bread", "--name", "note", "soft"}, "", "bread-note"},
      {{"select", "--in", "Bread", "Size", "L"}, "", "bread-size"},
      // A miss names the part of the page it looked in.
      {{"click", "--timeout", "300ms", "--in", "Alice", "Bob"}, "vorn: element with text \"Bob\" not found in \"Alice\"\n", ""},
      {{"fill", "--timeout", "300ms", "--in-css", "#c1", "--name", "nothing", "x"},
       "vorn: no element matching \"input[name=\\\"nothing\\\"], textarea[name=\\\"nothing\\\"]\" in css \"#c1\"\n", ""},
      {{"wait", "--exact", "--role", "link", "Active"}, "", ""},
      {{"wait", "--timeout", "300ms", "--role", "button", "--exact", "Inactive"},
       "vorn: timeout waiting for \"Inactive\"\n", ""},
      {{"wait", "--timeout", "300ms", "--in", "Alice", "Bob"}, "vorn: timeout waiting for \"Bob\" in \"Alice\"\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(js("window.hit = ''"), "\n");
    RunResult r = run(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    EXPECT_EQ(js("window.hit"), c.hit + "\n") << testing::PrintToString(c.args);
  }
  RunResult t = run({"texts", "--css", "button", "--in", "Bob"});
  EXPECT_EQ(t.out, "{\"total\":1,\"texts\":[\"Delete\"]}\n") << t.err;
}

TEST_F(LookupsTest, LookupsWaitAsLongAsTimeoutSays) {
  openTab(server().url("/lookups/late.html"));
  RunResult early = run({"click", "--timeout", "500ms", "Later"});
  EXPECT_EQ(early.err, "vorn: element with text \"Later\" not found\n");
  RunResult typo = run({"click", "--timeout", "soon", "Later"});
  EXPECT_EQ(typo.err, "vorn: click: --timeout takes a time such as 500ms, 2s or 1m, not \"soon\"\nusage: vorn click "
                      "[--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] [--in-css "
                      "<sel>] [--timeout <d>] [text]\n");
  RunResult later = run({"click", "--timeout", "10s", "Later"});
  EXPECT_EQ(later.out, "clicked \"Later\"\n") << later.err;
  RunResult field = run({"fill", "--timeout", "10s", "Late field", "on time"});
  EXPECT_EQ(field.out, "filled \"Late field\" = \"on time\"\n") << field.err;
}

}  // namespace
