// Choosing the tab in use, and the page queries url, html and js.
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "browser_env.h"

namespace {

class PageTest : public TabTest {
 protected:
  std::string fileContent(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(PageTest, RememberedTabIsUsedWhileItExists) {
  std::string first = openTab(server().url("/nav/one.html"));
  openTab(server().url("/nav/two.html"), false);
  // The remembered tab wins even when it is not the last one listed.
  {
    // The newline and blanks after the id have to be ignored when the file is read back, or the id
    // would match no tab.
    std::ofstream(tabFile()) << first << "\n  ";
  }
  RunResult r = vorn("url");
  EXPECT_EQ(r.out, server().url("/nav/one.html") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(tabFile()));

  // A tab that is gone is forgotten, and the last page is used instead.
  selectTab("NO-SUCH-TARGET");
  // The expected page is read from the browser, not assumed, since other tabs may be open. It has
  // to be listed before vorn runs, with no tab opened in between.
  auto pages = listPages();
  ASSERT_TRUE(pages.has_value());
  ASSERT_FALSE(pages->empty());
  r = vorn("url");
  EXPECT_EQ(r.out, pages->back().url + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(tabFile()));

  // Acting on the last page does not make it remembered.
  r = vorn("url");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(tabFile()));
}

// The fifo can be made only if nothing is at the path yet, so both tabs are opened without being
// remembered.
TEST_F(PageTest, APipeAtTheTabPathIsNoRememberedTab) {
  openTab(server().url("/nav/one.html"), false);
  openTab(server().url("/nav/two.html"), false);
  // Anyone can make one in a shared directory; reading it would wait for a
  // writer that never comes.
  ASSERT_EQ(mkfifo(tabFile().c_str(), 0666), 0);
  auto pages = listPages();
  ASSERT_TRUE(pages.has_value() && !pages->empty());
  // The time limit turns a read that blocks on the pipe into a failed test instead of a run that
  // hangs.
  RunResult r = vornWith({"url"}, {}, std::chrono::seconds(20));
  EXPECT_EQ(r.out, pages->back().url + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(PageTest, BrowserPagesAreSkippedWhileOrdinaryOnesExist) {
  openTab(server().url("/nav/one.html"), false);
  std::string own = openTab("chrome://version/", false);
  // With no remembered tab, the choice falls to the list alone, where the browser's own page was
  // opened last.
  std::filesystem::remove(tabFile());
  auto pages = listPages();
  ASSERT_TRUE(pages.has_value());
  std::string lastOrdinary;
  for (const auto& p : *pages)
    if (!p.url.starts_with("chrome://")) lastOrdinary = p.url;
  RunResult r = vorn("url");
  EXPECT_EQ(r.out, lastOrdinary + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Remembering a browser page does not help: it is not in the list.
  selectTab(own);
  r = vorn("url");
  EXPECT_EQ(r.out, lastOrdinary + "\n");
  // The remembered id belongs to a skipped page, so it is treated like a tab that is gone and its
  // file is removed.
  EXPECT_FALSE(std::filesystem::exists(tabFile()));
}

TEST_F(PageTest, HtmlPrintsTheDocumentElement) {
  std::string id = openTab(server().url("/page/markup.html"));
  RunResult r = vorn("html", "ignored", "words");
  // The expected text comes from the same tab by a separate evaluation, so the comparison covers
  // the whole markup; the check of its beginning guards against both sides being wrong alike.
  auto expected = evaluate(id, "document.documentElement.outerHTML");
  ASSERT_TRUE(expected.has_value()) << expected.error().text;
  ASSERT_TRUE(expected->is_string());
  EXPECT_EQ(r.out, std::string(expected->as_string()) + "\n");
  EXPECT_TRUE(r.out.starts_with("<html lang=\"en\"><head><title>Markup</title>")) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(PageTest, HtmlOfADocumentWithoutAnHtmlElementSaysSo) {
  server().serve("/page/drawing.svg",
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"5\" height=\"5\"/></svg>",
                 "image/svg+xml");
  // The root element of this document is svg, so there is a document element but no html element
  // to print.
  openTab(server().url("/page/drawing.svg"));
  RunResult r = vorn("html");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: failed to get HTML: the document has no html element\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(PageTest, JsPrintsValuesByTheirKind) {
  openTab(server().url("/nav/one.html"));
  // Words are joined with blanks, so 1, + and 1 give 2. A string is printed raw, while objects and
  // arrays become indented JSON with sorted keys and with <, > and U+2028 escaped. A promise is
  // awaited first. undefined, null, NaN, -0, the infinities and big integers print nothing, yet
  // still succeed.
  struct {
    std::vector<std::string> code;
    std::string out;
  } cases[] = {
      {{"1", "+", "1"}, "2\n"},
      {{"'abc'"}, "abc\n"},
      {{"'<b>x</b> & y'"}, "<b>x</b> & y\n"},
      {{"({b: 1, a: {d: [], c: {}}, s: '<b>'})"},
       "{\n  \"a\": {\n    \"c\": {},\n    \"d\": []\n  },\n  \"b\": 1,\n  \"s\": \"\\u003cb\\u003e\"\n}\n"},
      {{"[1.5, 1e21, 0.0000001, true, null]"}, "[\n  1.5,\n  1e+21,\n  1e-7,\n  true,\n  null\n]\n"},
      {{"'line\\u2028sep'"}, "line\u2028sep\n"},
      {{"['\\u2028']"}, "[\n  \"\\u2028\"\n]\n"},
      {{"new Promise(r => setTimeout(() => r(5), 50))"}, "5\n"},
      {{"document.title"}, "One\n"},
      {{"window.x = undefined"}, ""},
      {{"console.log('quiet')"}, ""},
      {{"null"}, ""},
      {{"NaN"}, ""},
      {{"-0"}, ""},
      {{"Infinity"}, ""},
      {{"10n"}, ""},
  };
  for (const auto& c : cases) {
    // Each word of the code is passed as an argument of its own, as a shell would split it.
    std::vector<std::string> args = {"js"};
    args.insert(args.end(), c.code.begin(), c.code.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, c.out) << c.code[0];
    EXPECT_EQ(r.err, "") << c.code[0];
    EXPECT_EQ(r.status, 0) << c.code[0];
  }
}

TEST_F(PageTest, JsFailuresShowTheBrowsersSummary) {
  openTab(server().url("/nav/one.html"));
  // The code runs as a script and not as a function body, which is why a bare return or await is a
  // syntax error. A rejected promise fails like a throw, but its summary says "(in promise)".
  struct {
    std::string code, err;
  } cases[] = {
      {"throw new Error('boom')", "vorn: js error: Uncaught Error: boom\n"},
      {"Promise.reject(new Error('no'))", "vorn: js error: Uncaught (in promise) Error: no\n"},
      {"return 1", "vorn: js error: Uncaught SyntaxError: Illegal return statement\n"},
      {"await 1",
       "vorn: js error: Uncaught SyntaxError: await is only valid in async functions and the top "
       "level bodies of modules\n"},
      // A thrown value that is no error is given as it is.
      {"throw null", "vorn: js error: Uncaught null\n"},
      {"throw 'plain'", "vorn: js error: Uncaught plain\n"},
  };
  for (const auto& c : cases) {
    // Here the code is a single argument, blanks included. Standard output has to stay empty, so
    // that a caller reading it never takes an error for a value.
    RunResult r = vorn("js", c.code);
    EXPECT_EQ(r.out, "") << c.code;
    EXPECT_EQ(r.err, c.err) << c.code;
    EXPECT_EQ(r.status, 1) << c.code;
  }
}

}  // namespace
