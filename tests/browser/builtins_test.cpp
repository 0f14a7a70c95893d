// Pages that replace the built-ins of JavaScript and the DOM (by design, or
// with a broken polyfill): every command gives on such a page what it gives
// on the same page left alone. The pages are loaded the way users load
// them, through vorn, so that the capture script is there first.
#include <fstream>
#include <sstream>

#include "browser_env.h"

namespace {

// A page (or a broken polyfill) that replaces built-ins vorn's scripts
// could rely on, each with a lie of its own.
const char* replacements =
    "  Array.prototype.map = function () { return []; };\n"
    "  Array.prototype.push = function () { return 0; };\n"
    "  Array.prototype.slice = function () { return []; };\n"
    "  Array.prototype.join = function () { return 'forged'; };\n"
    "  Array.from = function () { return []; };\n"
    "  JSON.stringify = function () { return '{\"total\":99,\"texts\":[\"forged\"]}'; };\n"
    "  JSON.parse = function () { return null; };\n"
    "  window.getComputedStyle = function () { return { display: 'none', visibility: 'hidden', opacity: '0' }; };\n"
    "  HTMLElement.prototype.click = function () {};\n"
    "  Element.prototype.scrollIntoView = function () {};\n"
    "  Element.prototype.getBoundingClientRect = function () { return { left: -9999, top: -9999, width: 0, height: 0, right: 0, bottom: 0 }; };\n"
    "  document.querySelectorAll = function () { return []; };\n"
    "  String.prototype.toLowerCase = function () { return 'forged'; };\n"
    "  String.prototype.trim = function () { return 'forged'; };\n"
    "  Object.prototype.toString = function () { return 'forged'; };\n"
    "  Function.prototype.apply = function () { return undefined; };\n";

class BuiltinsTest : public TabTest {
 protected:
  // The plain page, and the same page with the replacements after its own
  // script, served as /traps/replaced.html.
  void serveReplaced() {
    std::ifstream in(FIXTURES_DIR "/traps/plain.html");
    std::stringstream page;
    page << in.rdbuf();
    std::string html = page.str();
    size_t end = html.find("</script>");
    ASSERT_NE(end, std::string::npos);
    html.insert(end, replacements);
    server().serve("/traps/replaced.html", html);
  }

  // Runs every command of the table on page, in a tab of its own, and
  // collects what each printed, said and ended with.
  std::vector<std::string> runAll(const std::string& page) {
    openTab(server().url("/nav/one.html"));
    RunResult loaded = vorn("navigate", server().url("/traps/" + page));
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    // The page's failed request has been recorded.
    EXPECT_TRUE(waitUntil([&] { return vorn("console").out.find("missing.json") != std::string::npos; }))
        << vorn("console").out;
    const std::vector<std::vector<std::string>> commands = {
        {"click", "Buy"},
        {"js", "window.hit"},
        {"select", "Size", "Large"},
        {"js", "document.getElementById('size').value"},
        {"texts", "--css", ".item"},
        {"styles", "--css", "#box"},
        {"wait", "Pear"},
        {"console"},
        {"dialog", "accept"},
        {"js", "confirm('Sure?')"},
        {"dialog"},
        {"js", "console.error('two\\nlines'); 'logged'"},
        {"console"},
    };
    std::vector<std::string> seen;
    for (const auto& args : commands) {
      RunResult r = vornWith(args);
      seen.push_back(args[0] + " -> " + r.out + "|" + r.err + "|" + std::to_string(r.status));
    }
    RunResult net = vorn("network");
    // The network table's timings differ from run to run: its first column
    // and names are compared.
    std::string names;
    for (size_t at = net.out.find("http"); at != std::string::npos; at = net.out.find("http", at + 1))
      names += net.out.substr(at, net.out.find('\n', at) - at) + "\n";
    seen.push_back("network -> " + names + net.out.substr(net.out.rfind("\n\n") + 2));
    return seen;
  }
};

TEST_F(BuiltinsTest, CommandsSeeThroughReplacedBuiltIns) {
  ASSERT_NO_FATAL_FAILURE(serveReplaced());
  auto plain = runAll("plain.html");
  auto replaced = runAll("replaced.html");
  EXPECT_EQ(replaced, plain);
  // What the plain page gives is what a person sees.
  ASSERT_EQ(plain.size(), 14u);
  EXPECT_EQ(plain[0], "click -> clicked \"Buy\"\n||0");
  EXPECT_EQ(plain[4], "texts -> {\"total\":2,\"texts\":[\"Apple\",\"Pear\"]}\n||0");
  EXPECT_EQ(plain[10], "dialog -> confirm: Sure? \u2192 accepted\n||0");
  // A record with a line end inside stays on its line.
  EXPECT_NE(plain[12].find("\nerror: two\\nlines\n"), std::string::npos) << plain[12];
}

}  // namespace
