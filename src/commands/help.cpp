#include "commands/help.h"

#include "runner/asserts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace {

using sv = std::string_view;

// Options shared by the commands that find one element.
// Every command that looks into the page's documents looks into its frames
// too; --frame narrows it to one.
constexpr sv frameAbout = "look only inside that frame: its iframe's selector, name or title";
constexpr optionHelp frameOptions[] = {{"--frame", "<frame>", frameAbout}};

constexpr optionHelp elementOptions[] = {
    {"--css", "<sel>", "the element is one that the CSS selector matches (with text: the one whose text holds it)"},
    {"--id", "<id>", "the element with that id"},
    {"--index", "<n>", "the n-th match (0 for the first), where several match", valueKind::count},
    {"--frame", "<frame>", frameAbout},
};
constexpr argumentHelp elementText[] = {
    {"text", "the element's name, label or visible text (a part of it is enough; words join with spaces)"},
};


constexpr argumentHelp openArgs[] = {{"url", "the page to load in the browser's first tab; none: a blank tab"}};
constexpr sv openExamples[] = {"PORT=$(vorn --headless open http://localhost:3000)", "vorn open"};
constexpr sv closeExamples[] = {"vorn --port 9223 close"};

constexpr argumentHelp navigateArgs[] = {{"url", "the address to go to"}};
constexpr sv navigateExamples[] = {"vorn navigate http://localhost:3000/login"};
constexpr sv reloadExamples[] = {"vorn reload"};
constexpr sv backExamples[] = {"vorn back"};
constexpr sv forwardExamples[] = {"vorn forward"};
constexpr argumentHelp resizeArgs[] = {{"w", "the page's viewport width in CSS pixels (innerWidth)"}, {"h", "its height (innerHeight)"}};
constexpr sv resizeExamples[] = {"vorn resize 1280 800"};

constexpr optionHelp snapshotOptions[] = {
    {"--verbose", "", "every node that is not ignored, with its properties, not only controls and headings"},
    {"--frame", "<frame>", frameAbout}};
constexpr sv snapshotExamples[] = {"vorn snapshot", "vorn snap --verbose"};

constexpr argumentHelp screenshotArgs[] = {{"path", "where to write the picture: a .png name makes a PNG, .jpg or .jpeg a JPEG (default: vorn.jpg or vorn.png in $TMPDIR, else /tmp)"}};
constexpr optionHelp screenshotOptions[] = {
    {"--full", "", "the whole page, not only what the window shows"},
    {"--png", "", "PNG instead of JPEG, for a path without .png, .jpg or .jpeg"},
    {"--quality", "<n>", "JPEG quality, 0 to 100", valueKind::percent},
    {"--css", "<sel>", "only the element that the selector matches (PNG, unless the path says .jpg)"},
    {"--clip", "<x,y,w,h>", "only that rectangle of the page, in CSS pixels (PNG, unless the path says .jpg)"},
    {"--scale", "<n>", "re-render the region n times bigger, to read small text", valueKind::factor},
};
constexpr sv screenshotExamples[] = {"vorn screenshot page.jpg --full", "vorn ss --css .chart --scale 2 chart.png"};

constexpr sv stylesExamples[] = {"vorn styles Send", "vorn styles --css .price"};
constexpr sv urlExamples[] = {"vorn url"};
constexpr sv htmlExamples[] = {"vorn html > page.html"};

constexpr sv clickExamples[] = {"vorn click Send", "vorn click --css \"form button\" --index 1"};
constexpr sv rightclickExamples[] = {"vorn rightclick \"report.pdf\""};
constexpr sv dblclickExamples[] = {"vorn dblclick --id title"};
constexpr argumentHelp fillArgs[] = {
    {"label", "the field's label, placeholder or name as a person reads it"},
    {"value", "the text to type into it (words join with spaces; \"\" empties the field)"},
};
constexpr optionHelp fillOptions[] = {
    {"--name", "<name>", "the field whose name attribute is that (then only the value follows)"},
    {"--css", "<sel>", "the field that the selector matches (then only the value follows)"},
    {"--frame", "<frame>", frameAbout},
};
constexpr sv fillExamples[] = {"vorn fill Email ada@example.com", "vorn fill --name q \"red shoes\""};
constexpr argumentHelp selectArgs[] = {
    {"label", "the dropdown's label or name"},
    {"val", "the option to choose, by its text (the same in any letter case, else a part of it)"},
};
constexpr sv selectExamples[] = {"vorn select Country Norway"};
constexpr argumentHelp typeArgs[] = {{"text", "what to type, as one piece of input (words join with spaces)"}};
constexpr sv typeExamples[] = {"vorn type hello world", "vorn type -- --not-an-option"};
constexpr argumentHelp pressArgs[] = {
    {"key", "a key by name (Enter, Tab, Escape, ArrowDown, F5, ...) or one character, alone or with modifiers held (Control+a, Shift+Tab)"}};
constexpr sv pressExamples[] = {"vorn press Enter"};
constexpr sv hoverExamples[] = {"vorn hover Account", "vorn hover --css nav .menu"};
constexpr argumentHelp dragArgs[] = {{"from", "the text of the element to drag"},
                                     {"to", "the text of the element to drop it on"}};
constexpr sv dragExamples[] = {"vorn drag \"Task 1\" Done"};
constexpr argumentHelp uploadArgs[] = {{"sel", "a CSS selector of the file input"},
                                       {"file", "the file to upload, a path on this machine"}};
constexpr sv uploadExamples[] = {"vorn upload \"input[type=file]\" ./photo.png"};

constexpr argumentHelp waitArgs[] = {{"text", "the text to wait for (words join with spaces)"}};
constexpr optionHelp waitOptions[] = {
    {"--gone", "", "wait until the text (or the selector's element) is gone instead"},
    {"--css", "<sel>", "wait for an element that the selector matches (with text: one that holds it)"},
    {"--url", "<pattern>", "wait until the address contains the pattern"},
    {"--timeout", "<d>", "how long to wait (such as 30s; default 10s)", valueKind::duration},
    {"--frame", "<frame>", frameAbout},
};
constexpr sv waitExamples[] = {"vorn wait Welcome", "vorn wait --gone --css .spinner --timeout 30s"};

constexpr sv pagesExamples[] = {"vorn pages"};
constexpr argumentHelp pageArgs[] = {{"index", "the tab's number as pages lists it"}};
constexpr sv pageExamples[] = {"vorn page 2"};
constexpr argumentHelp newpageArgs[] = {{"url", "the page to open in the new tab; none: a blank tab"}};
constexpr sv newpageExamples[] = {"vorn newpage http://localhost:3000/help"};
constexpr sv closepageExamples[] = {"vorn closepage"};

constexpr optionHelp jsOptions[] = {
    {"--timeout", "<d>", "how long the code may take to give its value (default 30s)", valueKind::duration},
    {"--frame", "<frame>", frameAbout},
};
constexpr argumentHelp jsArgs[] = {{"code", "a JavaScript expression, run in the page (words join with spaces)"}};
constexpr sv jsExamples[] = {"vorn js document.title", "vorn js \"[...document.links].length\""};

constexpr sv consoleExamples[] = {"vorn console"};
constexpr sv networkExamples[] = {"vorn network"};
constexpr argumentHelp dialogArgs[] = {
    {"accept [text]", "answer yes to every dialog from now on (text: what a prompt gets)"},
    {"dismiss", "answer no from now on (the default)"},
};
constexpr sv dialogExamples[] = {"vorn dialog", "vorn dialog accept \"my answer\""};

constexpr argumentHelp testArgs[] = {{"path", "a .vorn file, or a folder: every .vorn file under it"}};
constexpr optionHelp testOptions[] = {
    {"-w", "<n>", "how many tests run at the same time (default 1)"},
    {"--workers", "<n>", "the same as -w"},
    {"--headless", "", "browsers without windows"},
    {"--list", "", "print the tests that would run, and run nothing"},
    {"--grep", "<text>", "only the tests whose file or name contains the text (repeatable)"},
    {"--grep-invert", "<text>", "leave out the tests whose file or name contains the text"},
    {"--retries", "<n>", "run a failed test again, up to n more times (0 to 100)"},
    {"--test-timeout", "<d>", "fail a test that runs longer than d (such as 2m)"},
    {"--browser-timeout", "<d>", "how long a browser may take to start (default 30s)"},
    {"--browser-per-test", "", "a whole browser for each test instead of a context in the worker's"},
    {"--grid", "<url>", "each test's browser a session of its own on the Selenium Grid at url (or VORN_GRID)"},
    {"--junit", "<file>", "write a JUnit XML report there"},
    {"--report", "<dir>", "write an HTML report to dir/index.html"},
    {"--artifacts", "<dir>", "save a screenshot of each failure there"},
    {"--shard", "<i/n>", "run only the i-th of n parts of the test files"},
};
constexpr sv testExamples[] = {"vorn test tests/ -w 2 --headless",
                               "vorn test tests/ --grep checkout --retries 2 --junit report.xml --report report/",
                               "vorn test tests/ -w 4 --headless --grid http://grid-host:4444"};

constexpr argumentHelp textsArgs[] = {{"sel", "the CSS selector (the same as --css)"}};
constexpr optionHelp textsOptions[] = {
    {"--css", "<sel>", "the elements that the selector matches"},
    {"--limit", "<n>", "at most n texts (default 20)", valueKind::count},
    {"--frame", "<frame>", frameAbout},
};
constexpr sv textsExamples[] = {"vorn texts --css \"table td:first-child\" --limit 50"};
constexpr sv freeportExamples[] = {"PORT=$(vorn freeport)"};

constexpr argumentHelp assertArgs[] = {
    {"url", "the tab's address contains the value"},
    {"title", "its title contains the value, in any letter case"},
    {"text", "the page (any frame) shows the value, in any letter case"},
    {"gone", "the page shows it no more"},
    {"js", "the JavaScript expression is truthy in the page"},
    {"clean", "the page reported no errors (console errors, uncaught exceptions, failed loads and requests)"},
};
constexpr sv assertExamples[] = {"assert text \"Welcome back\" --timeout 30s", "assert url /cart",
                                 "assert text -- --not-an-option", "assert clean"};
constexpr argumentHelp execArgs[] = {
    {"command", "a shell line; the test's variables are in its environment (${NAME}), never pasted into it"}};
constexpr optionHelp execOptions[] = {{"--as", "<name>", "the variable that takes its output (default result)"}};
constexpr sv execExamples[] = {"exec --as TOKEN ./make-token.sh", "exec test -f \"${DOWNLOADS}/report.pdf\""};
constexpr argumentHelp startArgs[] = {
    {":port", "the port the server listens on, 1 to 65535: the step waits until it answers there"},
    {"command", "the shell line that starts it; it ends with the run"}};
constexpr optionHelp startOptions[] = {
    {"--timeout", "<d>", "how long the server may take to answer (default 5s)", valueKind::duration}};
constexpr sv startExamples[] = {"start :8000 python3 -m http.server 8000", "start --timeout 60s :3000 npm start"};
constexpr argumentHelp pauseArgs[] = {{"d", "how long, such as 500ms or 2s"}};
constexpr sv pauseExamples[] = {"pause 500ms"};

constexpr commandHelp table[] = {
    {"open", "open [url]",
     "Launches Chrome on a free port from 9222 on (or on --port's) and prints\n"
     "the port; with --headless, without a window. With --port of a browser\n"
     "that runs already, it prints that port and goes to url there. In a test\n"
     "file, open [url] starts the test's browser (at url).",
     openArgs, {}, openExamples},
    {"close", "close", "Ends the browser on this port.", {}, {}, closeExamples},
    {"navigate", "navigate <url>",
     "Goes to url in the tab in use, waits for the page to load, and prints\nwhere it landed.", navigateArgs,
     {}, navigateExamples},
    {"reload", "reload", "Reloads the page and waits for it to load.", {}, {}, reloadExamples},
    {"back", "back", "Goes back one page in the tab's history.", {}, {}, backExamples},
    {"forward", "forward", "Goes forward one page in the tab's history.", {}, {}, forwardExamples},
    {"resize", "resize <w> <h>", "Gives the page a viewport of that size (the window grows around it).", resizeArgs, {},
     resizeExamples},
    {"snapshot", "snapshot [--verbose]",
     "Prints the page's controls and headings from the accessibility tree, one\n"
     "node per line: id, role, quoted name and value.",
     {}, snapshotOptions, snapshotExamples},
    {"screenshot", "screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]",
     "Writes a picture of the tab and prints its path.", screenshotArgs, screenshotOptions, screenshotExamples},
    {"styles", "styles [--css <sel>] [--id <id>] [--index <n>] [text]",
     "Prints one element's computed box, colours and font, and whether it is\n"
     "hidden, off screen or its text is cut off.",
     elementText, elementOptions, stylesExamples, true},
    {"url", "url", "Prints the address of the tab in use.", {}, {}, urlExamples},
    {"html", "html", "Prints the page's HTML as it is now (with --frame, that frame's).", {}, frameOptions,
     htmlExamples},
    {"click", "click [--css <sel>] [--id <id>] [--index <n>] [text]",
     "Clicks an element as a person would, at its middle; refuses one that a\n"
     "person could not press (hidden, disabled, covered) and says why.",
     elementText, elementOptions, clickExamples, true},
    {"rightclick", "rightclick [--css <sel>] [--id <id>] [--index <n>] [text]",
     "Right-clicks an element (its context menu), as click does.", elementText, elementOptions,
     rightclickExamples, true},
    {"dblclick", "dblclick [--css <sel>] [--id <id>] [--index <n>] [text]", "Double-clicks an element, as click does.",
     elementText, elementOptions, dblclickExamples, true},
    {"fill", "fill [--name <name> | --css <sel>] <label> <value>",
     "Empties a field and types the value into it, then reads it back.", fillArgs, fillOptions, fillExamples,
     true},
    {"select", "select <label> <val>", "Chooses an option of a dropdown, native or built of elements.", selectArgs,
     frameOptions, selectExamples, true},
    {"type", "type <text>", "Types text into the element that has the focus.", typeArgs, {}, typeExamples,
     true},
    {"press", "press <key>", "Presses a key (and lets it go) in the page.", pressArgs, {}, pressExamples},
    {"hover", "hover [--css <sel>] [--id <id>] [--index <n>] [text]",
     "Moves the pointer over an element (its tooltip or menu shows).", elementText, elementOptions, hoverExamples,
     true},
    {"drag", "drag <from> <to>", "Drags one element onto another with the mouse.", dragArgs,
     frameOptions, dragExamples},
    {"upload", "upload <sel> <file>", "Gives a file input a file to upload.", uploadArgs,
     frameOptions, uploadExamples},
    {"wait", "wait [--gone] [--css <sel>] [--timeout <d>] [text] | wait --url <pattern>",
     "Waits until a text (or an element) is on the page, or gone, or until the\n"
     "address matches.",
     waitArgs, waitOptions, waitExamples, true},
    {"pages", "pages", "Lists the open tabs; * marks the one that commands act on.", {}, {},
     pagesExamples},
    {"page", "page <index>", "Makes that tab the one that commands act on, and stays there.", pageArgs, {},
     pageExamples},
    {"newpage", "newpage [url]", "Opens a new tab (at url) and makes it the one in use.", newpageArgs, {},
     newpageExamples},
    {"closepage", "closepage", "Closes the tab in use.", {}, {}, closepageExamples},
    {"js", "js [--timeout D] <code>", "Runs JavaScript in the page (a promise is awaited) and prints its value:\na string as it is, anything else as JSON.", jsArgs,
     jsOptions, jsExamples, true},
    {"console", "console",
     "Prints what the page wrote to its console, its uncaught errors and the browser's reports of failed loads and "
     "requests, as the browser kept them for the tab's current documents.",
     {}, {}, consoleExamples},
    {"network", "network", "Prints the page's requests and their answers.", {}, {},
     networkExamples},
    {"dialog", "dialog [accept [text] | dismiss]",
     "Prints what the page asked in alerts, confirms and prompts; with accept or\n"
     "dismiss, sets how they are answered from now on, in this tab.",
     dialogArgs, {}, dialogExamples, true},
    {"test", "test <path>... [-w <n>] [--headless] [options]",
     "Runs .vorn test files, each against a browser of its own, and reports\n"
     "PASS or FAIL for each. The steps of a test file:\n"
     "  open [url], and the commands that the usage lists under Test files\n"
     "  exec [--as NAME] <shell command>     its output into ${NAME} (${result})\n"
     "  start [--timeout D] :PORT <command>  a server for the run, once per port\n"
     "  freeport [NAME]                      a free port into ${NAME}\n"
     "  pause <d>                            wait that long\n"
     "  assert url|title|text|gone|js <value> [--timeout D], assert clean\n"
     "With --grid, VORN_GRID_CAPABILITIES (a JSON object) adds to what each\n"
     "session asks of the grid; a grid's user and password go in its address\n"
     "(http://USER:PASSWORD@host:4444), and no output shows them: keep such an\n"
     "address in VORN_GRID, which --grid stands for when it is not given.",
     testArgs, testOptions, testExamples},
    {"assert", assertSynopsis,
     "A test step: checks the page again and again until it holds, or fails\n"
     "the test once the time is out.",
     assertArgs, assertOptions, assertExamples, true, true},
    {"exec", "exec [--as <name>] <command>",
     "A test step: runs a shell line and keeps its output in a variable; the\n"
     "step fails when the line does.",
     execArgs, execOptions, execExamples, true, true},
    {"start", "start [--timeout <d>] :<port> <command>",
     "A test step: starts a server once for the whole run and waits until it\n"
     "answers on the port.",
     startArgs, startOptions, startExamples, true, true},
    {"pause", "pause <d>", "A test step: waits that long.", pauseArgs, {}, pauseExamples, false, true},
    {"texts", "texts --css <sel> [--limit <n>]", "Lists the texts of the elements that a selector matches.",
     textsArgs, textsOptions, textsExamples},
    {"freeport", "freeport", "Prints a free TCP port number. In a test file, freeport [NAME] keeps one in\n${NAME} (default ${port}).", {}, {}, freeportExamples},
};

// What each command's --json object holds besides "ok".
constexpr std::pair<sv, sv> jsonFields[] = {
    {"open", "\"port\": 9222"},
    {"close", "\"port\": 9222, \"closed\": true"},
    {"navigate", "\"url\": where the tab landed"},
    {"reload", "\"url\""},
    {"back", "\"url\""},
    {"forward", "\"url\""},
    {"resize", "\"viewport\": {\"width\", \"height\"} (what the page got), \"width\", \"height\" (the window), \"askedWidth\", \"askedHeight\""},
    {"snapshot", "\"snapshot\": the text that snapshot prints"},
    {"screenshot", "\"path\""},
    {"styles", "\"styles\": {\"tag\", \"box\", \"display\", \"color\", \"font\", ...}"},
    {"url", "\"url\""},
    {"html", "\"html\""},
    {"click", "\"action\": \"clicked\", \"target\": the text, selector or id as given, \"by\": \"text\", \"css\" or "
              "\"id\" (and \"css\", \"index\" when they narrowed it)"},
    {"rightclick", "\"action\": \"right-clicked\", \"target\", \"by\" (as click)"},
    {"dblclick", "\"action\": \"double-clicked\", \"target\", \"by\" (as click)"},
    {"fill", "\"target\": the label, name or selector as given, \"by\": \"label\", \"name\" or \"css\", \"value\" "
             "(typed), \"shown\" (what the field shows after); for a password, \"secret\", \"length\", \"shownLength\""},
    {"select", "\"label\", \"value\""},
    {"type", "\"typed\""},
    {"press", "\"pressed\""},
    {"hover", "\"target\", \"by\" (as click)"},
    {"drag", "\"from\", \"to\""},
    {"upload", "\"uploaded\" (as given), \"path\" (absolute)"},
    {"wait", "\"found\" or \"gone\": the text (else the selector) waited for, \"by\": \"text\" or \"css\" (and "
             "\"css\" when it narrowed the text); with --url, \"url\""},
    {"pages", "\"pages\": [{\"index\", \"url\", \"id\", \"inUse\"}]"},
    {"page", "\"index\", \"url\""},
    {"newpage", "\"url\""},
    {"closepage", "\"closed\": the tab's title"},
    {"js", "\"value\": the value as JSON (null for none)"},
    {"console", "\"messages\": [{\"level\", \"text\", ...}]"},
    {"network", "\"network\": the requests as recorded"},
    {"dialog", "\"dialogs\": what the page asked; with accept or dismiss, \"answer\" (and \"text\")"},
    {"test", "\"tests\", \"passed\", \"failed\", \"flaky\", \"seconds\", \"results\": [{\"file\", "
             "\"name\", \"passed\", \"seconds\", \"line\", \"error\", \"pageErrors\", ...}] (the report goes "
             "to standard error); with --list, \"tests\": [{\"file\", \"name\"}]"},
    {"texts", "\"total\", \"texts\""},
    {"freeport", "\"port\""},
};

// The aliases of command words, as the command table has them.
constexpr std::pair<sv, sv> aliases[] = {
    {"nav", "navigate"}, {"snap", "snapshot"}, {"ss", "screenshot"}, {"style", "styles"},
    {"rclick", "rightclick"}, {"net", "network"},
};

// text in lines of at most width columns, each indented (a longer word
// stands alone), each ending in a newline.
std::string wrapped(sv text, size_t indent, size_t width) {
  std::string out, line;
  for (size_t i = 0; i <= text.size();) {
    size_t end = std::min(text.find(' ', i), text.size());
    sv word = text.substr(i, end - i);
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    i = end + 1;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}


}  // namespace

std::span<const commandHelp> helpTable() { return table; }

const commandHelp* findHelp(std::string_view word) {
  for (const auto& [alias, command] : aliases)
    if (word == alias) word = command;
  for (const auto& h : table)
    if (h.word == word) return &h;
  return nullptr;
}

bool takesValue(const commandHelp& h, std::string_view word) {
  for (const auto& o : h.options)
    if (o.word == word) return !o.value.empty();
  return false;
}

std::string helpText(const commandHelp& h) {
  std::string out = fmt::format("usage: vorn {}\n\n{}\n", h.synopsis, h.about);
  // A name, then what it does from column 22, wrapped at column 78.
  // A name, then what it does from column 22 (on a line of its own after a
  // longer name), wrapped at column 78.
  auto row = [](sv name, sv about) {
    constexpr size_t column = 22;
    std::string left = "  " + std::string(name);
    std::string body = wrapped(about, column, 78);
    return left.size() < column ? left + body.substr(left.size()) : left + "\n" + body;
  };
  if (!h.arguments.empty()) {
    out += "\nArguments:\n";
    for (const auto& a : h.arguments) out += row(a.name, a.about);
  }
  if (!h.options.empty() || h.freeText) {
    out += "\nOptions:\n";
    for (const auto& o : h.options)
      out += row(o.value.empty() ? std::string(o.word) : fmt::format("{} {}", o.word, o.value), o.about);
    out += row("--", "ends the options: the words after it are text, even --help");
  }
  out += "\nExamples:\n";
  for (sv e : h.examples) out += fmt::format("  {}\n", e);
  for (const auto& [word, fields] : jsonFields)
    if (word == h.word)
      out += "\nWith --json (a failure: {\"ok\": false, \"error\", \"kind\"}):\n" +
             wrapped(fmt::format("{{\"ok\": true, {}}}", fields), 2, 78);
  out += "\nGlobal options (before or after the command): --port PORT, --cdp URL, --headless, --json.\n";
  return out;
}

Result<Words> checkOptions(const commandHelp& h, const Words& words, bool& help) {
  return checkWords(h.word, h.synopsis, h.options, words, help);
}

namespace {

// Text as roff reads it: backslashes and dashes escaped, and a line that
// would start with a dot or quote made plain.
std::string roff(sv text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace

std::string manPage(std::string_view usage) {
  std::string out = fmt::format(".TH VORN 1 \"\" \"vorn {}\" \"User Commands\"\n", VORN_VERSION);
  out += ".SH NAME\nvorn \\- operate a Chrome or Chromium browser from the command line\n";
  out += ".SH SYNOPSIS\n.B vorn\n[\\-\\-port PORT] [\\-\\-headless] [\\-\\-json] [\\-w N] COMMAND [ARGS...]\n";
  out += ".SH DESCRIPTION\n"
         "One invocation performs one action on the browser's tab in use and exits. "
         "The same commands form a test language: files of steps that\n.B vorn test\nruns.\n"
         "The options may also follow the command word; \n.B \\-\\-\nends the options.\n";
  out += ".SH OPTIONS\n"
         ".TP\n\\fB\\-\\-port\\fR PORT\nThe browser's DevTools port, 1 to 65535 (default 9222, or VORN_PORT).\n"
         ".TP\n\\fB\\-\\-cdp\\fR URL\nDrive the browser at that DevTools address (ws://, wss://, http:// or "
         "https://) instead of one on a local port.\n"
         ".TP\n\\fB\\-\\-headless\\fR\nStart browsers without a window.\n"
         ".TP\n\\fB\\-\\-json\\fR\nPrint the result as one JSON object: {\"ok\": true, ...} or {\"ok\": false, "
         "\"error\": ..., \"kind\": ...}.\n"
         ".TP\n\\fB\\-w\\fR N, \\fB\\-\\-workers\\fR N\nHow many tests run at the same time.\n"
         ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nThe usage; after a command, the command's help.\n"
         ".TP\n\\fB\\-V\\fR, \\fB\\-\\-version\\fR\nThe version.\n";
  auto section = [&](const commandHelp& h) {
    out += fmt::format(".SS {}\n.B vorn {}\n.PP\n{}\n", roff(h.word), roff(h.synopsis), roff(h.about));
    for (const auto& a : h.arguments) out += fmt::format(".TP\n\\fI{}\\fR\n{}\n", roff(a.name), roff(a.about));
    for (const auto& o : h.options)
      out += fmt::format(".TP\n\\fB{}\\fR{}{}\n{}\n", roff(o.word), o.value.empty() ? "" : " ", roff(o.value),
                         roff(o.about));
    out += ".PP\nExamples:\n.nf\n";
    for (sv e : h.examples) out += roff(e) + "\n";
    out += ".fi\n";
  };
  out += ".SH COMMANDS\n";
  for (const auto& h : table)
    if (!h.stepOnly) section(h);
  out += ".SH TEST STEPS\nBesides the commands that the usage lists as steps:\n";
  for (const auto& h : table)
    if (h.stepOnly) section(h);
  // The test language, as the usage has it.
  if (auto at = usage.find("Test files"); at != sv::npos) {
    auto end = usage.find("\n\n", at);
    out += ".SH TEST FILES\n.nf\n" + roff(usage.substr(at, end == sv::npos ? sv::npos : end - at)) + "\n.fi\n";
  }
  out += ".SH ENVIRONMENT\n"
         ".TP\nVORN_PORT\nThe port when \\fB\\-\\-port\\fR is not given.\n"
         ".TP\nVORN_CDP\nThe browser's DevTools address when \\fB\\-\\-cdp\\fR is not given.\n"
         ".TP\nVORN_GRID\nThe Selenium Grid of vorn test when \\fB\\-\\-grid\\fR is not given; keep a grid's "
         "password here, not on the command line.\n"
         ".TP\nVORN_GRID_CAPABILITIES\nA JSON object that each grid session asks for besides vorn's own.\n"
         ".TP\nTMPDIR\nWhere vorn keeps its files: the tab in use of each port, browser profiles, default "
         "screenshots.\n"
         ".TP\nNO_COLOR\nWhen set, vorn test shows no colour on a terminal.\n";
  out += ".SH EXIT STATUS\n0 on success; 1 when the command failed or a test failed; 2 when vorn test could not "
         "run a test on this machine (no browser found, or none that started in time).\n";
  return out;
}
