// The table of every command and test step: one row each, with its
// words, its function, its lines in the usage text, its help, its options
// and the kinds of value they take, and its --json fields. Dispatch, the
// check of words, the test runner, the help and the manual page read only
// this table, so adding a command is one row here and one function in a
// command file.
#include "commands/commands.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <utility>

#include "commands/help.h"
#include "runner/asserts.h"

// The command functions, each in a command file of its area. Each takes the
// options record and the words after the command word, and prints its
// result on standard output only when it succeeds.
Result<void> cmdOpen(cliOptions&, const Words&);
Result<void> cmdClose(cliOptions&, const Words&);
Result<void> cmdMonitor(cliOptions&, const Words&);
Result<void> cmdFreeport(cliOptions&, const Words&);
Result<void> cmdNavigate(cliOptions&, const Words&);
Result<void> cmdReload(cliOptions&, const Words&);
Result<void> cmdBack(cliOptions&, const Words&);
Result<void> cmdForward(cliOptions&, const Words&);
Result<void> cmdResize(cliOptions&, const Words&);
Result<void> cmdURL(cliOptions&, const Words&);
Result<void> cmdHTML(cliOptions&, const Words&);
Result<void> cmdJS(cliOptions&, const Words&);
Result<void> cmdWait(cliOptions&, const Words&);
Result<void> cmdClick(cliOptions&, const Words&);
Result<void> cmdRightClick(cliOptions&, const Words&);
Result<void> cmdDblClick(cliOptions&, const Words&);
Result<void> cmdHover(cliOptions&, const Words&);
Result<void> cmdDrag(cliOptions&, const Words&);
Result<void> cmdUpload(cliOptions&, const Words&);
Result<void> cmdFill(cliOptions&, const Words&);
Result<void> cmdSelect(cliOptions&, const Words&);
Result<void> cmdType(cliOptions&, const Words&);
Result<void> cmdPress(cliOptions&, const Words&);
Result<void> cmdFocus(cliOptions&, const Words&);
Result<void> cmdSnapshot(cliOptions&, const Words&);
Result<void> cmdTexts(cliOptions&, const Words&);
Result<void> cmdScreenshot(cliOptions&, const Words&);
Result<void> cmdStyles(cliOptions&, const Words&);
Result<void> cmdConsole(cliOptions&, const Words&);
Result<void> cmdNetwork(cliOptions&, const Words&);
Result<void> cmdDialog(cliOptions&, const Words&);
Result<void> cmdPages(cliOptions&, const Words&);
Result<void> cmdDownloads(cliOptions&, const Words&);
Result<void> cmdEmulate(cliOptions&, const Words&);
Result<void> cmdPermissions(cliOptions&, const Words&);
Result<void> cmdHold(cliOptions&, const Words&);
Result<void> cmdRoute(cliOptions&, const Words&);
Result<void> cmdUnroute(cliOptions&, const Words&);
Result<void> cmdRoutes(cliOptions&, const Words&);
Result<void> cmdCookies(cliOptions&, const Words&);
Result<void> cmdStorage(cliOptions&, const Words&);
Result<void> cmdState(cliOptions&, const Words&);
Result<void> cmdPage(cliOptions&, const Words&);
Result<void> cmdNewPage(cliOptions&, const Words&);
Result<void> cmdClosePage(cliOptions&, const Words&);
Result<void> cmdTest(cliOptions&, const Words&);

namespace {

using sv = std::string_view;

using sv = std::string_view;

// Options shared by the commands that find one element.
// Every command that looks into the page's documents looks into its frames
// too; --frame narrows it to one.
constexpr sv frameAbout = "look only inside that frame: its iframe's selector, name or title";
constexpr optionHelp frameOptions[] = {{"--frame", "<frame>", frameAbout}};

// Scoping and patience, for every command that finds something.
constexpr sv inAbout = "only inside the row, list item, card or dialog around that text (see the README)";
constexpr sv inCssAbout = "only inside the elements that the CSS selector matches";
constexpr sv findTimeoutAbout = "how long to look for it (such as 10s; default 3s)";
constexpr optionHelp elementOptions[] = {
    {"--css", "<sel>", "the element is one that the CSS selector matches (with text: the one whose text holds it)"},
    {"--id", "<id>", "the element with that id"},
    {"--index", "<n>", "the n-th match (0 for the first), where several match", valueKind::count},
    {"--exact", "", "the whole text, letter case and all (white space collapsed), not a part of it"},
    {"--role", "<role>", "only an element of that role (button, link, ... as snapshot shows it)"},
    {"--in", "<text>", inAbout},
    {"--in-css", "<sel>", inCssAbout},
    {"--timeout", "<d>", findTimeoutAbout, valueKind::duration},
    {"--frame", "<frame>", frameAbout},
};
constexpr argumentHelp elementText[] = {
    {"text", "the element's name, label or visible text (a part of it is enough; words join with spaces)"},
};


constexpr argumentHelp openArgs[] = {{"url", "the page to load in the browser's first tab; none: a blank tab"}};
constexpr optionHelp openOptions[] = {
    {"--browser", "<path>",
     "the browser to start (a path, or a name on PATH; default VORN_BROWSER, else google-chrome or chromium)"},
    {"--downloads", "<dir>", "the folder that downloads go to (default $TMPDIR/vorn-downloads-PORT)"},
};
constexpr sv openExamples[] = {"PORT=$(vorn --headless open http://localhost:3000)", "vorn open",
                               "vorn open --browser /opt/chrome-for-testing/chrome"};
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
    {"--in", "<text>", inAbout},
    {"--in-css", "<sel>", inCssAbout},
    {"--timeout", "<d>", findTimeoutAbout, valueKind::duration},
    {"--frame", "<frame>", frameAbout},
};
constexpr sv fillExamples[] = {"vorn fill Email ada@example.com", "vorn fill --name q \"red shoes\""};
constexpr argumentHelp selectArgs[] = {
    {"label", "the dropdown's label or name"},
    {"val", "the option to choose, by its text (the same in any letter case, else a part of it)"},
};
constexpr optionHelp selectOptions[] = {
    {"--in", "<text>", inAbout},
    {"--in-css", "<sel>", inCssAbout},
    {"--timeout", "<d>", findTimeoutAbout, valueKind::duration},
    {"--frame", "<frame>", frameAbout},
};
constexpr sv selectExamples[] = {"vorn select Country Norway"};
constexpr argumentHelp typeArgs[] = {{"text", "what to type, as one piece of input (words join with spaces)"}};
constexpr optionHelp typeOptions[] = {
    {"--keys", "", "each character as a press of its key (keydown, keypress, keyup), for pages whose key handlers "
                   "must hear it; without it, the text goes in as one piece, as an input method gives it"}};
constexpr sv typeExamples[] = {"vorn type hello world", "vorn type -- --not-an-option", "vorn type --keys -5"};
constexpr argumentHelp pressArgs[] = {
    {"key", "a key by name (Enter, Tab, Escape, ArrowDown, F5, ...) or one character, alone or with modifiers held (Control+a, Shift+Tab)"}};
constexpr sv pressExamples[] = {"vorn press Enter"};
constexpr sv focusExamples[] = {"vorn focus Email", "vorn focus --css \"[role=listbox]\""};
constexpr sv hoverExamples[] = {"vorn hover Account", "vorn hover --css nav .menu"};
constexpr argumentHelp dragArgs[] = {{"from", "the text of the element to drag"},
                                     {"to", "the text of the element to drop it on"}};
constexpr optionHelp dragOptions[] = {
    {"--in", "<text>", inAbout},
    {"--in-css", "<sel>", inCssAbout},
    {"--timeout", "<d>", findTimeoutAbout, valueKind::duration},
    {"--frame", "<frame>", frameAbout},
};
constexpr sv dragExamples[] = {"vorn drag \"Task 1\" Done"};
constexpr argumentHelp uploadArgs[] = {{"sel", "a CSS selector of the file input"},
                                       {"file", "the file to upload, a path on this machine"}};
constexpr optionHelp uploadOptions[] = {
    {"--timeout", "<d>", "how long to look for the file input (such as 30s; default 10s)", valueKind::duration},
    {"--frame", "<frame>", frameAbout},
};
constexpr sv uploadExamples[] = {"vorn upload \"input[type=file]\" ./photo.png"};

constexpr argumentHelp waitArgs[] = {{"text", "the text to wait for (words join with spaces)"}};
constexpr optionHelp waitOptions[] = {
    {"--gone", "", "wait until the text (or the selector's element) is gone instead"},
    {"--css", "<sel>", "wait for an element that the selector matches (with text: one that holds it)"},
    {"--url", "<pattern>", "wait until the address contains the pattern"},
    {"--download", "<name>", "wait until a download of that file name is in the downloads folder"},
    {"--exact", "", "an element's whole text, letter case and all (white space collapsed)"},
    {"--role", "<role>", "an element of that role (button, link, ... as snapshot shows it) named so"},
    {"--in", "<text>", inAbout},
    {"--in-css", "<sel>", inCssAbout},
    {"--timeout", "<d>", "how long to wait (such as 30s; default 10s)", valueKind::duration},
    {"--frame", "<frame>", frameAbout},
};
constexpr sv waitExamples[] = {"vorn wait Welcome", "vorn wait --gone --css .spinner --timeout 30s"};

constexpr sv pagesExamples[] = {"vorn pages"};
constexpr optionHelp emulateOptions[] = {
    {"--device", "<name>", "a device of the table: Pixel 7, Pixel 5, Galaxy S20, iPhone 15, iPhone SE, iPad Mini, "
                           "Laptop, Desktop (its viewport, scale, mobile, touch and user agent)"},
    {"--viewport", "<wxh>", "the page's viewport in CSS pixels (such as 412x915)"},
    {"--scale", "<n>", "device pixels per CSS pixel (devicePixelRatio)", valueKind::factor},
    {"--mobile", "", "a mobile browser: the page's viewport meta tag counts"},
    {"--touch", "", "a touch screen"},
    {"--locale", "<tag>", "the language and formats (navigator.language, Intl), such as fr-FR"},
    {"--timezone", "<zone>", "the time zone, such as Europe/Paris"},
    {"--geolocation", "<lat,long>", "where the browser says it is (LATITUDE,LONGITUDE[,ACCURACY]); grants the "
                                    "permission to ask"},
    {"--color-scheme", "<scheme>", "dark or light (prefers-color-scheme)"},
    {"--reduced-motion", "", "prefers-reduced-motion: reduce"},
    {"--user-agent", "<text>", "the user agent the pages see"},
    {"--reset", "", "take back everything emulated before (then the options given)"},
};
constexpr sv emulateExamples[] = {"vorn emulate --device \"Pixel 7\"",
                                  "vorn emulate --locale fr-FR --timezone Europe/Paris",
                                  "vorn emulate --color-scheme dark", "vorn emulate --reset"};
constexpr argumentHelp routeArgs[] = {{"pattern", "the addresses it answers: ** any characters, * any but /, "
                                                   "? one (such as **/api/users*)"}};
constexpr optionHelp routeOptions[] = {
    {"--status", "<n>", "the answer's HTTP status (default 200)", valueKind::count},
    {"--body", "<text>", "the answer's body (text/plain unless a header says otherwise)"},
    {"--json", "<text>", "the answer's body, as application/json"},
    {"--file", "<file>", "the answer's body from a file (typed by its name)"},
    {"--header", "<h>", "a header of the answer, \"Name: value\" (repeatable)"},
    {"--delay", "<d>", "answer after that long (such as 2s)", valueKind::duration},
    {"--times", "<n>", "answer that many requests, then let the next ones through", valueKind::count},
    {"--abort", "", "fail the request instead (a reason may follow: Failed, TimedOut, ConnectionRefused, "
                    "BlockedByClient...)"},
};
constexpr sv routeExamples[] = {"vorn route \"**/api/users*\" --json '[{\"name\":\"Ada\"}]'",
                                "vorn route \"**/api/orders\" --status 500 --times 1",
                                "vorn route \"**/analytics/**\" --abort BlockedByClient"};
constexpr argumentHelp unrouteArgs[] = {{"pattern", "the route's pattern as route was given it; none: every route"}};
constexpr sv unrouteExamples[] = {"vorn unroute \"**/api/users*\"", "vorn unroute"};
constexpr sv routesExamples[] = {"vorn routes"};
constexpr optionHelp networkOptions[] = {
    {"--offline", "", "the tab has no connection"},
    {"--online", "", "the tab has its connection again"},
    {"--throttle", "<speed>", "slow-3g, fast-3g (the browser's presets) or off"},
};
constexpr sv permissionsExamples[] = {"vorn permissions grant geolocation notifications", "vorn permissions reset"};
constexpr argumentHelp useArgs[] = {{"file", "a file that vorn state save wrote (or Playwright's storageState)"}};
constexpr sv useExamples[] = {"use state signed-in.json"};
constexpr optionHelp cookiesOptions[] = {
    {"--values", "", "show the cookies' values too (they often sign a browser in)"},
    {"--domain", "<domain>", "cookies set: the site it is for (default: the tab's)"},
    {"--path", "<path>", "cookies set: the path it is for (default /)"},
    {"--secure", "", "cookies set: sent over https only"},
    {"--http-only", "", "cookies set: hidden from the page's scripts"},
    {"--same-site", "<s>", "cookies set: Strict, Lax or None"},
    {"--expires", "<t>", "cookies set: seconds since 1970, or a time from now (2h); default: the session"},
};
constexpr sv cookiesExamples[] = {"vorn cookies", "vorn cookies set theme dark", "vorn cookies clear"};
constexpr optionHelp storageOptions[] = {
    {"--session", "", "the session storage instead of the local storage"},
    {"--values", "", "list the values too"},
};
constexpr sv storageExamples[] = {"vorn storage", "vorn storage set token abc123", "vorn storage get token",
                                  "vorn storage clear"};
constexpr sv stateExamples[] = {"vorn state save signed-in.json", "vorn state load signed-in.json"};
constexpr sv downloadsExamples[] = {"vorn downloads", "vorn click Export && vorn wait --download report.csv"};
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
    {"--retries", "<n>", "run a failed test again, up to n more times (0 to 100)", valueKind::count},
    {"--test-timeout", "<d>", "fail a test that runs longer than d (such as 2m)", valueKind::duration},
    {"--browser-timeout", "<d>", "how long a browser may take to start (default 30s)", valueKind::duration},
    {"--browser-per-test", "", "a whole browser for each test instead of a context in the worker's"},
    {"--grid", "<url>", "each test's browser a session of its own on the Selenium Grid at url (or VORN_GRID)"},
    {"--junit", "<file>", "write a JUnit XML report there"},
    {"--report", "<dir>", "write an HTML report to dir/index.html"},
    {"--artifacts", "<dir>", "save a screenshot of each failure there (and the tests' downloads in dir/downloads)"},
    {"--state", "<file>", "start each test's browser with the cookies and storage that vorn state save wrote"},
    {"--device", "<name>", "each test's tab emulates that device from its open on (see vorn help emulate)"},
    {"--viewport", "<wxh>", "each test's tab's viewport (as emulate)"},
    {"--scale", "<n>", "its device pixels per CSS pixel (as emulate)", valueKind::factor},
    {"--mobile", "", "a mobile browser (as emulate)"},
    {"--touch", "", "a touch screen (as emulate)"},
    {"--locale", "<tag>", "its language and formats (as emulate)"},
    {"--timezone", "<zone>", "its time zone (as emulate)"},
    {"--geolocation", "<lat,long>", "where it is (as emulate)"},
    {"--color-scheme", "<scheme>", "dark or light (as emulate)"},
    {"--reduced-motion", "", "prefers-reduced-motion: reduce (as emulate)"},
    {"--user-agent", "<text>", "the user agent its pages see (as emulate)"},
    {"--shard", "<i/n>", "run only the i-th of n parts of the test files"},
    {"--base-url", "<url>", "what open, navigate and newpage read a path (/login) against (or VORN_BASE_URL)"},
};
constexpr sv testExamples[] = {"vorn test tests/ -w 2 --headless",
                               "vorn test tests/ --grep checkout --retries 2 --junit report.xml --report report/",
                               "vorn test tests/ -w 4 --headless --grid http://grid-host:4444"};

constexpr argumentHelp textsArgs[] = {{"sel", "the CSS selector (the same as --css)"}};
constexpr optionHelp textsOptions[] = {
    {"--css", "<sel>", "the elements that the selector matches"},
    {"--limit", "<n>", "at most n texts (default 20)", valueKind::count},
    {"--in", "<text>", inAbout},
    {"--in-css", "<sel>", inCssAbout},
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
    {"focused", "the element (by its text, or --css) has the focus"},
    {"checked", "it is checked (a checkbox or radio, or aria-checked); unchecked: it is not"},
    {"enabled", "it can be used; disabled: it is disabled, natively or by aria-disabled on it or around it"},
    {"visible", "it is rendered with a size; hidden: it is not, or nothing matches at all"},
    {"expanded", "its aria-expanded (or a details element's open) is true; collapsed: false"},
    {"selected", "its aria-selected (or an option's selected) is true"},
    {"value", "the field with that label (or --css) holds exactly the value"},
    {"count", "that many elements match --css (holding the text, if given), or have the --role (named with the "
              "text, if given), or that many of the innermost elements a person sees hold the text"},
    {"attribute", "the element's attribute name has exactly that value"},
    {"class", "the element has that class"},
};
constexpr sv assertExamples[] = {"assert text \"Welcome back\" --timeout 30s",
                                 "assert url /cart",
                                 "assert text -- --not-an-option",
                                 "assert clean",
                                 "assert checked \"Remember me\"",
                                 "assert value Email ada@example.com",
                                 "assert count 3 --css \".todo-list li\"",
                                 "assert attribute aria-pressed true Bold",
                                 "assert class completed --css \"li\" --index 0"};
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
constexpr argumentHelp includeArgs[] = {
    {"file", "a file of steps; a relative path is the including file's folder's"}};
constexpr sv includeExamples[] = {"include _shared/signin.vorn", "include ../steps/add-to-cart.steps"};
constexpr argumentHelp pauseArgs[] = {{"d", "how long, such as 500ms or 2s"}};
constexpr sv pauseExamples[] = {"pause 500ms"};


constexpr sv stepsHeading = "Test files (.vorn), one step a line:";

// Rows in the order of the usage text; its sections come in the order in
// which their first rows do.
constexpr commandRow rows[] = {
    {.word = "open",
     .run = cmdOpen,
     .step = testStep::open,
     .section = "Chrome:",
     .usage = {{{"open [url]", "Launch Chrome, print port number"}}},
     .stepUsage = {{{"open [url]", "Start the test's browser (at url)"}}},
     .synopsis = "open [url]",
     .about = "Launches Chrome on a free port from 9222 on (or on --port's) and prints\n"
              "the port; with --headless, without a window. With --port of a browser\n"
              "that runs already, it prints that port and goes to url there. In a test\n"
              "file, open [url] starts the test's browser (at url).",
     .arguments = openArgs,
     .options = openOptions,
     .examples = openExamples,
     .json = "\"port\": 9222"},
    {.word = "close",
     .run = cmdClose,
     .section = "Chrome:",
     .usage = {{{"close", "Kill Chrome instance on this port"}}},
     .synopsis = "close",
     .about = "Ends the browser on this port.",
     .examples = closeExamples,
     .json = "\"port\": 9222, \"closed\": true"},

    {.word = "navigate",
     .alias = "nav",
     .run = cmdNavigate,
     .step = testStep::command,
     .section = "Navigation:",
     .usage = {{{"navigate <url>", "Go to URL", 23}}},
     .synopsis = "navigate <url>",
     .about = "Goes to url in the tab in use, waits for the page to load, and prints\nwhere it landed.",
     .arguments = navigateArgs,
     .examples = navigateExamples,
     .json = "\"url\": where the tab landed"},
    {.word = "reload",
     .run = cmdReload,
     .step = testStep::command,
     .section = "Navigation:",
     .usage = {{{"reload", "Reload current page", 23}}},
     .synopsis = "reload",
     .about = "Reloads the page and waits for it to load.",
     .examples = reloadExamples,
     .json = "\"url\""},
    {.word = "back",
     .run = cmdBack,
     .step = testStep::command,
     .section = "Navigation:",
     .usage = {{{"back", "Go back in history", 23}}},
     .synopsis = "back",
     .about = "Goes back one page in the tab's history.",
     .examples = backExamples,
     .json = "\"url\""},
    {.word = "forward",
     .run = cmdForward,
     .step = testStep::command,
     .section = "Navigation:",
     .usage = {{{"forward", "Go forward in history", 23}}},
     .synopsis = "forward",
     .about = "Goes forward one page in the tab's history.",
     .examples = forwardExamples,
     .json = "\"url\""},
    {.word = "resize",
     .run = cmdResize,
     .step = testStep::command,
     .section = "Navigation:",
     .usage = {{{"resize <w> <h>", "Resize browser window", 23}}},
     .synopsis = "resize <w> <h>",
     .about = "Gives the page a viewport of that size (the window grows around it).",
     .arguments = resizeArgs,
     .examples = resizeExamples,
     .json = "\"viewport\": {\"width\", \"height\"} (what the page got), \"width\", \"height\" (the window), "
             "\"askedWidth\", \"askedHeight\""},

    {.word = "snapshot",
     .alias = "snap",
     .run = cmdSnapshot,
     .step = testStep::command,
     .section = "Inspection:",
     .usage = {{{"snapshot [--verbose]", "Print accessibility tree"}}},
     .synopsis = "snapshot [--verbose]",
     .about = "Prints the page's controls and headings from the accessibility tree, one\n"
              "node per line: id, role, quoted name and value.",
     .options = snapshotOptions,
     .examples = snapshotExamples,
     .json = "\"snapshot\": the text that snapshot prints"},
    {.word = "screenshot",
     .alias = "ss",
     .run = cmdScreenshot,
     .step = testStep::command,
     .section = "Inspection:",
     .usage = {{{"screenshot [path] [--full] [--png] [--quality N]\n"
                 "             [--css sel | --clip x,y,w,h] [--scale N]",
                 "Screenshot (default: $TMPDIR/vorn.jpg). --css or --clip\n"
                 "captures one region, --scale re-renders it bigger:\n"
                 "the way to read small text on a dense screen."}}},
     .synopsis = "screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]",
     .about = "Writes a picture of the tab and prints its path.",
     .arguments = screenshotArgs,
     .options = screenshotOptions,
     .examples = screenshotExamples,
     .json = "\"path\""},
    {.word = "styles",
     .alias = "style",
     .run = cmdStyles,
     .section = "Inspection:",
     .usage = {{{"styles [--css sel] [--id id] [--index N] [text]",
                 "Computed box, colors and font of one element, and\n"
                 "whether it is hidden, off screen or its text is cut off"}}},
     .synopsis = "styles [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] "
                 "[--in-css <sel>] [--timeout <d>] [text]",
     .about = "Prints one element's computed box, colours and font, and whether it is\n"
              "hidden, off screen or its text is cut off.",
     .arguments = elementText,
     .options = elementOptions,
     .examples = stylesExamples,
     .json = "\"styles\": {\"tag\", \"box\", \"display\", \"color\", \"font\", ...}",
     .freeText = true},
    {.word = "url",
     .run = cmdURL,
     .section = "Inspection:",
     .usage = {{{"url", "Print current URL"}}},
     .synopsis = "url",
     .about = "Prints the address of the tab in use.",
     .examples = urlExamples,
     .json = "\"url\""},
    {.word = "html",
     .run = cmdHTML,
     .section = "Inspection:",
     .usage = {{{"html", "Print page HTML"}}},
     .synopsis = "html",
     .about = "Prints the page's HTML as it is now (with --frame, that frame's).",
     .options = frameOptions,
     .examples = htmlExamples,
     .json = "\"html\""},

    {.word = "click",
     .run = cmdClick,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"click [--css sel] [--id id] [--index N] [text]", "Click element"}}},
     .synopsis = "click [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] "
                 "[--in-css <sel>] [--timeout <d>] [text]",
     .about = "Clicks an element as a person would, at its middle; refuses one that a\n"
              "person could not press (hidden, disabled, covered) and says why.",
     .arguments = elementText,
     .options = elementOptions,
     .examples = clickExamples,
     .json = "\"action\": \"clicked\", \"target\": the text, selector or id as given, \"by\": \"text\", \"css\" or "
             "\"id\" (and \"css\", \"index\" when they narrowed it)",
     .freeText = true},
    {.word = "rightclick",
     .alias = "rclick",
     .run = cmdRightClick,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"rightclick [--css sel] [--id id] [--index N] [text]", "Right-click element (context menu)", 24, 1}}},
     .synopsis = "rightclick [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] "
                 "[--in-css <sel>] [--timeout <d>] [text]",
     .about = "Right-clicks an element (its context menu), as click does.",
     .arguments = elementText,
     .options = elementOptions,
     .examples = rightclickExamples,
     .json = "\"action\": \"right-clicked\", \"target\", \"by\" (as click)",
     .freeText = true},
    {.word = "dblclick",
     .run = cmdDblClick,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"dblclick [--css sel] [--id id] [--index N] [text]", "Double-click element", 24, 1}}},
     .synopsis = "dblclick [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] "
                 "[--in-css <sel>] [--timeout <d>] [text]",
     .about = "Double-clicks an element, as click does.",
     .arguments = elementText,
     .options = elementOptions,
     .examples = dblclickExamples,
     .json = "\"action\": \"double-clicked\", \"target\", \"by\" (as click)",
     .freeText = true},
    {.word = "fill",
     .run = cmdFill,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"fill <label> <value>", "Fill input field by label"}}},
     .synopsis = "fill [--name <name> | --css <sel>] [--in <text>] [--in-css <sel>] [--timeout <d>] <label> <value>",
     .about = "Empties a field and types the value into it, then reads it back.",
     .arguments = fillArgs,
     .options = fillOptions,
     .examples = fillExamples,
     .json = "\"target\": the label, name or selector as given, \"by\": \"label\", \"name\" or \"css\", \"value\" "
             "(typed), \"shown\" (what the field shows after); for a password, \"secret\", \"length\", "
             "\"shownLength\"",
     .freeText = true},
    {.word = "select",
     .run = cmdSelect,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"select <label> <val>", "Select dropdown option"}}},
     .synopsis = "select [--in <text>] [--in-css <sel>] [--timeout <d>] <label> <val>",
     .about = "Chooses an option of a dropdown, native or built of elements.",
     .arguments = selectArgs,
     .options = selectOptions,
     .examples = selectExamples,
     .json = "\"label\", \"value\""},
    {.word = "type",
     .run = cmdType,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"type <text>", "Type raw text into focused element"}}},
     .synopsis = "type [--keys] <text>",
     .about = "Types text into the element that has the focus.",
     .arguments = typeArgs,
     .options = typeOptions,
     .examples = typeExamples,
     .json = "\"typed\"",
     .freeText = true},
    {.word = "press",
     .run = cmdPress,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"press <key>", "Press key (Enter, Tab, Escape, etc.)"}}},
     .synopsis = "press <key>",
     .about = "Presses a key (and lets it go) in the page.",
     .arguments = pressArgs,
     .examples = pressExamples,
     .json = "\"pressed\""},
    {.word = "focus",
     .run = cmdFocus,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"focus [--css sel] [--id id] [--index N] [text]", "Give element the keyboard focus", 24, 1}}},
     .synopsis = "focus [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] "
                 "[--in-css <sel>] [--timeout <d>] [text]",
     .about = "Gives an element the keyboard focus (or the nearest element around it that\n"
              "can take it), so that the keys pressed next go there.",
     .arguments = elementText,
     .options = elementOptions,
     .examples = focusExamples,
     .json = "\"target\", \"by\" (as click)",
     .freeText = true},
    {.word = "hover",
     .run = cmdHover,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"hover [--css sel] [--id id] [--index N] [text]", "Hover over element", 24, 1}}},
     .synopsis = "hover [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] "
                 "[--in-css <sel>] [--timeout <d>] [text]",
     .about = "Moves the pointer over an element (its tooltip or menu shows).",
     .arguments = elementText,
     .options = elementOptions,
     .examples = hoverExamples,
     .json = "\"target\", \"by\" (as click)",
     .freeText = true},
    {.word = "drag",
     .run = cmdDrag,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"drag <from> <to>", "Drag element to another"}}},
     .synopsis = "drag [--in <text>] [--in-css <sel>] [--timeout <d>] <from> <to>",
     .about = "Drags one element onto another with the mouse.",
     .arguments = dragArgs,
     .options = dragOptions,
     .examples = dragExamples,
     .json = "\"from\", \"to\""},
    {.word = "upload",
     .run = cmdUpload,
     .step = testStep::command,
     .section = "Interaction:",
     .usage = {{{"upload <sel> <file>", "Upload file to input"}}},
     .synopsis = "upload [--timeout <d>] <sel> <file>",
     .about = "Gives a file input a file to upload.",
     .arguments = uploadArgs,
     .options = uploadOptions,
     .examples = uploadExamples,
     .json = "\"uploaded\" (as given), \"path\" (absolute)"},

    {.word = "wait",
     .run = cmdWait,
     .step = testStep::command,
     .section = "Waits:",
     .usage = {{{"wait <text>", "Wait for text to appear (--timeout D, default 10s)"},
                {"wait --css <sel> [text]", "Wait for an element (holding text) to appear"},
                {"wait --gone <text>", "Wait for text (or --css element) to disappear"},
                {"wait --url <pattern>", "Wait for URL to match"}}},
     .synopsis = "wait [--gone] [--css <sel>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] "
                 "[--timeout <d>] [text] | wait --url <pattern> | wait --download <name>",
     .about = "Waits until a text (or an element) is on the page, or gone, or until the\n"
              "address matches.",
     .arguments = waitArgs,
     .options = waitOptions,
     .examples = waitExamples,
     .json = "\"found\" or \"gone\": the text (else the selector) waited for, \"by\": \"text\" or \"css\" (and "
             "\"css\" when it narrowed the text); with --url, \"url\"",
     .freeText = true},

    {.word = "pages",
     .run = cmdPages,
     .section = "Tabs:",
     .usage = {{{"pages", "List open tabs (* marks the one in use)"}}},
     .synopsis = "pages",
     .about = "Lists the open tabs; * marks the one that commands act on.",
     .examples = pagesExamples,
     .json = "\"pages\": [{\"index\", \"url\", \"id\", \"inUse\"}]"},
    {.word = "page",
     .run = cmdPage,
     .section = "Tabs:",
     .usage = {{{"page <index>", "Switch to that tab, and stay there"}}},
     .synopsis = "page <index>",
     .about = "Makes that tab the one that commands act on, and stays there.",
     .arguments = pageArgs,
     .examples = pageExamples,
     .json = "\"index\", \"url\""},
    {.word = "newpage",
     .run = cmdNewPage,
     .section = "Tabs:",
     .usage = {{{"newpage [url]", "Open new tab"}}},
     .synopsis = "newpage [url]",
     .about = "Opens a new tab (at url) and makes it the one in use.",
     .arguments = newpageArgs,
     .examples = newpageExamples,
     .json = "\"url\""},
    {.word = "closepage",
     .run = cmdClosePage,
     .section = "Tabs:",
     .usage = {{{"closepage", "Close current tab"}}},
     .synopsis = "closepage",
     .about = "Closes the tab in use.",
     .examples = closepageExamples,
     .json = "\"closed\": the tab's title"},

    {.word = "downloads",
     .run = cmdDownloads,
     .step = testStep::command,
     .section = "Tabs:",
     .usage = {{{"downloads", "List the files the browser downloaded"}}},
     .synopsis = "downloads",
     .about = "Lists the files in the folder that the browser saves downloads into (its\n"
              "name, size and path), never the home folder: $TMPDIR/vorn-downloads-PORT,\n"
              "or the folder open --downloads named; in a test, the run's own folder.",
     .examples = downloadsExamples,
     .json = "\"folder\", \"downloads\": [{\"name\", \"size\", \"path\", \"complete\"}]"},
    {.word = "emulate",
     .run = cmdEmulate,
     .step = testStep::command,
     .section = "State:",
     .usage = {{{"emulate [--device NAME] ...", "Device, place and time (vorn help emulate)"}}},
     .synopsis = "emulate [--device <name>] [--viewport <wxh>] [--scale <n>] [--mobile] [--touch] "
                 "[--locale <tag>] [--timezone <zone>] [--geolocation <lat,long>] [--color-scheme <scheme>] "
                 "[--reduced-motion] [--user-agent <text>] [--reset]",
     .about = "Shows the tab's pages another device, place and time, from now on and\n"
              "across later commands, until emulate --reset or the tab closes. Each call\n"
              "adds to what was set; without options it prints what is in effect.",
     .options = emulateOptions,
     .examples = emulateExamples,
     .json = "\"emulation\": {\"width\", \"height\", \"scale\", \"mobile\", \"touch\", \"locale\", \"timezone\", "
             "\"latitude\", \"longitude\", \"accuracy\", \"colorScheme\", \"reducedMotion\", \"userAgent\", "
             "\"device\"} (what is set)"},
    {.word = "permissions",
     .run = cmdPermissions,
     .step = testStep::command,
     .section = "State:",
     .usage = {{{"permissions [grant <name>... | reset]", "What the tab's pages may do without asking", 24, 0}}},
     .synopsis = "permissions [grant <name>... | reset]",
     .about = "Grants the tab's pages permissions without a prompt (geolocation,\n"
              "notifications, clipboard-read, clipboard-write, camera, microphone, midi,\n"
              "background-sync, persistent-storage, idle-detection, local-fonts), held\n"
              "across later commands; reset takes them back.",
     .examples = permissionsExamples,
     .json = "\"granted\": the names"},
    {.word = "route",
     .run = cmdRoute,
     .step = testStep::command,
     .section = "Network:",
     .usage = {{{"route <pattern> ...", "Answer the tab's requests to it (vorn help route)"}}},
     .synopsis = "route <pattern> [--status <n>] [--body <text> | --json <text> | --file <file>] "
                 "[--header <h>]... [--delay <d>] [--times <n>] | route <pattern> --abort [reason]",
     .about = "Answers the tab's requests whose address matches the pattern with fixed\n"
              "data, a status, a delay or a failure, instead of their server; across\n"
              "navigations and later commands, until unroute or the tab closes. The\n"
              "newest route that matches answers; one for the same pattern replaces the\n"
              "one before.",
     .arguments = routeArgs,
     .options = routeOptions,
     .examples = routeExamples,
     .json = "\"pattern\""},
    {.word = "unroute",
     .run = cmdUnroute,
     .step = testStep::command,
     .section = "Network:",
     .usage = {{{"unroute [pattern]", "Let those requests (all) reach their servers again"}}},
     .synopsis = "unroute [pattern]",
     .about = "Removes the route of that pattern, or every route.",
     .arguments = unrouteArgs,
     .examples = unrouteExamples,
     .json = "\"removed\""},
    {.word = "routes",
     .run = cmdRoutes,
     .step = testStep::command,
     .section = "Network:",
     .usage = {{{"routes", "List the routes and how many requests each answered"}}},
     .synopsis = "routes",
     .about = "Lists the tab's routes, newest last, with how many requests each has\nanswered.",
     .examples = routesExamples,
     .json = "\"routes\": [{\"pattern\", \"status\", \"answered\", \"abort\"}]"},
    {.word = "cookies",
     .run = cmdCookies,
     .step = testStep::command,
     .section = "State:",
     .usage = {{{"cookies [--values]", "List the cookies (name, domain, path, expiry, flags)"},
                {"cookies set <name> <value>", "Set a cookie for the tab's site (vorn help cookies)"},
                {"cookies clear", "Remove every cookie"}}},
     .synopsis = "cookies [--values] | cookies set <name> <value> [--domain <d>] [--path <p>] [--secure] "
                 "[--http-only] [--same-site <s>] [--expires <t>] | cookies clear",
     .about = "Lists, sets or removes the cookies of the tab's browser context: those of\n"
              "every site it has been to. Values are shown with --values only.",
     .options = cookiesOptions,
     .examples = cookiesExamples,
     .json = "\"cookies\": [{\"name\", \"domain\", \"path\", \"expires\", \"httpOnly\", \"secure\", "
             "\"sameSite\"}] (and \"value\" with --values); set: \"name\", \"domain\"; clear: \"cleared\""},
    {.word = "storage",
     .run = cmdStorage,
     .step = testStep::command,
     .section = "State:",
     .usage = {{{"storage [get|set|clear]", "The tab's site's local storage (vorn help storage)"}}},
     .synopsis = "storage [--session] [--values] | storage [--session] get <key> | storage [--session] set <key> "
                 "<value> | storage [--session] clear",
     .about = "Lists the keys of the local storage of the tab's site (values with\n"
              "--values), or gets, sets or clears it; --session: its session storage.",
     .options = storageOptions,
     .examples = storageExamples,
     .json = "\"origin\", \"items\": [{\"name\"}] (and \"value\" with --values); get: \"key\", \"value\"; set: "
             "\"key\"; clear: \"cleared\""},
    {.word = "state",
     .run = cmdState,
     .step = testStep::command,
     .section = "State:",
     .usage = {{{"state save|load <file>", "Save or load cookies and storage (signed in)"}}},
     .synopsis = "state save <file> | state load <file>",
     .about = "save writes the cookies of the tab's browser context and the local storage\n"
              "of the tab's site into a JSON file (the shape of Playwright's storageState,\n"
              "readable by you only); load puts a file's cookies and local storage into\n"
              "the browser, for the pages loaded next.",
     .examples = stateExamples,
     .json = "\"cookies\", \"origins\" (how many), \"path\""},
    {.word = "js",
     .run = cmdJS,
     .step = testStep::command,
     .section = "JavaScript:",
     .usage = {{{"js <code>", "Evaluate JavaScript"}}},
     .synopsis = "js [--timeout D] <code>",
     .about = "Runs JavaScript in the page (a promise is awaited) and prints its value:\n"
              "a string as it is, anything else as JSON.",
     .arguments = jsArgs,
     .options = jsOptions,
     .examples = jsExamples,
     .json = "\"value\": the value as JSON (null for none)",
     .freeText = true},

    {.word = "console",
     .run = cmdConsole,
     .section = "Debug:",
     .usage = {{{"console", "Show console messages"}}},
     .synopsis = "console",
     .about = "Prints what the page wrote to its console, its uncaught errors and the browser's reports of failed "
              "loads and requests, as the browser kept them for the tab's current documents.",
     .examples = consoleExamples,
     .json = "\"messages\": [{\"level\", \"text\", ...}]"},
    {.word = "network",
     .alias = "net",
     .run = cmdNetwork,
     .section = "Debug:",
     .usage = {{{"network", "Show network requests"}}},
     .synopsis = "network [--offline | --online] [--throttle <speed>]",
     .about = "Prints the page's requests and their answers. --offline, --online and\n"
              "--throttle slow-3g|fast-3g|off set the tab's connection instead, held\n"
              "across later commands as emulate's settings are (emulate --reset ends it).",
     .options = networkOptions,
     .examples = networkExamples,
     .json = "\"network\": the requests as recorded"},

    {.word = "dialog",
     .run = cmdDialog,
     .step = testStep::command,
     .section = "Dialogs:",
     .usage = {{{"dialog", "Show what the page asked (alert / confirm / prompt)"},
                {"dialog accept [text]", "Answer yes from now on (optional input for prompts)"},
                {"dialog dismiss", "Answer no from now on (the default)"}}},
     .synopsis = "dialog [accept [text] | dismiss]",
     .about = "Prints what the page asked in alerts, confirms and prompts; with accept or\n"
              "dismiss, sets how they are answered from now on, in this tab.",
     .arguments = dialogArgs,
     .examples = dialogExamples,
     .json = "\"dialogs\": what the page asked; with accept or dismiss, \"answer\" (and \"text\")",
     .freeText = true},

    {.word = "test",
     .run = cmdTest,
     .section = "Testing:",
     .usage = {{{"test <path> [-w N]", "Run .vorn test files (recursive)", 22}}},
     .synopsis = "test <path>... [-w <n>] [--headless] [options]",
     .about = "Runs .vorn test files, each against a browser of its own, and reports\n"
              "PASS or FAIL for each. The steps of a test file:\n"
              "  open [url], and the commands that the usage lists under Test files\n"
              "  exec [--as NAME] <shell command>     its output into ${NAME} (${result})\n"
              "  start [--timeout D] :PORT <command>  a server for the run, once per port\n"
              "  freeport [NAME]                      a free port into ${NAME}\n"
              "  pause <d>                            wait that long\n"
              "  include <file>                       another file's steps in place\n"
              "  assert url|title|text|gone|js <value> [--timeout D], assert clean\n"
              "With --grid, VORN_GRID_CAPABILITIES (a JSON object) adds to what each\n"
              "session asks of the grid; a grid's user and password go in its address\n"
              "(http://USER:PASSWORD@host:4444), and no output shows them: keep such an\n"
              "address in VORN_GRID, which --grid stands for when it is not given.\n"
              "A setup.vorn beside the test files runs before each test of its folder,\n"
              "and a teardown.vorn after each (also after a failure); relative paths\n"
              "in a step (open ./page.html, upload, screenshot, include, the working\n"
              "folder of exec and start) are its file's folder's.",
     .arguments = testArgs,
     .options = testOptions,
     .examples = testExamples,
     .json = "\"total\" (how many ran), \"passed\", \"failed\", \"flaky\", \"seconds\", \"results\": [{\"file\", \"name\", "
             "\"passed\", \"seconds\", \"line\", \"error\", \"pageErrors\", ...}] (the report goes to standard "
             "error); with --list, \"tests\": [{\"file\", \"name\"}]"},

    {.word = "texts",
     .run = cmdTexts,
     .section = "Utilities:",
     .usage = {{{"texts --css <sel>", "List texts of matching elements"}}},
     .synopsis = "texts --css <sel> [--limit <n>] [--in <text>] [--in-css <sel>]",
     .about = "Lists the texts of the elements that a selector matches.",
     .arguments = textsArgs,
     .options = textsOptions,
     .examples = textsExamples,
     .json = "\"total\", \"texts\""},
    {.word = "freeport",
     .run = cmdFreeport,
     .step = testStep::freeport,
     .section = "Utilities:",
     .usage = {{{"freeport", "Print a free TCP port number"}}},
     .stepUsage = {{{"freeport [NAME]", "A free port number into ${NAME}"}}},
     .synopsis = "freeport",
     .about = "Prints a free TCP port number. In a test file, freeport [NAME] keeps one in\n${NAME} (default "
              "${result}).",
     .examples = freeportExamples,
     .json = "\"port\""},

    // The steps of test files only.
    {.word = "exec",
     .step = testStep::exec,
     .stepUsage = {{{"exec [--as NAME] <shell command>", "Run it; its output into ${NAME} (default ${result})", 24, 0}}},
     .synopsis = "exec [--as <name>] <command>",
     .about = "A test step: runs a shell line and keeps its output in a variable; the\n"
              "step fails when the line does.",
     .arguments = execArgs,
     .options = execOptions,
     .examples = execExamples,
     .freeText = true},
    {.word = "start",
     .step = testStep::start,
     .stepUsage = {{{"start [--timeout D] :PORT <command>", "Start a server for the run, wait until it answers", 24, 0}}},
     .synopsis = "start [--timeout <d>] :<port> <command>",
     .about = "A test step: starts a server once for the whole run and waits until it\n"
              "answers on the port.",
     .arguments = startArgs,
     .options = startOptions,
     .examples = startExamples,
     .freeText = true},
    {.word = "pause",
     .step = testStep::pause,
     .stepUsage = {{{"pause <duration>", "Wait that long (500ms, 2s)"}}},
     .synopsis = "pause <d>",
     .about = "A test step: waits that long.",
     .arguments = pauseArgs,
     .examples = pauseExamples},
    {.word = "use",
     .step = testStep::use,
     .stepUsage = {{{"use state <file>", "Start signed in: that saved state's cookies and storage"}}},
     .synopsis = "use state <file>",
     .about = "A test step: the test's browser starts with the cookies and local storage\n"
              "that vorn state save wrote into the file (before open; after it, they are\n"
              "loaded at once, for the pages loaded next). vorn test --state FILE does\n"
              "the same for every test. The path is the test file's folder's. A test\n"
              "file named *.setup.vorn runs before the others: it can sign in once and\n"
              "state save what they use.",
     .arguments = useArgs,
     .examples = useExamples},
    {.word = "include",
     .step = testStep::include,
     .stepUsage = {{{"include <file>", "Its steps here, with the test's variables"}}},
     .synopsis = "include <file>",
     .about = "A test step: the steps of another file run in its place, with the test's\n"
              "variables and browser. The path is the including file's folder's, and\n"
              "so are the relative paths of the included steps. Files are read, and\n"
              "their includes checked (a file that includes itself, on any way round,\n"
              "is refused), before any test runs. A failure there names the included\n"
              "file and its line after the test's include line. Names that begin\n"
              "with \"_\" (and setup.vorn, teardown.vorn) are not tests of their own.",
     .arguments = includeArgs,
     .examples = includeExamples},
    {.word = "assert",
     .step = testStep::assert,
     .stepUsage = {{{"assert url|title|text|gone|js <value> [--timeout D]",
                     "Check the page until it holds (default 10s)", 24, 0},
                    {"assert clean", "Fail if the page reported errors"},
                    {"assert checked|focused|visible|value|count|... <element>",
                     "Check one element until it holds (vorn help assert)", 24, 0}}},
     .synopsis = assertSynopsis,
     .about = "A test step: checks the page again and again until it holds, or fails\n"
              "the test once the time is out.",
     .arguments = assertArgs,
     .options = assertOptions,
     .examples = assertExamples,
     .freeText = true},

    // Started by open to end a windowed browser once its last page is gone.
    {.word = "_monitor", .run = cmdMonitor},
    // Started by emulate and permissions to keep their settings laid on a tab.
    {.word = "_hold", .run = cmdHold},
};

}  // namespace

Result<void> runChecked(const commandRow& c, cliOptions& opts, const Words& words) {
  bool help = false;
  auto checked = checkWords(c, words, help);
  if (!checked) return std::unexpected(checked.error());
  if (help) {
    std::fputs(helpText(c).c_str(), stdout);
    return {};
  }
  // --frame is the command's option, taken here for every command that has
  // it (the command line's, before the command word, or a test step's).
  std::string frame = opts.frame;
  Words words2;
  words2.reserve(checked->size());
  for (size_t i = 0; i < checked->size(); i++) {
    const std::string& w = (*checked)[i];
    if (w == "--") {
      words2.insert(words2.end(), checked->begin() + static_cast<std::ptrdiff_t>(i), checked->end());
      break;
    }
    if (w == "--frame" && i + 1 < checked->size()) frame = (*checked)[++i];
    else words2.push_back(w);
  }
  if (!frame.empty() && !takesValue(c, "--frame"))
    return failUsage(fmt::format("{}: --frame does not apply to it\nusage: vorn {}", c.word, c.synopsis));
  std::string outer = std::exchange(opts.frame, frame);
  auto r = c.run(opts, words2);
  opts.frame = std::move(outer);
  return r;
}

namespace {

// Every row that a user can name has its help: its synopsis, what it does
// and an example; a command is listed in the usage, a step the runner runs
// under the test files' steps; an option that takes a value names it.
constexpr bool complete(const commandRow& r) {
  if (r.word.starts_with('_')) return r.run != nullptr;
  if (r.synopsis.empty() || r.about.empty() || r.examples.empty()) return false;
  if (r.run == nullptr && r.step == testStep::none) return false;
  if (r.run != nullptr && (r.section.empty() || r.usage[0].synopsis.empty())) return false;
  bool runnersOwn = r.step != testStep::none && r.step != testStep::command;
  if (runnersOwn != !r.stepUsage[0].synopsis.empty()) return false;
  for (const auto& o : r.options)
    if (!o.word.starts_with('-') || o.about.empty() || (o.kind != valueKind::text && o.value.empty())) return false;
  return true;
}
static_assert(std::ranges::all_of(rows, complete), "a row lacks its help, its usage or its function");

// Each command's function behind the check of its words, by its row.
template <size_t... I>
constexpr auto checkedRuns(std::index_sequence<I...>) {
  return std::array<CommandRun, sizeof...(I)>{
      [](cliOptions& opts, const Words& words) { return runChecked(rows[I], opts, words); }...};
}
constexpr auto checked = checkedRuns(std::make_index_sequence<std::size(rows)>());

}  // namespace

std::span<const commandRow> commandTable() { return rows; }

const commandRow* findCommand(std::string_view word) {
  for (const auto& r : rows)
    if (r.word == word || (!r.alias.empty() && r.alias == word)) return &r;
  return nullptr;
}

stepOf findStep(std::string_view word) {
  const commandRow* r = findCommand(word);
  if (!r || r->step == testStep::none) return {};
  if (r->step != testStep::command) return {r, nullptr};
  return {r, checked[static_cast<size_t>(r - std::begin(rows))]};
}
