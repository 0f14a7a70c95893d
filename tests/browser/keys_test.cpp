// type and press through the real binary, checked by what the page sees.
#include "browser/ports.h"
#include "browser_env.h"

namespace {

class KeysTest : public TabTest {
 protected:
  // Opens the page that records keyboard and input events, with its text
  // field focused.
  void openRecorder() { id_ = openTab(server().url("/keys/record.html")); }

  // Empties the field and the record, and gives the field the focus again
  // (a Tab moves it away).
  void reset() {
    auto r = evaluate(id_, "keyLog.length = 0; field.value = ''; field.focus(); true");
    ASSERT_TRUE(r.has_value()) << r.error().text;
  }

  // The events recorded so far, one line each (see the fixture).
  std::vector<std::string> events() {
    auto v = evaluate(id_, "keyLog");
    std::vector<std::string> out;
    if (!v || !v->is_array()) {
      ADD_FAILURE() << "no event record: " << (v ? "" : v.error().text);
      return out;
    }
    for (const auto& e : v->as_array()) out.emplace_back(e.as_string());
    return out;
  }

  std::string fieldValue() {
    auto v = evaluate(id_, "field.value");
    return v && v->is_string() ? std::string(v->as_string()) : "<no field>";
  }

  // Waits until the record holds an event whose line starts with prefix.
  bool seen(const std::string& prefix) {
    return waitUntil([&] {
      for (const auto& e : events())
        if (e.starts_with(prefix)) return true;
      return false;
    });
  }

  std::string id_;
};

TEST_F(KeysTest, PressSendsTheKeysEventsToTheFocusedElement) {
  openRecorder();
  struct {
    std::vector<std::string> args;
    std::vector<std::string> events;
    std::string value;  // what the field holds afterwards
  } cases[] = {
      // A named key in any letter case: carriage return, code Enter.
      {{"ENTER"},
       {R"(keydown "Enter" Enter 13 location=0 shift=false)",
        R"(keypress "Enter" Enter 13 location=0 shift=false)", "beforeinput insertLineBreak null",
        R"(keyup "Enter" Enter 13 location=0 shift=false)"},
       ""},
      // Tab moves the focus on its way down, so the page sees no keypress.
      {{"Tab"},
       {R"(keydown "Tab" Tab 9 location=0 shift=false)", R"(keyup "Tab" Tab 9 location=0 shift=false)"},
       ""},
      // A key without text goes down raw: no keypress, nothing typed.
      {{"esc"},
       {R"(keydown "Escape" Escape 27 location=0 shift=false)",
        R"(keyup "Escape" Escape 27 location=0 shift=false)"},
       ""},
      {{"a"},
       {R"(keydown "a" KeyA 65 location=0 shift=false)", R"(keypress "a" KeyA 97 location=0 shift=false)",
        R"(beforeinput insertText "a")", R"(input insertText "a")",
        R"(keyup "a" KeyA 65 location=0 shift=false)"},
       "a"},
      // A capital and a shifted character: their own key values on the
      // physical key, without the shift modifier.
      {{"A"},
       {R"(keydown "A" KeyA 65 location=0 shift=false)", R"(keypress "A" KeyA 65 location=0 shift=false)",
        R"(beforeinput insertText "A")", R"(input insertText "A")",
        R"(keyup "A" KeyA 65 location=0 shift=false)"},
       "A"},
      {{"!"},
       {R"(keydown "!" Digit1 49 location=0 shift=false)", R"(keypress "!" Digit1 33 location=0 shift=false)",
        R"(beforeinput insertText "!")", R"(input insertText "!")",
        R"(keyup "!" Digit1 49 location=0 shift=false)"},
       "!"},
      // The asterisk comes from the numeric keypad.
      {{"*"},
       {R"(keydown "*" NumpadMultiply 106 location=3 shift=false)",
        R"(keypress "*" NumpadMultiply 42 location=3 shift=false)", R"(beforeinput insertText "*")",
        R"(input insertText "*")", R"(keyup "*" NumpadMultiply 106 location=3 shift=false)"},
       "*"},
      // A function key, in any letter case: no text.
      {{"f5"},
       {R"(keydown "F5" F5 116 location=0 shift=false)", R"(keyup "F5" F5 116 location=0 shift=false)"},
       ""},
      // Only the first argument is pressed.
      {{"b", "c"},
       {R"(keydown "b" KeyB 66 location=0 shift=false)", R"(keypress "b" KeyB 98 location=0 shift=false)",
        R"(beforeinput insertText "b")", R"(input insertText "b")",
        R"(keyup "b" KeyB 66 location=0 shift=false)"},
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    reset();
    std::vector<std::string> args = {"press"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, "pressed " + c.args[0] + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(seen("keyup"));
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(fieldValue(), c.value);
  }
}

// A chord's modifiers are real keys: each goes down before the key (the
// page sees its flag from then on) and comes up after it, and the page
// acts on the chord as on a person's (Control+a selects, Shift+Tab goes back).
TEST_F(KeysTest, ChordsHoldTheirModifiersAroundTheKey) {
  std::string id = openTab(server().url("/keys/chords.html"));
  auto log = [&] {
    std::vector<std::string> out;
    if (auto v = evaluate(id, "keyLog"); v && v->is_array())
      for (const auto& e : v->as_array()) out.emplace_back(e.as_string());
    return out;
  };
  // The field's value, its selection and the element with focus.
  auto state = [&] {
    auto v = evaluate(id, "[field.value, field.selectionStart + '-' + field.selectionEnd, "
                          "document.activeElement.id].join(' ')");
    return v && v->is_string() ? std::string(v->as_string()) : "<no state>";
  };
  struct {
    std::string name;
    std::vector<std::string> events;
    std::string state;
  } cases[] = {
      {"Control+a",
       {R"(keydown "Control" ControlLeft ctrl)", R"(keydown "a" KeyA ctrl)", R"(keyup "a" KeyA ctrl)",
        R"(keyup "Control" ControlLeft -)"},
       "hello 0-5 field"},
      {"ControlOrMeta+a",
       {R"(keydown "Control" ControlLeft ctrl)", R"(keydown "a" KeyA ctrl)", R"(keyup "a" KeyA ctrl)",
        R"(keyup "Control" ControlLeft -)"},
       "hello 0-5 field"},
      {"Shift+Tab",
       {R"(keydown "Shift" ShiftLeft shift)", R"(keydown "Tab" Tab shift)", "focus before",
        R"(keyup "Tab" Tab shift)", R"(keyup "Shift" ShiftLeft -)"},
       "hello 5-5 before"},
      // Shift gives what the US layout gives.
      {"shift+a",
       {R"(keydown "Shift" ShiftLeft shift)", R"(keydown "A" KeyA shift)", R"(keyup "A" KeyA shift)",
        R"(keyup "Shift" ShiftLeft -)"},
       "helloA 6-6 field"},
      {"Shift+1",
       {R"(keydown "Shift" ShiftLeft shift)", R"(keydown "!" Digit1 shift)", R"(keyup "!" Digit1 shift)",
        R"(keyup "Shift" ShiftLeft -)"},
       "hello! 6-6 field"},
      {"Shift+Home",
       {R"(keydown "Shift" ShiftLeft shift)", R"(keydown "Home" Home shift)", R"(keyup "Home" Home shift)",
        R"(keyup "Shift" ShiftLeft -)"},
       "hello 0-5 field"},
      // A shortcut reaches the page's handlers and types nothing.
      {"Control+Enter",
       {R"(keydown "Control" ControlLeft ctrl)", R"(keydown "Enter" Enter ctrl)", R"(keyup "Enter" Enter ctrl)",
        R"(keyup "Control" ControlLeft -)"},
       "hello 5-5 field"},
      {"Alt+Meta+Insert",
       {R"(keydown "Alt" AltLeft alt)", R"(keydown "Meta" MetaLeft alt+meta)", R"(keydown "Insert" Insert alt+meta)",
        R"(keyup "Insert" Insert alt+meta)", R"(keyup "Meta" MetaLeft alt)", R"(keyup "Alt" AltLeft -)"},
       "hello 5-5 field"},
      {"F5", {R"(keydown "F5" F5 -)", R"(keyup "F5" F5 -)"}, "hello 5-5 field"},
      // A modifier alone carries its own flag while it is down.
      {"Shift", {R"(keydown "Shift" ShiftLeft shift)", R"(keyup "Shift" ShiftLeft -)"}, "hello 5-5 field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ready = evaluate(id, "field.value = 'hello'; field.focus(); field.setSelectionRange(5, 5); "
                              "keyLog.length = 0; true");
    ASSERT_TRUE(ready.has_value()) << ready.error().text;
    RunResult r = vorn("press", c.name);
    EXPECT_EQ(r.out, "pressed " + c.name + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(waitUntil([&] { return log().size() >= c.events.size(); }));
    EXPECT_EQ(log(), c.events);
    EXPECT_EQ(state(), c.state);
  }
}

TEST_F(KeysTest, TypeInsertsTheTextInOnePieceWithoutKeys) {
  openRecorder();
  struct {
    std::vector<std::string> args;
    std::string out, value;
  } cases[] = {
      {{"hello", "world"}, "typed \"hello world\"\n", "hello world"},
      // Quotes, backslashes, markup and a line separator are text like any other.
      {{"say \"hi\" \\ </script> \u2028 'x'"}, "typed \"say \\\"hi\\\" \\\\ </script> \\u2028 'x'\"\n",
       "say \"hi\" \\ </script> \u2028 'x'"},
      // A byte that is not UTF-8 arrives as the replacement character.
      {{"caf\xe9"}, "typed \"caf\\xe9\"\n", "caf\ufffd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    reset();
    std::vector<std::string> args = {"type"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(waitUntil([&] { return fieldValue() == c.value; })) << fieldValue();
    std::vector<std::string> keys;
    for (const auto& e : events())
      if (e.starts_with("key")) keys.push_back(e);
    EXPECT_EQ(keys, std::vector<std::string>{});
  }
}

// type --keys presses a key for each character, so that the page's key
// handlers hear them; focus gives a field the focus first.
TEST_F(KeysTest, TypeKeysPressesEachCharacterAfterFocus) {
  openRecorder();
  reset();
  ASSERT_TRUE(evaluate(id_, "field.blur(); true").has_value());
  RunResult r = vorn("focus", "--css", "#field");
  EXPECT_EQ(r.out, "focused css \"#field\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  r = vorn("type", "--keys", "-5\u00e9");
  EXPECT_EQ(r.out, "typed \"-5\u00e9\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(waitUntil([&] { return fieldValue() == "-5\u00e9"; })) << fieldValue();
  std::vector<std::string> downs;
  for (const auto& e : events())
    if (e.starts_with("keydown")) downs.push_back(e.substr(0, e.find(' ', 9)));
  EXPECT_EQ(downs, (std::vector<std::string>{"keydown \"-\"", "keydown \"5\"", "keydown \"\u00e9\""}));
  // What cannot take the focus, nor anything around it, is refused.
  r = vorn("focus", "--css", "body");
  EXPECT_EQ(r.err, "vorn: css \"body\" cannot take the focus, nor can anything around it\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(KeysTest, RefusalsSendNothing) {
  openRecorder();
  reset();
  const std::string hint = " (a key name such as Enter, Tab, F5, or a single character; chords as Control+a)\n";
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"type"}, "vorn: usage: vorn type [--keys] <text>\n"},
      {{"press"}, "vorn: usage: vorn press <key>\n"},
      {{"press", ""}, "vorn: unknown key: \"\"" + hint},
      {{"press", "Entr"}, "vorn: unknown key: Entr" + hint},
      {{"press", "entering"}, "vorn: unknown key: entering" + hint},
      {{"press", "Control+Entr"}, "vorn: unknown key: Entr" + hint},
      {{"press", "Ctrl+a"}, "vorn: unknown key: Ctrl" + hint},
      {{"press", "a+Control"}, "vorn: unknown key: a+Control" + hint},
      {{"press", "\xc3\xa9t\xc3\xa9"}, "vorn: unknown key: \xc3\xa9t\xc3\xa9" + hint},
      {{"press", "\n"}, "vorn: unknown key: \"\\n\"" + hint},
      {{"press", "\x1b[A"}, "vorn: unknown key: \"\\x1b[A\"" + hint},
  };
  for (const auto& c : cases) {
    RunResult r = vornWith(c.args);
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1) << c.err;
  }
  EXPECT_EQ(events(), std::vector<std::string>{});
  EXPECT_EQ(fieldValue(), "");

  // Text typed where nothing takes it would vanish: refused, and said why.
  ASSERT_EQ(vornWith({"js", "document.activeElement.blur(); 0"}).status, 0);
  RunResult lost = vornWith({"type", "lost"});
  EXPECT_EQ(lost.out, "");
  EXPECT_EQ(lost.err, "vorn: type failed: nothing has the focus: click or fill a field first (press sends keys to "
                      "whatever has the focus)\n");
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(events(), std::vector<std::string>{});

  // A key that cannot be pressed is refused before any browser is asked.
  auto closed = freePort();
  ASSERT_TRUE(closed.has_value());
  RunResult r = runVorn({"--port", std::to_string(*closed), "press", "\xc3\xa9"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: unknown key: \xc3\xa9" + hint);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
