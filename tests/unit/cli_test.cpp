#include <gtest/gtest.h>

#include "base/words.h"
#include "commands/cli.h"
#include "commands/commands.h"

namespace {

struct OptionCase {
  Words args;
  std::string error;  // empty: parses
  int64_t port = 9222;
  bool portGiven = false;
  bool headless = false;
  int64_t workers = 1;
  std::string command;  // empty: no command word
  Words words;
};

class OptionParsing : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionParsing, ReadsGlobalOptionsInFrontOfTheCommand) {
  const auto& c = GetParam();
  auto r = parseCommandLine(c.args);
  if (!c.error.empty()) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, c.error);
    return;
  }
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->opts.port, c.port);
  EXPECT_EQ(r->opts.portGiven, c.portGiven);
  EXPECT_EQ(r->opts.headless, c.headless);
  EXPECT_EQ(r->opts.workers, c.workers);
  EXPECT_EQ(r->hasCommand, !c.command.empty());
  EXPECT_EQ(r->command, c.command);
  EXPECT_EQ(r->words, c.words);
  EXPECT_EQ(r->opts.chromePID, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionParsing,
    ::testing::Values(
        OptionCase{.args = {}},
        OptionCase{.args = {"--port", "9300"}, .port = 9300, .portGiven = true},
        OptionCase{.args = {"url"}, .command = "url"},
        OptionCase{.args = {"--port", "+9300", "url"}, .port = 9300, .portGiven = true, .command = "url"},
        OptionCase{.args = {"--port", "1", "--port", "2", "url"}, .port = 2, .portGiven = true, .command = "url"},
        OptionCase{.args = {"--port", "-5", "url"}, .error = "invalid port: -5 (1 to 65535)"},
        OptionCase{.args = {"--port", "0", "url"}, .error = "invalid port: 0 (1 to 65535)"},
        OptionCase{.args = {"--port", "65536", "url"}, .error = "invalid port: 65536 (1 to 65535)"},
        OptionCase{.args = {"--port", "78546", "url"}, .error = "invalid port: 78546 (1 to 65535)"},
        OptionCase{.args = {"--port", "65535", "url"}, .port = 65535, .portGiven = true, .command = "url"},
        OptionCase{.args = {"--headless", "-w", "4", "open", "x"}, .headless = true, .workers = 4, .command = "open", .words = {"x"}},
        OptionCase{.args = {"--workers", "3", "test", "-w", "9"}, .workers = 3, .command = "test", .words = {"-w", "9"}},
        OptionCase{.args = {"url", "--port", "9300"}, .command = "url", .words = {"--port", "9300"}},
        OptionCase{.args = {"--port=9300"}, .command = "--port=9300"},
        OptionCase{.args = {"--help"}, .command = "--help"},
        OptionCase{.args = {"--port"}, .error = "--port requires a value"},
        OptionCase{.args = {"-w"}, .error = "--workers requires a value"},
        OptionCase{.args = {"url", "x", "--workers"}, .command = "url", .words = {"x", "--workers"}},
        OptionCase{.args = {"--port", "abc", "url"}, .error = "invalid port: abc"},
        OptionCase{.args = {"--port", "--headless", "url"}, .error = "invalid port: --headless"},
        OptionCase{.args = {"--port", "99999999999999999999"}, .error = "invalid port: 99999999999999999999"},
        OptionCase{.args = {"--port", ""}, .error = "invalid port: "},
        OptionCase{.args = {"--workers", "two"}, .error = "invalid workers: two"}));

TEST(CommandTable, UnknownWordsAreRefusedCaseSensitively) {
  for (std::string word : {"URL", "--help", "-h", "--port=9300", "Click", "Open"}) {
    parsedCommandLine cl;
    cl.hasCommand = true;
    cl.command = word;
    auto r = runCommand(cl);
    ASSERT_FALSE(r.has_value()) << word;
    EXPECT_EQ(r.error().text, "unknown command: " + word);
  }
}

TEST(CommandTable, UsageErrorsComeBeforeAnyConnection) {
  // Port 1 has no browser: these fail on their arguments first.
  struct Case {
    std::string command;
    Words words;
    std::string error;
  } cases[] = {
      {"js", {}, "usage: vorn js <code>"},
      {"navigate", {}, "usage: vorn navigate <url>"},
      {"nav", {}, "usage: vorn navigate <url>"},
      {"resize", {"800"}, "usage: vorn resize <width> <height>"},
      {"resize", {"80x60", "600"}, "invalid width: 80x60"},
      {"resize", {"800", "tall"}, "invalid height: tall"},
      {"click", {}, "usage: vorn click [--css <sel>] [--id <id>] [text]"},
      {"rightclick", {}, "usage: vorn rightclick [--css <sel>] [--id <id>] [text]"},
      {"rclick", {}, "usage: vorn rightclick [--css <sel>] [--id <id>] [text]"},
      {"dblclick", {}, "usage: vorn dblclick [--css <sel>] [--id <id>] [text]"},
      {"hover", {}, "usage: vorn hover [--css <sel>] [--id <id>] [text]"},
      {"drag", {"Card"}, "usage: vorn drag <from-text> <to-text>"},
      {"drag", {"Card", ""}, "usage: vorn drag <from-text> <to-text>"},
      {"upload", {}, "usage: vorn upload <selector> <filepath>"},
      {"upload", {"#photo", ""}, "usage: vorn upload <selector> <filepath>"},
      {"fill", {"Email"}, "usage: vorn fill [--name <name>] [--css <sel>] <label> <value>"},
      {"select", {"Country"}, "usage: vorn select <label> <value>"},
      {"styles", {}, "usage: vorn styles [--css <sel>] [--id <id>] [text]"},
      {"style", {}, "usage: vorn styles [--css <sel>] [--id <id>] [text]"},
      {"page", {}, "usage: vorn page <index>"},
      {"page", {"x"}, "invalid index: x"},
      {"page", {"1.5"}, "invalid index: 1.5"},
      {"texts", {}, "usage: vorn texts --css <selector> [--limit N]"},
  };
  for (const auto& c : cases) {
    parsedCommandLine cl;
    cl.opts.port = 1;
    cl.hasCommand = true;
    cl.command = c.command;
    cl.words = c.words;
    auto r = runCommand(cl);
    ASSERT_FALSE(r.has_value()) << c.command;
    EXPECT_EQ(r.error().text, c.error);
  }
}

TEST(Usage, TextIsExact) {
  const char* expected =
      "vorn \u2014 browser remote operator\n"
      "\n"
      "Usage: vorn [--port PORT | --cdp URL] [--headless] [--json] [-w N] <command> [args...]\n"
      "       (the options may also follow the command; VORN_PORT sets the port;\n"
      "       --cdp drives a browser anywhere by its DevTools ws(s):// or http(s):// address,\n"
      "       VORN_CDP sets it; --json prints the result as one JSON object;\n"
      "       --base-url URL (or VORN_BASE_URL) is what open and navigate read /path against)\n"
      "\n"
      "Chrome:\n"
      "  open [url]            Launch Chrome, print port number\n"
      "  close                 Kill Chrome instance on this port\n"
      "\n"
      "Navigation:\n"
      "  navigate <url>       Go to URL\n"
      "  reload               Reload current page\n"
      "  back                 Go back in history\n"
      "  forward              Go forward in history\n"
      "  resize <w> <h>       Resize browser window\n"
      "\n"
      "Inspection:\n"
      "  snapshot [--verbose]  Print accessibility tree\n"
      "  screenshot [path] [--full] [--png] [--quality N]\n"
      "             [--css sel | --clip x,y,w,h] [--scale N]\n"
      "                        Screenshot (default: $TMPDIR/vorn.jpg). --css or --clip\n"
      "                        captures one region, --scale re-renders it bigger:\n"
      "                        the way to read small text on a dense screen.\n"
      "  styles [--css sel] [--id id] [--index N] [text]\n"
      "                        Computed box, colors and font of one element, and\n"
      "                        whether it is hidden, off screen or its text is cut off\n"
      "  url                   Print current URL\n"
      "  html                  Print page HTML\n"
      "\n"
      "Interaction:\n"
      "  click [--css sel] [--id id] [--index N] [text]   Click element\n"
      "  rightclick [--css sel] [--id id] [--index N] [text] Right-click element (context menu)\n"
      "  dblclick [--css sel] [--id id] [--index N] [text] Double-click element\n"
      "  fill <label> <value>  Fill input field by label\n"
      "  select <label> <val>  Select dropdown option\n"
      "  type <text>           Type raw text into focused element\n"
      "  press <key>           Press key (Enter, Tab, Escape, etc.)\n"
      "  focus [--css sel] [--id id] [--index N] [text] Give element the keyboard focus\n"
      "  hover [--css sel] [--id id] [--index N] [text] Hover over element\n"
      "  drag <from> <to>      Drag element to another\n"
      "  upload <sel> <file>   Upload file to input\n"
      "\n"
      "Waits:\n"
      "  wait <text>           Wait for text to appear (--timeout D, default 10s)\n"
      "  wait --css <sel> [text]   Wait for an element (holding text) to appear\n"
      "  wait --gone <text>    Wait for text (or --css element) to disappear\n"
      "  wait --url <pattern>  Wait for URL to match\n"
      "\n"
      "Tabs:\n"
      "  pages                 List open tabs (* marks the one in use)\n"
      "  page <index>          Switch to that tab, and stay there\n"
      "  newpage [url]         Open new tab\n"
      "  closepage             Close current tab\n"
      "  downloads             List the files the browser downloaded\n"
      "\n"
      "State:\n"
      "  emulate [--device NAME] ...   Device, place and time (vorn help emulate)\n"
      "  permissions [grant <name>... | reset]\n"
      "                        What the tab's pages may do without asking\n"
      "\n"
      "Network:\n"
      "  route <pattern> ...   Answer the tab's requests to it (vorn help route)\n"
      "  unroute [pattern]     Let those requests (all) reach their servers again\n"
      "  routes                List the routes and how many requests each answered\n"
      "\n"
      "State:\n"
      "  cookies [--values]    List the cookies (name, domain, path, expiry, flags)\n"
      "  cookies set <name> <value>   Set a cookie for the tab's site (vorn help cookies)\n"
      "  cookies clear         Remove every cookie\n"
      "  storage [get|set|clear]   The tab's site's local storage (vorn help storage)\n"
      "  state save|load <file>   Save or load cookies and storage (signed in)\n"
      "\n"
      "JavaScript:\n"
      "  js <code>             Evaluate JavaScript\n"
      "\n"
      "Debug:\n"
      "  console               Show console messages\n"
      "  network               Show network requests\n"
      "\n"
      "Dialogs:\n"
      "  dialog                Show what the page asked (alert / confirm / prompt)\n"
      "  dialog accept [text]  Answer yes from now on (optional input for prompts)\n"
      "  dialog dismiss        Answer no from now on (the default)\n"
      "\n"
      "Testing:\n"
      "  test <path> [-w N]  Run .vorn test files (recursive)\n"
      "\n"
      "Utilities:\n"
      "  texts --css <sel>     List texts of matching elements\n"
      "  freeport              Print a free TCP port number\n"
      "\n"
      "Test files (.vorn), one step a line:\n"
      "  open [url]            Start the test's browser (at url)\n"
      "  use state <file>      Start signed in: that saved state's cookies and storage\n"
      "  exec [--as NAME] <shell command>\n"
      "                        Run it; its output into ${NAME} (default ${result})\n"
      "  start [--timeout D] :PORT <command>\n"
      "                        Start a server for the run, wait until it answers\n"
      "  freeport [NAME]       A free port number into ${NAME}\n"
      "  pause <duration>      Wait that long (500ms, 2s)\n"
      "  include <file>        Its steps here, with the test's variables\n"
      "  assert url|title|text|gone|js <value> [--timeout D]\n"
      "                        Check the page until it holds (default 10s)\n"
      "  assert clean          Fail if the page reported errors\n"
      "  assert checked|focused|visible|value|count|... <element>\n"
      "                        Check one element until it holds (vorn help assert)\n"
      "  and the commands navigate reload back forward resize snapshot screenshot\n"
      "    click rightclick dblclick fill select type press focus hover drag upload\n"
      "    wait downloads emulate permissions route unroute routes cookies storage\n"
      "    state js dialog\n"
      "\n"
      "Test options (vorn test <path>... [options]):\n"
      "  -w N  --headless  --list  --grep TEXT  --grep-invert TEXT  --retries N\n"
      "  --test-timeout D  --browser-timeout D  --browser-per-test  --junit FILE\n"
      "  --report DIR  --artifacts DIR  --shard I/N  --grid URL  --base-url URL\n"
      "  --state FILE  --device NAME  --locale TAG  --timezone ZONE (and emulate's others)\n"
      "  (see vorn help test)\n"
      "\n"
      "Help: vorn help <command> (or vorn <command> --help); vorn --version\n"
      "\n"
      "Session:\n"
      "  PORT=$(vorn open http://localhost:3000/admin)\n"
      "  vorn --port $PORT fill Email admin@example.com\n"
      "  vorn --port $PORT click Login\n"
      "\n"
      "Default port: 9222\n";
  EXPECT_EQ(usageText(), expected);
}

}  // namespace
