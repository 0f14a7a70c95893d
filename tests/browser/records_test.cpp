// console, network and dialog, read back through the binary, and the
// dialog answer set through it.
#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "browser/ports.h"
#include "browser_env.h"

namespace json = boost::json;

namespace {

const std::string failedSentence = " of these requests FAILED \u2014 a screen can render perfectly on failed data";

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One row of the network table as it should read. The duration is the
// browser's to measure, and so is the size unless given.
struct row {
  std::string status, type, size, name;
};

// Checks line against r, column by column, taking the duration (and the size
// when r has none) from the line itself.
void expectRow(const std::string& line, const row& r) {
  static const std::regex shape(R"(^\S+(?: !)? +(\d+ms) +\S+ +(\d+B|\d+\.\dKB|\d+\.\dMB)  \S+$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
  std::string size = r.size.empty() ? m[2].str() : r.size;
  EXPECT_NE(size, "0B") << line;
  EXPECT_EQ(line, fmt::format("{:<9} {:<6} {:<8} {}  {}", r.status, m[1].str(), r.type, size, r.name));
}

class RecordsTest : public TabTest {
 protected:
  // Runs vorn with args and expects it to succeed printing out.
  void expectRun(const std::vector<std::string>& args, const std::string& out) {
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, out) << args.back();
    EXPECT_EQ(r.err, "") << args.back();
    EXPECT_EQ(r.status, 0) << args.back();
  }

  // Waits until the page of targetId holds at least n resource entries
  // (an entry is added once its body has arrived).
  bool waitForEntries(const std::string& targetId, int n) {
    return waitUntil([&] {
      auto v = evaluate(targetId, "performance.getEntriesByType('resource').length >= " + std::to_string(n));
      return v && v->is_bool() && v->as_bool();
    });
  }
};

TEST_F(RecordsTest, ConsolePrintsEveryEntryAndKeepsThem) {
  openTab(server().url("/records/quiet.html"));
  expectRun({"console"}, "(no console messages)\n");

  expectRun({"js", "console.log('hello', {a: 1}); console.warn('careful'); "
                   "console.error(new Error('boom'))"},
            "");
  RunResult first = vorn("console");
  EXPECT_EQ(first.status, 0) << first.err;
  // One entry a line: a stack's line ends are written as escapes, so that
  // nothing a page logs can pass for a line of its own.
  std::string head = "log: hello {a: 1}\nwarn: careful\nerror: Error: boom\\n    at ";
  EXPECT_TRUE(first.out.starts_with(head)) << first.out;
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 3) << first.out;
  // Reading clears nothing; further words are ignored.
  expectRun({"console", "again"}, first.out);
}

TEST_F(RecordsTest, NetworkWithoutRequests) {
  openTab(server().url("/records/quiet.html"));
  expectRun({"network"}, "(no network entries)\n");
  expectRun({"net"}, "(no network entries)\n");
}

// The browser asks every site for its icon on its own; a page that names no
// icon has nothing missing. An icon the page names, or fetches, is its own.
TEST_F(RecordsTest, TheBrowsersOwnIconRequestIsNotThePages) {
  struct {
    std::string page;
    std::string type;  // how the page's timeline tells the icon's request
    std::vector<row> rows;
    std::string verdict;
  } cases[] = {
      {"/records/iconless.html", "other", {{"200", "script", "", "/records/fine.js"}}, "all requests succeeded"},
      {"/records/own-icon.html", "other", {{"404 !", "other", "", "/favicon.ico"}}, "1" + failedSentence},
      {"/records/fetch-icon.html", "fetch", {{"404 !", "fetch", "", "/favicon.ico"}}, "1" + failedSentence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // A server of its own for each page: the browser asks a site for its
    // icon once, and remembers that it is missing.
    TestServer site;
    ASSERT_TRUE(site.ok()) << site.error();
    std::string id = openTab(site.url(c.page));
    ASSERT_TRUE(waitUntil([&] {
      auto v = evaluate(id, "performance.getEntriesByType('resource').some(e => e.name.endsWith('/favicon.ico') && "
                            "e.initiatorType === '" + c.type + "')");
      return v && v->is_bool() && v->as_bool();
    })) << "the icon was never asked for";
    RunResult r = vorn("network");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), c.rows.size() + 2) << r.out;
    for (size_t i = 0; i < c.rows.size(); i++) {
      row want = c.rows[i];
      want.name = site.url(want.name);
      expectRow(lines[i], want);
    }
    EXPECT_EQ(lines[c.rows.size()], "");
    EXPECT_EQ(lines[c.rows.size() + 1], c.verdict);

    RunResult json = vorn("--json", "network");
    ASSERT_EQ(json.status, 0) << json.err;
    auto v = json::parse(json.out);
    EXPECT_EQ(v.at("network").at("total").to_number<int64_t>(), static_cast<int64_t>(c.rows.size())) << json.out;
    EXPECT_EQ(v.at("network").at("entries").as_array().size(), c.rows.size()) << json.out;
  }
}

TEST_F(RecordsTest, NetworkShowsStatusesAndCountsFailures) {
  std::string id = openTab(server().url("/records/mixed.html"));
  ASSERT_TRUE(waitForEntries(id, 3)) << vorn("network").out;
  RunResult r = vorn("network");
  EXPECT_EQ(r.err, "");
  // Failed requests are the page's business: the command itself succeeds.
  EXPECT_EQ(r.status, 0);
  auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "2" + failedSentence);
  // The table's order is the browser's timeline; the preload scanner may
  // start the image before the script.
  std::vector<std::string> table(lines.begin(), lines.begin() + 3);
  std::sort(table.begin(), table.end());
  expectRow(table[0], {"200", "script", "", server().url("/records/fine.js")});
  expectRow(table[1], {"404 !", "fetch", "", server().url("/records/missing.json")});
  // The page's policy blocked the image before any request went out.
  EXPECT_EQ(table[2], fmt::format("{:<9} {:<6} {:<8} {}  {}", "BLOCKED", "0ms", "img", "0B",
                                  server().url("/records/forbidden.png")));
}

TEST_F(RecordsTest, NetworkShowsTheLast50) {
  std::string id = openTab(server().url("/records/quiet.html"));
  // One after another: requests side by side finish in any order, and which
  // 50 are the last would be chance.
  expectRun({"js", "(async () => { for (let i = 0; i < 119; i++) "
                   "await (await fetch('/records/fine.js?' + i)).text(); return 'fetched'; })()"},
            "fetched\n");
  ASSERT_TRUE(waitForEntries(id, 119));

  // Each report: the showing-line, 50 rows, an empty line and the verdict.
  auto report = [&](int total) {
    RunResult r = vorn("net");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto lines = splitLines(r.out);
    EXPECT_EQ(lines.size(), 53u) << r.out;
    if (lines.size() != 53u) return lines;
    EXPECT_EQ(lines[0], fmt::format("(showing the last 50 of {} requests)", total));
    EXPECT_EQ(lines[51], "");
    return lines;
  };

  auto lines = report(119);
  if (lines.size() == 53u) {
    // The last 50 requests, each once.
    std::vector<std::string> names, expected;
    for (size_t i = 1; i <= 50; i++) {
      ASSERT_NO_FATAL_FAILURE(expectRow(lines[i], {"200", "fetch", "", lines[i].substr(lines[i].rfind(' ') + 1)}));
      names.push_back(lines[i].substr(lines[i].rfind(' ') + 1));
    }
    for (int i = 69; i < 119; i++) expected.push_back(server().url(fmt::format("/records/fine.js?{}", i)));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(lines[52], "all requests succeeded");
  }

  // One failure among many.
  expectRun({"js", "fetch('/records/missing.json').then(r => r.text()).then(() => 'fetched')"}, "fetched\n");
  ASSERT_TRUE(waitForEntries(id, 120));
  lines = report(120);
  if (lines.size() == 53u) {
    expectRow(lines[50], {"404 !", "fetch", "", server().url("/records/missing.json")});
    EXPECT_EQ(lines[52], "1" + failedSentence);
  }
}

// The browser's timeline holds 1,000 entries at most: past them the table
// still shows the real last 50, and a late failure among them.
TEST_F(RecordsTest, NetworkPastAThousandRequests) {
  openTab(server().url("/records/quiet.html"));
  // 1,051 fetches in batches, then 49 one after another, then a failure.
  expectRun({"js", "(async () => { const get = (i) => fetch('/records/fine.js?' + i).then(r => r.text()); "
                   "for (let i = 0; i < 1051; i += 100) "
                   "await Promise.all(Array.from({length: Math.min(100, 1051 - i)}, (_, j) => get(i + j))); "
                   "for (let i = 1051; i < 1100; i++) await get(i); "
                   "await fetch('/records/missing.json').then(r => r.text()); return 'fetched'; })()"},
            "fetched\n");
  RunResult r;
  ASSERT_TRUE(waitUntil([&] {
    r = vorn("net");
    return r.out.starts_with("(showing the last 50 of 1101 requests)\n");
  })) << r.out;
  auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 53u) << r.out;
  for (size_t i = 1; i < 50; i++)
    EXPECT_EQ(lines[i].substr(lines[i].rfind(' ') + 1), server().url(fmt::format("/records/fine.js?{}", 1050 + i)));
  expectRow(lines[50], {"404 !", "fetch", "", server().url("/records/missing.json")});
  EXPECT_EQ(lines[52], "1" + failedSentence);
}

TEST_F(RecordsTest, DialogPolicyAnswersAndTheRecordLists) {
  std::string id = openTab(server().url("/capture/dialogs.html"));
  expectRun({"dialog"}, "(the page has asked nothing)\n");

  const std::string accepted = "dialogs will be accepted from now on, in this tab\n";
  const std::string dismissed = "dialogs will be dismissed from now on, in this tab\n";
  struct {
    std::vector<std::string> words;
    std::string confirmation, button, result, listed;
  } cases[] = {
      // The action word in any case; the text keeps its own.
      {{"ACCEPT", "Yes", "please"}, accepted, "prompt", R"(prompt returned "Yes please")",
       "prompt: Your name? \u2192 Yes please"},
      // No text: the prompt's own default.
      {{"accept"}, accepted, "prompt", R"(prompt returned "Ada")", "prompt: Your name? \u2192 Ada"},
      {{"accept"}, accepted, "prompt-no-default", R"(prompt returned "")", "prompt: Your city? \u2192 "},
      {{"accept"}, accepted, "confirm", "confirm returned true", "confirm: Delete everything? \u2192 accepted"},
      // Text that would break a script pasted together from it.
      {{"accept", R"(say "hi" \ </script>)"}, accepted, "prompt", R"(prompt returned "say \"hi\" \\ </script>")",
       R"(prompt: Your name? )" "\u2192" R"( say "hi" \ </script>)"},
      {{"dismiss", "ignored", "words"}, dismissed, "prompt", "prompt returned null",
       "prompt: Your name? \u2192 dismissed"},
      {{"Dismiss"}, dismissed, "confirm", "confirm returned false", "confirm: Delete everything? \u2192 dismissed"},
  };
  std::string listing;
  for (const auto& c : cases) {
    std::vector<std::string> args{"dialog"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    expectRun(args, c.confirmation);
    expectRun({"js", "document.getElementById('" + c.button +
                         "').click(); document.getElementById('result').textContent"},
              c.result + "\n");
    listing += c.listed + "\n";
  }
  // Listing clears nothing: the same lines twice.
  expectRun({"dialog"}, listing);
  expectRun({"dialog"}, listing);

  // The answer lives with vorn, out of the page's reach: nothing of it is
  // in the page's storage.
  expectRun({"dialog", "accept", "x"}, accepted);
  EXPECT_EQ(evaluate(id, "sessionStorage.length + localStorage.length").value_or(json::value()), json::value(0));
}

TEST_F(RecordsTest, DialogFailures) {
  openTab(server().url("/capture/dialogs.html"));
  for (std::string word : {"foo", "FOO"}) {
    RunResult r = vorn("dialog", word, "accept");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: unknown dialog action: foo (use accept, dismiss, or nothing to list)\n");
    EXPECT_EQ(r.status, 1);
  }

  // The connection comes first, even for a wrong word.
  auto port = freePort();
  ASSERT_TRUE(port.has_value()) << port.error().text;
  RunResult r = vornWith({"--port", std::to_string(*port), "dialog", "foo"});
  EXPECT_TRUE(r.err.starts_with(fmt::format("vorn: cannot connect to Chrome on port {}: ", *port))) << r.err;
  EXPECT_EQ(r.status, 1);

  // A document without storage of its own (data:) is answered like any other.
  openTab("data:text/html,<p>no storage here</p>");
  expectRun({"dialog", "accept"}, "dialogs will be accepted from now on, in this tab\n");
  expectRun({"js", "confirm('here too?')"}, "true\n");
  expectRun({"dialog"}, "confirm: here too? \u2192 accepted\n");
}

}  // namespace
