// Filling fields by label, name or selector, and choosing options of native,
// custom and ARIA dropdowns.
#include <boost/json/parse.hpp>

#include "browser_env.h"

namespace {

class FormTest : public TabTest {
 protected:
  std::string js(const std::string& code) { return vorn("js", code).out; }
};

const std::string dash = " \u2014 ";

TEST_F(FormTest, FillReportsWhatTheFieldShows) {
  openTab(server().url("/form/fill.html"));
  struct {
    std::vector<std::string> args;
    std::string out, field, shown;
  } cases[] = {
      {{"First", "John"}, "filled \"First\" = \"John\"\n", "first", "John"},
      // The label is one argument: the rest is the value.
      {{"First", "name", "John"}, "filled \"First\" = \"name John\"\n", "first", "name John"},
      {{"First", ""}, "filled \"First\" = \"\"\n", "first", ""},
      // A required-field mark does not matter.
      {{"email", "a@b.example"}, "filled \"email\" = \"a@b.example\"\n", "email", "a@b.example"},
      {{"Phone", "5551234"}, "filled \"Phone\" = \"5551234\"" + dash + "the field shows \"555-1234\"\n", "phone",
       "555-1234"},
      // What a field holds is replaced, whether it can tell its selection
      // (a text field) or not (an e-mail field).
      {{"Phone", "5559876"}, "filled \"Phone\" = \"5559876\"" + dash + "the field shows \"555-9876\"\n", "phone",
       "555-9876"},
      {{"email", "c@d.example"}, "filled \"email\" = \"c@d.example\"\n", "email", "c@d.example"},
      {{"--name", "q", "hello", "there"}, "filled name=\"q\" = \"hello there\"\n", "q", "hello there"},
      {{"--css", "#q", "say \"hi\" </script>\u2028"},
       "filled css=\"#q\" = \"say \\\"hi\\\" </script>\\u2028\"\n", "q", "say \"hi\" </script>\u2028"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fill"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(js("document.getElementById('" + c.field + "').value"), c.shown + "\n");
  }

  // An editable region keeps its text: the value goes in at the caret.
  RunResult r = vorn("fill", "Notes", "new");
  EXPECT_TRUE(r.out.starts_with("filled \"Notes\" = \"new\"" + dash + "the field shows \"")) << r.out << r.err;
  EXPECT_EQ(js("notes.textContent.replace('new', '')"), "old\n");
}

// A password field's value is a secret: output and --json give its length
// only, and no copy of it, whatever the field made of it.
TEST_F(FormTest, FillShowsAPasswordByItsLengthOnly) {
  openTab(server().url("/form/password.html"));
  struct {
    std::vector<std::string> args;
    std::string out, field, shown;
  } cases[] = {
      {{"Password", "hunter22"}, "filled \"Password\" = 8 characters\n", "password", "hunter22"},
      {{"Password", "x"}, "filled \"Password\" = 1 character\n", "password", "x"},
      // Characters, not bytes.
      {{"Password", "\xc3\xa9\xe2\x82\xac"}, "filled \"Password\" = 2 characters\n", "password", "\xc3\xa9\xe2\x82\xac"},
      {{"--css", "#password", "two words"}, "filled css=\"#password\" = 9 characters\n", "password", "two words"},
      {{"PIN", "123456"}, "filled \"PIN\" = 6 characters" + dash + "the field shows 4 characters\n", "pin", "1234"},
      {{"Shouted", "quiet"}, "filled \"Shouted\" = 5 characters" + dash + "the field shows other characters\n",
       "shouted", "QUIET"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fill"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(js("document.getElementById('" + c.field + "').value"), c.shown + "\n");
  }

  RunResult r = vorn("--json", "fill", "PIN", "s3cret!");
  EXPECT_EQ(r.out, R"({"ok":true,"target":"PIN","by":"label","secret":true,"length":7,"shownLength":4})"
                   "\n");
  EXPECT_EQ(r.status, 0) << r.err;

  // Typed and thrown away: said so, by its length.
  const std::string empty = "\"Void\" is still empty after typing 6 characters" + dash + "nothing landed";
  r = vorn("fill", "Void", "s3cret");
  EXPECT_EQ(r.err, "vorn: " + empty + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  r = vorn("--json", "fill", "Void", "s3cret");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
  boost::system::error_code bad;
  auto v = boost::json::parse(r.out, bad);
  ASSERT_FALSE(bad) << r.out;
  EXPECT_EQ(v.at("error"), empty.c_str());

  // Typing into a focused password field is shown the same way.
  js("document.getElementById('password').value = ''; document.getElementById('password').focus()");
  r = vorn("type", "hunter22");
  EXPECT_EQ(r.out, "typed 8 characters\n");
  EXPECT_EQ(r.status, 0) << r.err;
  r = vorn("--json", "type", "x");
  EXPECT_EQ(r.out, R"({"ok":true,"secret":true,"length":1})" "\n");
  EXPECT_EQ(js("document.getElementById('password').value"), "hunter22x\n");
}

TEST_F(FormTest, FillRefusesWhatNobodyCouldTypeInto) {
  openTab(server().url("/form/fill.html"));
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"Locked", "x"}, "\"Locked\" is disabled" + dash + "typing into it does nothing"},
      {{"Fixed", "x"}, "\"Fixed\" is readonly" + dash + "typing into it does nothing"},
      {{"--css", "#ghost", "x"}, "css=\"#ghost\" is not visible" + dash + "typing into it does nothing"},
      {{"--name", "token", "x"}, "name=\"token\" is not visible" + dash + "typing into it does nothing"},
      // Only the field's own style is checked: a field in a hidden parent
      // takes no focus, and nothing lands.
      {{"--css", "#inner", "x"}, "css=\"#inner\" is still empty after typing \"x\"" + dash + "nothing landed"},
      {{"Elsewhere", "x"}, "\"Elsewhere\" is still empty after typing \"x\"" + dash + "nothing landed"},
      {{"--name", "q", "--css", "input", "x"}, "--name and --css are exclusive"},
      {{"--name", "q"}, "usage: vorn fill --name <name> <value>"},
      {{"--css", "#q"}, "usage: vorn fill --css <selector> <value>"},
      {{"First", "--css"}, "fill: --css needs a value (<sel>)\nusage: vorn fill [--name <name> | --css <sel>] [--in <text>] [--in-css <sel>] [--timeout <d>] <label> <value>"},
      {{"x", "--name"}, "fill: --name needs a value (<name>)\nusage: vorn fill [--name <name> | --css <sel>] [--in <text>] [--in-css <sel>] [--timeout <d>] <label> <value>"},
      {{"--css", "", "First"}, "usage: vorn fill <label> <value>"},
      // --id is no option of fill: it is the label.
      {{"--id", "x", "y"}, "fill: unknown option --id\nusage: vorn fill [--name <name> | --css <sel>] [--in <text>] [--in-css <sel>] [--timeout <d>] <label> <value>"},
      // A miss names the fields a person could have meant, nearest first.
      {{"Checked", "x"}, "input with label \"Checked\" not found\n"
                         "  fields: \"Locked\", \"Phone\", \"Fixed\", \"Notes\", \"First\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fill"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: " + c.err + "\n");
    EXPECT_EQ(r.status, 1);
  }
  RunResult r = vorn("fill", "First");
  EXPECT_EQ(r.err, "vorn: usage: vorn fill [--name <name>] [--css <sel>] <label> <value>\n");
}

TEST_F(FormTest, SelectOnNativeSelects) {
  openTab(server().url("/form/select.html"));
  struct {
    std::string label, value, changed;
  } cases[] = {
      {"Country", "green", "country=Greenland"},  // containing
      {"country", "GERMANY", "country=Germany"},  // equal, any letter case
      {"Fruit", "apple", "fruit=Apple"},          // equal before containing
  };
  for (const auto& c : cases) {
    RunResult r = vorn("select", c.label, c.value);
    EXPECT_EQ(r.out, "selected \"" + c.label + "\" = \"" + c.value + "\"\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(js("window.changed"), c.changed + "\n");
  }
  RunResult r = vorn("select", "Many", "zzz");
  EXPECT_EQ(r.err,
            "vorn: option \"zzz\" not found\n"
            "  available: [Item 1 Item 2 Item 3 Item 4 Item 5 Item 6 Item 7 Item 8 Item 9 Item 10]\n");
  EXPECT_EQ(r.status, 1);
  r = vorn("select", "Off", "One");
  EXPECT_EQ(r.err, "vorn: \"Off\" is disabled" + dash + "a user cannot press it, and pressing it does nothing\n");
  r = vorn("select", "Nowhere", "x");
  EXPECT_EQ(r.err, "vorn: input with label \"Nowhere\" not found\n");
  EXPECT_EQ(vorn("select", "Country").err, "vorn: usage: vorn select <label> <value>\n");
}

TEST_F(FormTest, SelectOnCustomAndAriaDropdowns) {
  openTab(server().url("/form/select.html"));
  // A popup that takes a second to render is still served.
  ASSERT_EQ(vorn("js", "popupDelay = 1000").status, 0);
  RunResult r = vorn("select", "Size", "med");
  EXPECT_EQ(r.out, "selected \"Size\" = \"med\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(js("window.picked"), "Medium\n");

  // No preference for an equal text in a popup: the first that contains it.
  ASSERT_EQ(vorn("js", "popupDelay = 0; popupRows = ['Pineapple', 'Apple']").status, 0);
  ASSERT_EQ(vorn("select", "Size", "apple").status, 0);
  EXPECT_EQ(js("window.picked"), "Pineapple\n");

  // One that takes three seconds is not; the popup is sent Escape.
  ASSERT_EQ(vorn("js", "popupDelay = 3000").status, 0);
  r = vorn("select", "Size", "Large");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: option \"Large\" not found\n  available: {\"found\":false,\"options\":[]}\n");
  EXPECT_EQ(js("window.escaped"), "true\n");

  // An ARIA combobox: its options are the listbox's.
  r = vorn("select", "Flavour", "choc");
  EXPECT_EQ(r.out, "selected \"Flavour\" = \"choc\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(js("window.picked"), "Chocolate\n");
  r = vorn("select", "Flavour", "nougat");
  EXPECT_EQ(r.err,
            "vorn: option \"nougat\" not found\n"
            "  available: {\"found\":false,\"options\":[\"Vanilla\",\"Chocolate\",\"Mint\"]}\n");
}

}  // namespace
