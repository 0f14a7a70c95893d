// wait: for a text to show up or go away, for a selector, for an address,
// and across a browser that is not there yet.
#include <thread>

#include "browser/ports.h"
#include "browser_env.h"

namespace {

// Adds nothing to TabTest. Only the first test drives the shared browser; the other two pass
// runVorn a port of their own, yet still use the fixture's temporary directory.
class WaitTest : public TabTest {};

// A std::string rather than a bare literal, so that the + in the "was never there" row below has a
// string to join its literals to.
const std::string dash = " \u2014 ";

// All rows run in order against one tab that is never reloaded, so what a setup changes stays for
// the rows after it: the typed value remains in the field, and the removed element stays away.
// Matching ignores case, while the message repeats the text as given: TYPED VALUE finds 'typed
// value'. A --gone wait fails if its text was never seen, which is why the third row delays the
// removal instead of doing it at once.
TEST_F(WaitTest, TextsThatAreThereOrComeOrGo) {
  std::string url = server().url("/wait/later.html");
  openTab(url);
  // A row expects either success, with err empty, or failure, with out empty. err leaves out the
  // "vorn: " prefix and the final newline, which the loop adds.
  struct {
    std::string setup;  // run in the page right before the wait
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"", {"sign", "in"}, "found \"sign in\"\n", ""},
      {"later(1000, () => arrive('Ready now'))", {"Ready", "now"}, "found \"Ready now\"\n", ""},
      {"later(1000, () => leaving.remove())", {"--gone", "Leaving soon"}, "gone \"Leaving soon\"\n", ""},
      // Typed into a field: in no markup, but on the page.
      {"field.value = 'typed value'", {"TYPED VALUE"}, "found \"TYPED VALUE\"\n", ""},
      {"", {"--css", ".box", "inside"}, "found \"inside\" inside .box\n", ""},
      {"later(1000, () => arrive('x'))", {"--css", ".arrived"}, "found .arrived\n", ""},
      {"", {"--css", "#hidden", "--timeout", "500ms"}, "", "timeout waiting for #hidden"},
      {"", {"--gone", "Sign In", "--timeout", "1s"}, "", "timeout waiting for \"Sign In\" to disappear"},
      {"", {"--gone", "Never", "--timeout", "1s"}, "",
       "\"Never\" was never there" + dash + "nothing disappeared, and this waited for nothing"},
      {"", {"--foo", "--timeout", "300ms"}, "",
       "wait: unknown option --foo\nusage: vorn wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text] | wait --url <pattern> | wait --download <name>"},
      {"", {"--timeout", "300ms", "--", "--foo"}, "", "timeout waiting for \"--foo\""},
      // No time at all: no attempt.
      {"", {"Sign", "--timeout", "0"}, "", "timeout waiting for \"Sign\""},
      // A time below zero means nothing: refused before anything is looked at.
      {"", {"--gone", "Sign", "--timeout", "-1s"}, "",
       "wait: --timeout takes a time such as 500ms, 2s or 1m, not \"-1s\"\nusage: vorn wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text] | wait --url <pattern> | wait --download <name>"},
      {"", {"--url", "wait/later"}, url + "\n", ""},
      // An option without its value is no part of the pattern.
      {"", {"--url", "later.html", "--timeout"}, "", "wait: --timeout needs a value (<d>)\nusage: vorn wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text] | wait --url <pattern> | wait --download <name>"},
      {"", {"--timeout", "400ms", "--url", "elsewhere"}, "", "timeout waiting for URL matching \"elsewhere\""},
  };
  for (const auto& c : cases) {
    if (!c.setup.empty()) {
      // A failed setup ends the whole test, as the wait after it would be checked against the
      // wrong page. The EXPECTs below let the remaining rows run.
      ASSERT_EQ(vorn("js", c.setup).status, 0);
    }
    std::vector<std::string> args = {"wait"};
    // Each entry stays an argument of its own: {"sign", "in"} runs as wait sign in, and the
    // command itself has to join the words into "sign in".
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, c.out) << c.args.front();
    // For example, "timeout waiting for #hidden" is expected as "vorn: timeout waiting for
    // #hidden" and a newline, while an empty err means that nothing at all may be printed there.
    EXPECT_EQ(r.err, c.err.empty() ? "" : "vorn: " + c.err + "\n") << c.args.front();
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
  }
}

TEST_F(WaitTest, ArgumentErrorsComeFirst) {
  // Only the row without arguments gets this form. The next two rows expect a shorter one that
  // does not offer --url.
  const std::string usage = "usage: vorn wait <text> | --css <sel> | --gone <text> | --url <pattern>";
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, usage},
      {{"--gone"}, "usage: vorn wait <text> | --css <sel> | --gone <text>"},
      {{"--css", ""}, "usage: vorn wait <text> | --css <sel> | --gone <text>"},
      {{"x", "--css"}, "wait: --css needs a value (<sel>)\nusage: vorn wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text] | wait --url <pattern> | wait --download <name>"},
      {{"--url"}, "wait: --url needs a value (<pattern>)\nusage: vorn wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text] | wait --url <pattern> | wait --download <name>"},
      {{"x", "--timeout"}, "wait: --timeout needs a value (<d>)\nusage: vorn wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text] | wait --url <pattern> | wait --download <name>"},
      {{"x", "--timeout", "10"}, "wait: --timeout takes a time such as 500ms, 2s or 1m, not \"10\"\nusage: vorn wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text] | wait --url <pattern> | wait --download <name>"},
      {{"x", "--timeout", "soon"}, "wait: --timeout takes a time such as 500ms, 2s or 1m, not \"soon\"\nusage: vorn wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text] | wait --url <pattern> | wait --download <name>"},
  };
  // No browser on port 1: these fail before anything is contacted.
  for (const auto& c : cases) {
    // vornWith would put the shared browser's port in front, so the command line is built by hand
    // here.
    std::vector<std::string> args = {"--port", "1", "wait"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runVorn(args, {{"TMPDIR", tmpDir()}});
    // These checks carry no c.args.front() label as in the test above: the first row has no
    // arguments, and front() on an empty vector is undefined.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: " + c.err + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

// Runs two commands at once on a port that is not the shared browser's: a wait in a second thread,
// and in this one the open that starts the browser the wait is looking for.
TEST_F(WaitTest, AWaitStartedBeforeTheBrowserKeepsTrying) {
  auto port = freePort();
  ASSERT_TRUE(port.has_value());
  std::string p = std::to_string(*port);
  // Written by the thread and read only after join(), so it needs no lock.
  RunResult waited;
  // From here to join() nothing may return early, and so no ASSERT may be used: destroying a
  // thread that is still joinable ends the process.
  std::thread waiter([&] {
    waited = runVorn({"--port", p, "wait", "Sign In", "--timeout", "30s"}, {{"TMPDIR", tmpDir()}});
  });
  RunResult opened = runVorn({"--headless", "--port", p, "open", server().url("/wait/later.html")},
                             {{"TMPDIR", tmpDir()}});
  // Join before stopping the browser, since the wait may still need it to find the text. The stop
  // is explicit because the environment's TearDown only ends the shared browser.
  waiter.join();
  stopLaunchedBrowser(tmpDir(), *port);
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(waited.out, "found \"Sign In\"\n");
  EXPECT_EQ(waited.err, "");
  EXPECT_EQ(waited.status, 0);
}

}  // namespace
