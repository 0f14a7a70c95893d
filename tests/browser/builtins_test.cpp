// Pages that replace the built-ins of JavaScript and the DOM (by design, or
// with a broken polyfill): every command gives on such a page what it gives
// on the same page left alone. The pages are loaded the way users load
// them, through vorn, so that the capture script is there first.
#include "browser_env.h"

namespace {

class BuiltinsTest : public TabTest {
 protected:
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
