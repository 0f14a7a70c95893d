// What the page did, as `vorn console` and `vorn dialog` report it: the
// browser's own account of console messages, uncaught errors and failed
// loads and requests, and the questions that the capture script answered
// by the tab's answer. Waits poll the page through a connection of the
// test's own.
#include <boost/json.hpp>

#include <fmt/format.h>

#include "browser/ports.h"
#include "browser_env.h"

namespace json = boost::json;

namespace {

class CaptureTest : public TabTest {
 protected:
  // Waits until expression is true in the page of targetId.
  bool waitFor(const std::string& targetId, const std::string& expression) {
    return waitUntil([&] {
      auto v = evaluate(targetId, expression);
      return v && v->is_bool() && v->as_bool();
    });
  }

  // Runs vorn with args and expects it to succeed printing out.
  void expectRun(const std::vector<std::string>& args, const std::string& out) {
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, out) << args.back();
    EXPECT_EQ(r.err, "") << args.back();
    EXPECT_EQ(r.status, 0) << args.back();
  }

  // What `vorn console` prints.
  std::string console() {
    RunResult r = vorn("console");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return r.out;
  }

  // Waits until `vorn console` prints a line that contains part.
  bool consoleShows(const std::string& part) {
    return waitUntil([&] { return vorn("console").out.find(part) != std::string::npos; });
  }

  // Loads path through `vorn navigate`, so that vorn is attached while the
  // document loads.
  void navigate(const std::string& path) {
    expectRun({"navigate", server().url(path)}, server().url(path) + "\n");
  }
};

TEST_F(CaptureTest, ConsoleIsWhatTheBrowserKeptOfTheDocument) {
  // The page logged while it loaded, before anything was attached: the
  // browser kept it.
  std::string id = openTab(server().url("/capture/log-at-parse.html"));
  EXPECT_EQ(console(), "log: parsed while loading\n");
  // The page logs through a connection that installs nothing; reading
  // twice shows the same, each line once.
  ASSERT_TRUE(evaluate(id, "console.log('once')").has_value());
  EXPECT_EQ(console(), "log: parsed while loading\nlog: once\n");
  EXPECT_EQ(console(), "log: parsed while loading\nlog: once\n");

  // What the page does to vorn's old records, or to its own console
  // functions afterwards, changes nothing; clearing is said.
  ASSERT_TRUE(evaluate(id, "window.__vornConsole = []; sessionStorage.clear(); console.log = () => {}; 1")
                  .has_value());
  EXPECT_EQ(console(), "log: parsed while loading\nlog: once\n");
  ASSERT_TRUE(evaluate(id, "console.clear(); console.error('after')").has_value());
  EXPECT_EQ(console(), "clear: the page cleared its console: what it logged before is gone\nerror: after\n");

  // A new document starts with an empty store.
  expectRun({"reload"}, server().url("/capture/log-at-parse.html") + "\n");
  EXPECT_EQ(console(), "log: parsed while loading\n");
}

TEST_F(CaptureTest, ArgumentsBecomeText) {
  openTab(server().url("/capture/console-values.html"));
  std::string url = server().url("/capture/console-values.html");
  std::string out = console();
  EXPECT_TRUE(out.starts_with("log: object {a: 1, b: Array(2)} null 42 undefined\n"
                              "warn: circular {name: \"loop\", self: Object}\n"
                              "info: long " + std::string(1995, 'x') + "…\n"
                              "error: Error: boom\\n    at " + url))
      << out;

  struct {
    std::string code, line;
  } cases[] = {
      {"console.log('a', 1, true, null, undefined)", "log: a 1 true null undefined"},
      {"console.log([1, 'x', {y: null}], {})", "log: [1, \"x\", Object] {}"},
      {"console.info(Symbol('s'), 10n)", "info: Symbol(s) 10n"},
      {"console.debug('debug too')", "debug: debug too"},
      {"console.assert(1 > 2, 'asserted')", "error: Assertion failed: asserted"},
  };
  for (const auto& c : cases) {
    expectRun({"js", c.code}, "");
    std::string all = console();
    std::string last = all.substr(all.rfind('\n', all.size() - 2) + 1);
    EXPECT_EQ(last, c.line + "\n") << c.code;
  }
}

TEST_F(CaptureTest, FailedLoadsAndRequestsAreTheBrowsersReports) {
  const std::string notFound = "error: Failed to load resource: the server responded with a status of 404 (Not Found) (";
  struct {
    std::string page;
    std::vector<std::string> lines;
  } cases[] = {
      {"/capture/broken-resources.html",
       {notFound + server().url("/missing-style.css") + ")", notFound + server().url("/missing-image.png") + ")"}},
      {"/capture/fetch-404.html", {notFound + server().url("/missing.json") + ")"}},
      {"/capture/xhr-404.html", {notFound + server().url("/missing.txt") + ")"}},
      {"/capture/csp-blocked-image.html", {"error: Loading the image '" + server().url("/any-image.png") +
        "' violates the following Content Security Policy directive: \"img-src 'none'\"."}},
  };
  for (const auto& c : cases) {
    std::string id = openTab(server().url(c.page));
    for (const auto& line : c.lines) EXPECT_TRUE(consoleShows(line)) << c.page << ": " << line;
  }
  // The page's own handlers see the answer as they would without vorn.
  std::string id = openTab(server().url("/capture/fetch-404.html"));
  EXPECT_TRUE(waitFor(id, "document.getElementById('result').textContent === 'status 404'"));
  navigate("/capture/xhr-404.html");
  EXPECT_TRUE(waitFor(id, "document.getElementById('result').textContent === 'status 404'"));

  // A refused connection.
  auto closed = freePort();
  ASSERT_TRUE(closed.has_value()) << closed.error().text;
  std::string nowhere = fmt::format("http://127.0.0.1:{}/a", *closed);
  expectRun({"js", "fetch('" + nowhere + "').catch(e => e.name + ': ' + e.message)"}, "TypeError: Failed to fetch\n");
  EXPECT_TRUE(consoleShows("error: Failed to load resource: net::ERR_CONNECTION_REFUSED (" + nowhere + ")"));
}

TEST_F(CaptureTest, UncaughtErrorsAndRejections) {
  std::string id = openTab(server().url("/capture/quiet.html"));
  navigate("/capture/uncaught-errors.html");
  std::string url = server().url("/capture/uncaught-errors.html");
  // Stacks name the page's frames; their exact form is the engine's.
  EXPECT_TRUE(consoleShows("error: unhandled rejection: Error: nobody caught this\\n    at " + url));
  EXPECT_TRUE(consoleShows("error: uncaught: Error: thrown later\\n    at " + url));

  struct {
    std::string code, line;
  } cases[] = {
      {"setTimeout(() => { throw 'plain text'; })", "error: uncaught: plain text"},
      {"setTimeout(() => Promise.reject('just a reason'))", "error: unhandled rejection: just a reason"},
      {"setTimeout(() => Promise.reject({code: 7}))", "error: unhandled rejection: Object"},
  };
  for (const auto& c : cases) {
    expectRun({"js", "void " + c.code}, "");
    EXPECT_TRUE(consoleShows(c.line + "\n")) << c.code;
  }
}

TEST_F(CaptureTest, DialogsAreAnsweredByTheTabsAnswer) {
  std::string page = "/capture/dialogs.html";
  std::string id = openTab(server().url(page));
  struct {
    std::vector<std::string> answer;  // the dialog command that sets it; none: the default
    std::string button, result, listed;
  } cases[] = {
      {{}, "confirm", "confirm returned false", "confirm: Delete everything? → dismissed"},
      {{}, "prompt", "prompt returned null", "prompt: Your name? → dismissed"},
      {{"accept"}, "confirm", "confirm returned true", "confirm: Delete everything? → accepted"},
      {{"accept"}, "prompt", R"(prompt returned "Ada")", "prompt: Your name? → Ada"},
      {{"accept"}, "prompt-no-default", R"(prompt returned "")", "prompt: Your city? → "},
      {{"accept", "Grace"}, "prompt", R"(prompt returned "Grace")", "prompt: Your name? → Grace"},
      {{"dismiss"}, "prompt", "prompt returned null", "prompt: Your name? → dismissed"},
      {{"accept"}, "alert", "alert returned", "alert: Saved. → dismissed"},
  };
  std::string all;
  for (const auto& c : cases) {
    if (!c.answer.empty()) {
      std::vector<std::string> args{"dialog"};
      args.insert(args.end(), c.answer.begin(), c.answer.end());
      ASSERT_EQ(vornWith(args).status, 0);
    }
    // A native dialog would block the page, and every later command with it.
    RunResult r = vornWith({"js", "document.getElementById('" + c.button +
                                      "').click(); document.getElementById('result').textContent"},
                           {}, std::chrono::seconds(15));
    ASSERT_EQ(r.status, 0) << c.button << ": " << r.err;
    EXPECT_EQ(r.out, c.result + "\n") << c.button;
    EXPECT_EQ(r.err, "") << c.button;
    all += c.listed + "\n";
    expectRun({"dialog"}, all);
  }

  // Messages are cut to 500 characters; an absent one is empty.
  expectRun({"js", "alert('m'.repeat(600)); confirm()"}, "true\n");
  all += "alert: " + std::string(500, 'm') + " → dismissed\nconfirm:  → accepted\n";
  // The list is the tab's: it outlives the document.
  expectRun({"reload"}, server().url(page) + "\n");
  expectRun({"dialog"}, all);
}

TEST_F(CaptureTest, ADocumentLoadedWhileAttachedIsAnsweredFromItsFirstScript) {
  openTab(server().url("/capture/quiet.html"));
  ASSERT_EQ(vorn("dialog", "accept", "Lin").status, 0);
  // The page asks while it parses, before any script of its own has run.
  navigate("/capture/prompt-at-parse.html");
  expectRun({"js", "document.getElementById('result').textContent"}, "Lin\n");
  expectRun({"dialog"}, "prompt: Who are you? → Lin\n");
}

TEST_F(CaptureTest, ResourceTimingKeepsMoreThan250Entries) {
  std::string id = openTab(server().url("/capture/quiet.html"));
  expectRun({"js",
             "Promise.all(Array.from({length: 300}, (_, i) => "
             "fetch('/capture/quiet.html?' + i).then(r => r.text()))).then(() => 'fetched')"},
            "fetched\n");
  // Entries are added once each body has arrived, not with the fetch's answer.
  EXPECT_TRUE(waitFor(id, "performance.getEntriesByType('resource').length >= 300"));
  EXPECT_EQ(evaluate(id, "performance.getEntriesByType('resource').length").value_or(json::value()), json::value(300));
}

}  // namespace
