// Finding elements the way a person names them, and pressing them only when
// a person could: the element arguments, the text and selector lookups, the
// reach check's refusals and the press sequences.
#include "base/text.h"
#include "browser_env.h"

namespace {

class ClickTest : public TabTest {
 protected:
  // A page of its own for one case, loaded in the tab in use.
  void load(const std::string& body) {
    std::string path = "/click/case-" + std::to_string(++pages_);
    server().serve(path, "<!DOCTYPE html><html><head><title>Case</title></head><body>" + body + "</body></html>");
    RunResult r = vorn("navigate", server().url(path));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // vorn click with args.
  RunResult click(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"click"};
    words.insert(words.end(), args.begin(), args.end());
    return vornWith(words);
  }
  // What the page recorded in window.hit.
  std::string hit() {
    RunResult r = vorn("js", "window.hit");
    return r.out;
  }

 private:
  int pages_ = 0;
};

TEST_F(ClickTest, TextPrefersExactNamesThenRoles) {
  openTab(server().url("/hello.html"));
  struct {
    std::string body, query, chosen;
  } cases[] = {
      {R"(<button onclick="hit='b'">Save</button>)", "save", "b"},
      {R"(<a href="#" onclick="hit='a'">Save</a><button onclick="hit='b'">Save</button>)", "Save", "b"},
      {R"(<button onclick="hit='b1'">Save</button><button onclick="hit='b2'">Save</button>)", "Save", "b1"},
      // Any exact name beats every partial one.
      {R"(<h1 onclick="hit='h'">Save</h1><button onclick="hit='b'">Save draft</button>)", "save", "h"},
      {R"(<button onclick="hit='b'">Save draft</button><a href="#" onclick="hit='a'">Save as</a>)", "save", "b"},
      // Static text resolves to the element that holds it.
      {R"(<p onclick="hit='p'">Save your work</p>)", "save", "p"},
      {"<button onclick=\"hit='zw'\">Sa\u200Bve</button>", "Save", "zw"},
      // Nodes hidden from accessibility are never chosen.
      {R"(<div aria-hidden="true"><button onclick="hit='hidden'">Save</button></div>)"
       R"(<button onclick="hit='shown'">Save it</button>)",
       "Save", "shown"},
      // Values that would break a script pasted together from text.
      {R"(<button onclick="hit='q'">Say "hi" \ &lt;/script&gt; now</button>)", R"(say "hi" \ </script>)", "q"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(load(c.body));
    RunResult r = vorn("click", c.query);
    EXPECT_EQ(r.out, "clicked " + quote(c.query) + "\n") << c.body;
    EXPECT_EQ(r.err, "") << c.body;
    EXPECT_EQ(hit(), c.chosen + "\n") << c.body;
  }
}

TEST_F(ClickTest, SelectorsPositionsAndIds) {
  openTab(server().url("/find/css.html"));
  struct {
    std::vector<std::string> args;
    std::string out, chosen;
  } cases[] = {
      {{"--css", "li", "--index", "1", "Three"}, "clicked css \"li\" text \"Three\"\n", "li1"},
      // Containing, in any letter case, in document order.
      {{"--css", ".row", "two"}, "clicked css \".row\" text \"two\"\n", "row22"},
      {{"--id", "save", "--index", "2", "ignored"}, "clicked id \"save\"\n", "save"},
      {{"--id", "nope", "--css", "#save"}, "clicked css \"#save\"\n", "save"},
      {{"Sav", "--css", "button"}, "clicked css \"button\" text \"Sav\"\n", "save"},
      // Found on a later try.
      {{"--css", ".late"}, "clicked css \".late\"\n", "late"},
      {{"--css", "button[onclick*=\"'save'\"]"}, "clicked css \"button[onclick*=\\\"'save'\\\"]\"\n", "save"},
      {{"--css", "[data-v=\"x\u2028y\"], [data-w='</script>']"},
       "clicked css \"[data-v=\\\"x\\u2028y\\\"], [data-w='</script>']\"\n", "odd"},
  };
  for (const auto& c : cases) {
    RunResult r = click(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(hit(), c.chosen + "\n") << c.out;
  }
}

TEST_F(ClickTest, LookupFailures) {
  openTab(server().url("/find/css.html"));
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--css"}, "click: --css needs a value (<sel>)\nusage: vorn click [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text]"},
      {{"Save", "--id"}, "click: --id needs a value (<id>)\nusage: vorn click [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text]"},
      {{"--index"}, "click: --index needs a value (<n>)\nusage: vorn click [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text]"},
      {{"--css", "li", "--index", "0x1"}, "click: --index takes a whole number, 0 or more, not \"0x1\"\nusage: vorn click [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text]"},
      {{"--css", "li", "--index", "-4"}, "click: --index takes a whole number, 0 or more, not \"-4\"\nusage: vorn click [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text]"},
      {{"--index", "3"}, "no selector or text provided"},
      {{"--css", ""}, "no selector or text provided"},
      {{"--css", "li", "--index", "5"}, "no element matching \"li\" at index 5"},
      {{"--css", ".many", "zzz"},
       "no element matching \".many\" with text \"zzz\"\n  hint: {\"count\":7,\"texts\":[\"one\",\"two\",\"three\",\"four\"]}"},
      // The page rejects the selector: nothing is found, and there is no hint.
      {{"--css", "li[", "x"}, "no element matching \"li[\" with text \"x\""},
      {{"--id", "a.b"}, "no element matching \"#a.b\""},
      {{"Nowhere to be seen"}, "element with text \"Nowhere to be seen\" not found"},
  };
  for (const auto& c : cases) {
    RunResult r = click(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: " + c.err + "\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(hit(), "");  // nothing was pressed
}

TEST_F(ClickTest, RefusesWhatNobodyCouldPress) {
  openTab(server().url("/find/reach.html"));
  const std::string dash = " \u2014 ";
  struct {
    std::string id, err;
  } cases[] = {
      {"both", "id \"both\" is disabled" + dash + "a user cannot press it, and pressing it does nothing"},
      {"ariatrue", "id \"ariatrue\" is disabled" + dash + "a user cannot press it, and pressing it does nothing"},
      {"inset", "id \"inset\" is disabled" + dash + "a user cannot press it, and pressing it does nothing"},
      {"hidden", "id \"hidden\" is invisible (visibility:hidden)" + dash + "nobody could press it"},
      {"flat", "id \"flat\" is zero-sized" + dash + "nobody could press it"},
      {"through", "id \"through\" is click-through (pointer-events:none)" + dash + "nobody could press it"},
      {"far", "id \"far\" is outside the viewport even after scrolling to it" + dash + "nobody could press it"},
  };
  for (const auto& c : cases) {
    RunResult r = vorn("click", "--id", c.id);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: " + c.err + "\n");
    EXPECT_EQ(r.status, 1);
  }
  // Not refused: aria-disabled false, a faint element, a transparent one on
  // top (a person presses that spot), an icon inside.
  for (std::string id : {"ariafalse", "faint", "clear", "icon"}) {
    RunResult r = vorn("click", "--id", id);
    EXPECT_EQ(r.out, "clicked id \"" + id + "\"\n") << r.err;
    EXPECT_EQ(hit(), id + "\n");
  }

  // An overlay over everything: named by its tag and at most 40 characters
  // of its text, or by its tag alone.
  std::string covered = "vorn: id \"faint\" is behind div ";
  std::string tail = dash + "a user pressing there would hit that instead\n";
  ASSERT_EQ(vorn("js", "cover.style.display = 'block'; cover.textContent = '  Loading,\\n  please   wait '").status, 0);
  EXPECT_EQ(vorn("click", "--id", "faint").err, covered + "\"Loading, please wait\"" + tail);
  ASSERT_EQ(vorn("js", "cover.textContent = '\u00e9'.repeat(100)").status, 0);
  EXPECT_EQ(vorn("click", "--id", "faint").err, covered + "\"" + [] {
              std::string s;
              for (int i = 0; i < 40; i++) s += "\u00e9";
              return s;
            }() + "\"" + tail);
  ASSERT_EQ(vorn("js", "cover.textContent = ''").status, 0);
  EXPECT_EQ(vorn("click", "--id", "faint").err, "vorn: id \"faint\" is behind div" + tail);
}

TEST_F(ClickTest, PressSequences) {
  openTab(server().url("/find/press.html"));
  struct {
    std::string command, out, seen;
  } cases[] = {
      {"click", "clicked css \"#b\"\n",
       "pointerdown:0/1 mousedown:0/1 focus pointerup:0/1 mouseup:0/1 click:0/0"},
      {"rclick", "right-clicked css \"#b\"\n",
       "pointerdown:2/2 mousedown:2/2 focus pointerup:2/2 mouseup:2/2 contextmenu:2/2"},
      {"dblclick", "double-clicked css \"#b\"\n",
       "pointerdown:0/1 mousedown:0/1 focus pointerup:0/1 mouseup:0/1 click:0/0 click:0/1 dblclick:0/1"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(vorn("js", "seen = []; document.activeElement.blur()").status, 0);
    RunResult r = vorn(c.command, "--css", "#b");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vorn("js", "seen.join(' ')").out, c.seen + "\n") << c.command;
  }
  // An SVG shape has no click method of its own.
  RunResult r = vorn("click", "--css", "#shape");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("vorn: click failed: eval js error: TypeError: ")) << r.err;
  EXPECT_EQ(r.status, 1);
}

TEST_F(ClickTest, ButtonInsideAShadowRoot) {
  openTab(server().url("/find/shadow.html"));
  RunResult r = vorn("click", "Add");
  EXPECT_EQ(r.out, "clicked \"Add\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(hit(), "add\n");
}

TEST_F(ClickTest, TransparentControlsArePressedWhereAPersonPresses) {
  openTab(server().url("/find/custom-controls.html"));
  struct {
    std::vector<std::string> args;
    std::string out, checked;
  } cases[] = {
      // A to-do toggle: a transparent input over the circle its label draws.
      {{"Toggle Buy milk"}, "clicked \"Toggle Buy milk\"\n", "milk"},
      {{"--css", "#dog"}, "clicked css \"#dog\"\n", "dog"},
      // A box whose press point lands on its own label's drawing.
      {{"Remember me"}, "clicked \"Remember me\"\n", "remember"},
  };
  for (const auto& c : cases) {
    RunResult r = click(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(vorn("js", c.checked + ".checked").out, "true\n") << c.out;
  }
  // Transparent and under something that is not its label: still refused.
  RunResult r = vorn("click", "--id", "buried");
  EXPECT_EQ(r.err, "vorn: id \"buried\" is behind div \"Lid\" \u2014 a user pressing there would hit that instead\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(vorn("js", "buried.checked").out, "false\n");
}

TEST_F(ClickTest, AmongEqualsTheOneAPersonCouldPressIsChosen) {
  openTab(server().url("/find/duplicates.html"));
  struct {
    std::string text, chosen;
  } cases[] = {
      // The off-canvas menu's copy comes first in the document.
      {"About", "header"},
      // A copy inside a collapsed box has no size.
      {"Pricing", "pricing"},
  };
  for (const auto& c : cases) {
    RunResult r = vorn("click", c.text);
    EXPECT_EQ(r.out, "clicked " + quote(c.text) + "\n") << r.err;
    EXPECT_EQ(hit(), c.chosen + "\n") << c.text;
  }
  // With no copy on screen, the first one stands, and is refused as before.
  RunResult help = vorn("click", "Help");
  EXPECT_EQ(help.err, "vorn: \"Help\" is outside the viewport even after scrolling to it \u2014 nobody could press it\n");
  // The document is named by its title, and is nothing to press.
  RunResult title = vorn("click", "Quarterly report");
  EXPECT_EQ(title.out, "");
  EXPECT_EQ(title.err, "vorn: element with text \"Quarterly report\" not found\n");
  EXPECT_EQ(title.status, 1);
}

}  // namespace
