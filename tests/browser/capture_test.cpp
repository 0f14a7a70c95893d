// The capture script that every connecting command puts into the page: the
// console log, the error list kept across loads, failed loads and requests,
// uncaught errors, and dialogs answered by the stored policy. The records are
// read back through `vorn js`; waits poll the page through a connection of
// the test's own.
#include <boost/json.hpp>

#include <fmt/format.h>

#include "browser/ports.h"
#include "browser_env.h"

namespace json = boost::json;

namespace {

json::value entry(const std::string& level, const std::string& text) {
  return json::object{{"level", level}, {"text", text}};
}

json::value dialog(const std::string& kind, const std::string& message, const std::string& answered) {
  return json::object{{"kind", kind}, {"message", message}, {"answered", answered}};
}

class CaptureTest : public TabTest {
 protected:
  // The JSON text of expression in the tab in use, read through `vorn js`.
  json::value pageJson(const std::string& expression) {
    RunResult r = vorn("js", "JSON.stringify(" + expression + ")");
    EXPECT_EQ(r.err, "") << expression;
    EXPECT_EQ(r.status, 0) << expression;
    boost::system::error_code ec;
    json::value v = json::parse(r.out, ec);
    if (ec) ADD_FAILURE() << expression << " gave no JSON: " << r.out;
    return v;
  }

  json::value consoleLog() { return pageJson("window.__vornConsole"); }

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

  // Loads path through `vorn navigate`, so that vorn is attached while the
  // document loads.
  void navigate(const std::string& path) {
    expectRun({"navigate", server().url(path)}, server().url(path) + "\n");
  }
};

TEST_F(CaptureTest, EachConsoleCallIsRecordedOnce) {
  // The page logged while it loaded, before anything was attached: not recorded.
  std::string id = openTab(server().url("/capture/log-at-parse.html"));
  expectRun({"js", "1"}, "1\n");
  expectRun({"js", "1"}, "1\n");
  // The page logs through a connection that installs nothing.
  ASSERT_TRUE(evaluate(id, "console.log('once')").has_value());
  EXPECT_EQ(consoleLog(), json::value(json::array{entry("log", "once")}));
}

TEST_F(CaptureTest, DocumentLoadedWhileAttachedIsCoveredFromItsFirstScript) {
  std::string id = openTab(server().url("/capture/quiet.html"));
  navigate("/capture/log-at-parse.html");
  // The registration reached the new document and the reading command ran
  // the script there again: still one entry per call.
  ASSERT_TRUE(evaluate(id, "console.log('later')").has_value());
  EXPECT_EQ(consoleLog(), json::value(json::array{entry("log", "parsed while loading"),
                                                  entry("log", "later")}));
}

TEST_F(CaptureTest, LogKeepsTheLast500Entries) {
  openTab(server().url("/capture/quiet.html"));
  navigate("/capture/console-501-logs.html");
  json::array expected;
  for (int i = 2; i <= 501; i++) expected.push_back(entry("log", "line " + std::to_string(i)));
  EXPECT_EQ(consoleLog(), json::value(expected));
}

TEST_F(CaptureTest, ErrorsOutliveTheDocumentPlainLinesDoNot) {
  std::string page = "/capture/log-at-parse.html";
  std::string id = openTab(server().url(page));
  expectRun({"js", "console.log('plain'); console.error('kept', {n: 1})"}, "");
  json::value kept = entry("error", R"(kept {"n":1})");
  auto stored = evaluate(id, "sessionStorage.getItem('__vornErrors')");
  ASSERT_TRUE(stored.has_value()) << stored.error().text;
  EXPECT_EQ(*stored, json::value(json::serialize(json::array{kept})));

  // The new document's log starts with the carried error, then its own lines.
  expectRun({"reload"}, server().url(page) + "\n");
  EXPECT_EQ(consoleLog(), json::value(json::array{kept, entry("log", "parsed while loading")}));
  EXPECT_EQ(pageJson("window.__vornErrors"), json::value(json::array{kept}));

  // Another origin has storage of its own; coming back finds the error again.
  expectRun({"navigate", server().localhostUrl(page)}, server().localhostUrl(page) + "\n");
  EXPECT_EQ(consoleLog(), json::value(json::array{entry("log", "parsed while loading")}));
  navigate(page);
  EXPECT_EQ(consoleLog(), json::value(json::array{kept, entry("log", "parsed while loading")}));
}

TEST_F(CaptureTest, ErrorListKeepsTheLast100) {
  std::string id = openTab(server().url("/capture/quiet.html"));
  expectRun({"js", "for (let i = 1; i <= 101; i++) console.error('e' + i)"}, "");
  json::array errors, log;
  for (int i = 1; i <= 101; i++) {
    log.push_back(entry("error", fmt::format("e{}", i)));
    if (i > 1) errors.push_back(log.back());
  }
  EXPECT_EQ(pageJson("window.__vornErrors"), json::value(errors));
  EXPECT_EQ(consoleLog(), json::value(log));
  auto stored = evaluate(id, "sessionStorage.getItem('__vornErrors')");
  ASSERT_TRUE(stored.has_value()) << stored.error().text;
  EXPECT_EQ(*stored, json::value(json::serialize(errors)));
}

TEST_F(CaptureTest, ArgumentsBecomeText) {
  openTab(server().url("/capture/quiet.html"));
  navigate("/capture/console-values.html");
  json::value log = consoleLog();
  ASSERT_TRUE(log.is_array());
  ASSERT_EQ(log.as_array().size(), 4u) << log;
  EXPECT_EQ(log.at(0), entry("log", R"(object {"a":1,"b":[2,3]} null 42 undefined)"));
  EXPECT_EQ(log.at(1), entry("warn", "circular [object Object]"));
  // Cut to 2000 characters, unmarked.
  EXPECT_EQ(log.at(2), entry("info", "long " + std::string(1995, 'x')));
  // An error gives its stack, whose frames name the page.
  EXPECT_EQ(log.at(3).at("level"), "error");
  std::string stack(log.at(3).at("text").as_string());
  EXPECT_TRUE(stack.starts_with("Error: boom\n    at " + server().url("/capture/console-values.html")))
      << stack;

  struct {
    std::string code;
    json::value last;
  } cases[] = {
      {"console.log('a', 1, true, null, undefined)", entry("log", "a 1 true null undefined")},
      {"console.log()", entry("log", "")},
      {"console.log([1, 'x', {y: null}], {})", entry("log", R"([1,"x",{"y":null}] {})")},
      {"console.log(Object.create(null))", entry("log", "{}")},
      // JSON conversion throws, or gives nothing: the string form.
      {"console.log({big: 1n})", entry("log", "[object Object]")},
      {"console.log({toJSON: () => undefined})", entry("log", "[object Object]")},
      {"console.info(Symbol('s'), 10n)", entry("info", "Symbol(s) 10")},
      {"const e = new Error('bare'); e.stack = ''; console.warn(e)", entry("warn", "bare")},
      {"console.log('before'); console.debug('other methods are not recorded')",
       entry("log", "before")},
  };
  for (const auto& c : cases) {
    expectRun({"js", c.code}, "");
    EXPECT_EQ(pageJson("window.__vornConsole.at(-1)"), c.last) << c.code;
  }
}

TEST_F(CaptureTest, FailedLoadsNameTheElementAndItsAddress) {
  struct {
    std::string page;
    std::vector<std::string> errors;  // in sorted order
  } cases[] = {
      {"/capture/broken-resources.html",
       {"failed to load img " + server().url("/missing-image.png"),
        "failed to load link " + server().url("/missing-style.css")}},
      {"/capture/csp-blocked-image.html",
       {"CSP blocked " + server().url("/any-image.png") + " (img-src)",
        "failed to load img " + server().url("/any-image.png")}},
  };
  for (const auto& c : cases) {
    std::string id = openTab(server().url("/capture/quiet.html"));
    navigate(c.page);
    ASSERT_TRUE(waitFor(id, "window.__vornErrors.length >= " + std::to_string(c.errors.size())))
        << c.page;
    json::array expected;
    for (const auto& text : c.errors) expected.push_back(entry("error", text));
    EXPECT_EQ(pageJson("window.__vornConsole.slice().sort((a, b) => a.text < b.text ? -1 : 1)"),
              json::value(expected))
        << c.page;
  }
}

TEST_F(CaptureTest, FailedRequestsAreRecordedAndStillAnswered) {
  struct {
    std::string page, error;
  } pages[] = {
      {"/capture/fetch-404.html", "fetch /missing.json \u2014 404 Not Found"},
      {"/capture/xhr-404.html", "xhr /missing.txt \u2014 404 Not Found"},
  };
  for (const auto& c : pages) {
    std::string id = openTab(server().url("/capture/quiet.html"));
    navigate(c.page);
    // The page's own handler saw the answer.
    ASSERT_TRUE(waitFor(id, "document.getElementById('result').textContent === 'status 404'"))
        << c.page;
    EXPECT_EQ(consoleLog(), json::value(json::array{entry("error", c.error)})) << c.page;
  }

  auto closed = freePort();
  ASSERT_TRUE(closed.has_value()) << closed.error().text;
  std::string nowhere = "http://127.0.0.1:" + std::to_string(*closed);
  struct {
    std::string code, out;
    std::optional<std::string> error;  // the entry added, if any
  } requests[] = {
      {"fetch('/status/503').then(r => r.status + ' ' + r.statusText)", "503 Service Unavailable\n",
       "fetch /status/503 \u2014 503 Service Unavailable"},
      {"fetch(new Request('/missing.json')).then(r => r.status)", "404\n",
       "fetch " + server().url("/missing.json") + " \u2014 404 Not Found"},
      {"fetch('/capture/quiet.html').then(r => r.status)", "200\n", std::nullopt},
      // A refused connection: the page gets the same rejection.
      {"fetch('" + nowhere + "/a').catch(e => e.name + ': ' + e.message)", "TypeError: Failed to fetch\n",
       "fetch " + nowhere + "/a \u2014 Failed to fetch"},
      {"new Promise(done => { const x = new XMLHttpRequest(); x.open('GET', '" + nowhere +
           "/b'); x.onerror = () => done('error event'); x.send(); })",
       "error event\n", "xhr " + nowhere + "/b \u2014 network error"},
      // A synchronous request stays synchronous.
      {"const x = new XMLHttpRequest(); x.open('GET', '/missing.txt', false); x.send(); x.status",
       "404\n", "xhr /missing.txt \u2014 404 Not Found"},
  };
  openTab(server().url("/capture/quiet.html"));
  for (const auto& c : requests) {
    json::value before = consoleLog();
    ASSERT_TRUE(before.is_array());
    expectRun({"js", c.code}, c.out);
    json::array expected = before.as_array();
    if (c.error) expected.push_back(entry("error", *c.error));
    EXPECT_EQ(consoleLog(), json::value(expected)) << c.code;
  }
}

TEST_F(CaptureTest, UncaughtErrorsAndRejections) {
  std::string id = openTab(server().url("/capture/quiet.html"));
  navigate("/capture/uncaught-errors.html");
  ASSERT_TRUE(waitFor(id, "window.__vornErrors.length >= 2"));
  json::value errors = pageJson("window.__vornErrors.map(e => e.text).sort()");
  ASSERT_EQ(errors.as_array().size(), 2u) << errors;
  // Stacks name the page's frames; their exact form is the engine's.
  std::string url = server().url("/capture/uncaught-errors.html");
  std::string thrown(errors.at(0).as_string()), rejection(errors.at(1).as_string());
  EXPECT_TRUE(rejection.starts_with("unhandled rejection: Error: nobody caught this\n    at " + url))
      << rejection;
  EXPECT_TRUE(thrown.starts_with("uncaught: Error: thrown later\n    at " + url)) << thrown;

  struct {
    std::string code, error;
  } cases[] = {
      {"setTimeout(() => { throw 'plain text'; })", "uncaught: Uncaught plain text"},
      {"dispatchEvent(new ErrorEvent('error'))", "uncaught: an error with no message"},
      {"setTimeout(() => Promise.reject('just a reason'))", "unhandled rejection: just a reason"},
      {"setTimeout(() => Promise.reject({code: 7}))", "unhandled rejection: [object Object]"},
  };
  for (const auto& c : cases) {
    json::value before = pageJson("window.__vornErrors.length");
    ASSERT_TRUE(before.is_int64());
    expectRun({"js", "void " + c.code}, "");
    ASSERT_TRUE(waitFor(id, "window.__vornErrors.length > " + std::to_string(before.as_int64())))
        << c.code;
    EXPECT_EQ(pageJson("window.__vornErrors.at(-1)"), entry("error", c.error)) << c.code;
  }
}

TEST_F(CaptureTest, DialogsAreAnsweredByTheStoredPolicy) {
  std::string page = "/capture/dialogs.html";
  std::string id = openTab(server().url(page));
  struct {
    std::optional<std::string> policy;  // the stored text; none when absent
    std::string button, result;
    json::value recorded;
  } cases[] = {
      {std::nullopt, "confirm", "confirm returned false",
       dialog("confirm", "Delete everything?", "dismissed")},
      {std::nullopt, "prompt", "prompt returned null", dialog("prompt", "Your name?", "dismissed")},
      {"not json", "confirm", "confirm returned false",
       dialog("confirm", "Delete everything?", "dismissed")},
      {R"({"accept":true,"text":""})", "confirm", "confirm returned true",
       dialog("confirm", "Delete everything?", "accepted")},
      {R"({"accept":true,"text":""})", "prompt", R"(prompt returned "Ada")",
       dialog("prompt", "Your name?", "Ada")},
      {R"({"accept":true,"text":""})", "prompt-no-default", R"(prompt returned "")",
       dialog("prompt", "Your city?", "")},
      {R"({"accept":true,"text":"Grace"})", "prompt", R"(prompt returned "Grace")",
       dialog("prompt", "Your name?", "Grace")},
      {R"({"accept":false,"text":"Grace"})", "prompt", "prompt returned null",
       dialog("prompt", "Your name?", "dismissed")},
      {R"({"accept":true,"text":""})", "alert", "alert returned", dialog("alert", "Saved.", "dismissed")},
  };
  json::array all;
  for (const auto& c : cases) {
    expectRun({"js", c.policy ? "sessionStorage.setItem('__vornDialogPolicy', " +
                                    json::serialize(json::value(*c.policy)) + ")"
                              : "sessionStorage.removeItem('__vornDialogPolicy')"},
              "");
    // A native dialog would block the page, and every later command with it.
    RunResult r = vornWith({"js", "document.getElementById('" + c.button +
                                      "').click(); document.getElementById('result').textContent"},
                           {}, std::chrono::seconds(15));
    ASSERT_EQ(r.status, 0) << c.button << ": " << r.err;
    EXPECT_EQ(r.out, c.result + "\n") << c.button;
    EXPECT_EQ(r.err, "") << c.button;
    EXPECT_EQ(pageJson("window.__vornDialogs.at(-1)"), c.recorded) << c.button << " " << c.result;
    all.push_back(c.recorded);
  }

  // Messages are cut to 500 characters; an absent one is empty.
  expectRun({"js", "alert('m'.repeat(600)); confirm()"}, "true\n");
  all.push_back(dialog("alert", std::string(500, 'm'), "dismissed"));
  all.push_back(dialog("confirm", "", "accepted"));
  EXPECT_EQ(pageJson("window.__vornDialogs"), json::value(all));

  // The record is kept in session storage and survives a reload.
  auto stored = evaluate(id, "sessionStorage.getItem('__vornDialogs')");
  ASSERT_TRUE(stored.has_value()) << stored.error().text;
  EXPECT_EQ(*stored, json::value(json::serialize(all)));
  expectRun({"reload"}, server().url(page) + "\n");
  EXPECT_EQ(pageJson("window.__vornDialogs"), json::value(all));
}

TEST_F(CaptureTest, ResourceTimingKeepsMoreThan250Entries) {
  std::string id = openTab(server().url("/capture/quiet.html"));
  expectRun({"js",
             "Promise.all(Array.from({length: 300}, (_, i) => "
             "fetch('/capture/quiet.html?' + i).then(r => r.text()))).then(() => 'fetched')"},
            "fetched\n");
  // Entries are added once each body has arrived, not with the fetch's answer.
  EXPECT_TRUE(waitFor(id, "performance.getEntriesByType('resource').length >= 300"));
  EXPECT_EQ(pageJson("performance.getEntriesByType('resource').length"), json::value(300));
}

}  // namespace
