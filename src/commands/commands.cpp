#include "commands/commands.h"

#include <cstdio>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/words.h"
#include "commands/help.h"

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
Result<void> cmdSnapshot(cliOptions&, const Words&);
Result<void> cmdTexts(cliOptions&, const Words&);
Result<void> cmdScreenshot(cliOptions&, const Words&);
Result<void> cmdStyles(cliOptions&, const Words&);
Result<void> cmdConsole(cliOptions&, const Words&);
Result<void> cmdNetwork(cliOptions&, const Words&);
Result<void> cmdDialog(cliOptions&, const Words&);
Result<void> cmdPages(cliOptions&, const Words&);
Result<void> cmdPage(cliOptions&, const Words&);
Result<void> cmdNewPage(cliOptions&, const Words&);
Result<void> cmdClosePage(cliOptions&, const Words&);
Result<void> cmdTest(cliOptions&, const Words&);

namespace {

// Rows in the order of the usage text; its sections come in the order in
// which their first rows do.
constexpr commandSpec commands[] = {
    {"open", "", cmdOpen, "Chrome:", {{{"open [url]", "Launch Chrome, print port number"}}}},
    {"close", "", cmdClose, "Chrome:", {{{"close", "Kill Chrome instance on this port"}}}},

    {"navigate", "nav", cmdNavigate, "Navigation:", {{{"navigate <url>", "Go to URL", 23}}}, true},
    {"reload", "", cmdReload, "Navigation:", {{{"reload", "Reload current page", 23}}}, true},
    {"back", "", cmdBack, "Navigation:", {{{"back", "Go back in history", 23}}}, true},
    {"forward", "", cmdForward, "Navigation:", {{{"forward", "Go forward in history", 23}}}, true},
    {"resize", "", cmdResize, "Navigation:", {{{"resize <w> <h>", "Resize browser window", 23}}}, true},

    {"snapshot", "snap", cmdSnapshot, "Inspection:", {{{"snapshot [--verbose]", "Print accessibility tree"}}}, true},
    {"screenshot", "ss", cmdScreenshot, "Inspection:",
     {{{"screenshot [path] [--full] [--png] [--quality N]\n"
        "             [--css sel | --clip x,y,w,h] [--scale N]",
        "Screenshot (default: $TMPDIR/vorn.jpg). --css or --clip\n"
        "captures one region, --scale re-renders it bigger:\n"
        "the way to read small text on a dense screen."}}},
     true},
    {"styles", "style", cmdStyles, "Inspection:",
     {{{"styles [--css sel] [--id id] [--index N] [text]",
        "Computed box, colors and font of one element, and\n"
        "whether it is hidden, off screen or its text is cut off"}}}},
    {"url", "", cmdURL, "Inspection:", {{{"url", "Print current URL"}}}},
    {"html", "", cmdHTML, "Inspection:", {{{"html", "Print page HTML"}}}},

    {"click", "", cmdClick, "Interaction:",
     {{{"click [--css sel] [--id id] [--index N] [text]", "Click element"}}}, true},
    {"rightclick", "rclick", cmdRightClick, "Interaction:",
     {{{"rightclick [--css sel] [--id id] [--index N] [text]", "Right-click element (context menu)", 24, 1}}},
     true},
    {"dblclick", "", cmdDblClick, "Interaction:",
     {{{"dblclick [--css sel] [--id id] [--index N] [text]", "Double-click element", 24, 1}}}, true},
    {"fill", "", cmdFill, "Interaction:", {{{"fill <label> <value>", "Fill input field by label"}}}, true},
    {"select", "", cmdSelect, "Interaction:", {{{"select <label> <val>", "Select dropdown option"}}}, true},
    {"type", "", cmdType, "Interaction:", {{{"type <text>", "Type raw text into focused element"}}}, true},
    {"press", "", cmdPress, "Interaction:", {{{"press <key>", "Press key (Enter, Tab, Escape, etc.)"}}}, true},
    {"hover", "", cmdHover, "Interaction:",
     {{{"hover [--css sel] [--id id] [--index N] [text]", "Hover over element", 24, 1}}}, true},
    {"drag", "", cmdDrag, "Interaction:", {{{"drag <from> <to>", "Drag element to another"}}}, true},
    {"upload", "", cmdUpload, "Interaction:", {{{"upload <sel> <file>", "Upload file to input"}}}, true},

    {"wait", "", cmdWait, "Waits:",
     {{{"wait <text>", "Wait for text to appear (--timeout D, default 10s)"},
       {"wait --css <sel> [text]", "Wait for an element (holding text) to appear"},
       {"wait --gone <text>", "Wait for text (or --css element) to disappear"},
       {"wait --url <pattern>", "Wait for URL to match"}}},
     true},

    {"pages", "", cmdPages, "Tabs:", {{{"pages", "List open tabs (* marks the one in use)"}}}},
    {"page", "", cmdPage, "Tabs:", {{{"page <index>", "Switch to that tab, and stay there"}}}},
    {"newpage", "", cmdNewPage, "Tabs:", {{{"newpage [url]", "Open new tab"}}}},
    {"closepage", "", cmdClosePage, "Tabs:", {{{"closepage", "Close current tab"}}}},

    {"js", "", cmdJS, "JavaScript:", {{{"js <code>", "Evaluate JavaScript"}}}, true},

    {"console", "", cmdConsole, "Debug:", {{{"console", "Show console messages"}}}},
    {"network", "net", cmdNetwork, "Debug:", {{{"network", "Show network requests"}}}},

    {"dialog", "", cmdDialog, "Dialogs:",
     {{{"dialog", "Show what the page asked (alert / confirm / prompt)"},
       {"dialog accept [text]", "Answer yes from now on (optional input for prompts)"},
       {"dialog dismiss", "Answer no from now on (the default)"}}},
     true},

    {"test", "", cmdTest, "Testing:", {{{"test <path> [-w N]", "Run .vorn test files (recursive)", 22}}}},

    {"texts", "", cmdTexts, "Utilities:", {{{"texts --css <sel>", "List texts of matching elements"}}}},
    {"freeport", "", cmdFreeport, "Utilities:", {{{"freeport", "Print a free TCP port number"}}}},

    // Started by open to end a windowed browser once its last page is gone.
    {"_monitor", "", cmdMonitor, ""},
};

const commandSpec* findSpec(std::string_view word) {
  for (const auto& c : commands)
    if (c.word == word || (!c.alias.empty() && c.alias == word)) return &c;
  return nullptr;
}

// The lines of a text, without their line ends.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string entryText(const usageEntry& e) {
  std::string out = "  " + std::string(e.synopsis);
  if (e.description.find('\n') != std::string_view::npos) {
    out += "\n";
    for (auto line : lines(e.description)) out += std::string(24, ' ') + std::string(line) + "\n";
    return out;
  }
  out += out.size() < e.column ? std::string(e.column - out.size(), ' ') : std::string(e.gap, ' ');
  return out + std::string(e.description) + "\n";
}

}  // namespace

std::span<const commandSpec> commandTable() { return commands; }

Result<void> runChecked(const commandSpec& c, cliOptions& opts, const Words& words) {
  const commandHelp* h = findHelp(c.word);
  if (!h) return c.run(opts, words);
  bool help = false;
  auto checked = checkOptions(*h, words, help);
  if (!checked) return std::unexpected(checked.error());
  if (help) {
    std::fputs(helpText(*h).c_str(), stdout);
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
  if (!frame.empty() && !takesValue(*h, "--frame"))
    return fail(fmt::format("{}: --frame does not apply to it\nusage: vorn {}", h->word, h->synopsis));
  std::string outer = std::exchange(opts.frame, frame);
  auto r = c.run(opts, words2);
  opts.frame = std::move(outer);
  return r;
}

namespace {

// Each command's function behind the check of its words, by its row.
template <size_t... I>
constexpr auto checkedRuns(std::index_sequence<I...>) {
  return std::array<CommandRun, sizeof...(I)>{
      [](cliOptions& opts, const Words& words) { return runChecked(commands[I], opts, words); }...};
}
constexpr auto checked = checkedRuns(std::make_index_sequence<std::size(commands)>());

}  // namespace

const commandSpec* findCommandRow(std::string_view word) { return findSpec(word); }

CommandRun findStep(std::string_view word) {
  auto* c = findSpec(word);
  return c && c->step ? checked[static_cast<size_t>(c - std::begin(commands))] : nullptr;
}

std::string usageText() {
  std::string out =
      "vorn \u2014 browser remote operator\n"
      "\n"
      "Usage: vorn [--port PORT | --cdp URL] [--headless] [--json] [-w N] <command> [args...]\n"
      "       (the options may also follow the command; VORN_PORT sets the port;\n"
      "       --cdp drives a browser anywhere by its DevTools ws(s):// or http(s):// address,\n"
      "       VORN_CDP sets it; --json prints the result as one JSON object)\n"
      "\n";
  std::string_view section;
  for (const auto& c : commands) {
    if (c.section.empty()) continue;
    if (c.section != section) {
      if (!section.empty()) out += "\n";
      section = c.section;
      out += std::string(section) + "\n";
    }
    for (const auto& e : c.usage)
      if (!e.synopsis.empty()) out += entryText(e);
  }
  // The steps of a test file: the runner's own, then the commands that are
  // steps too.
  out +=
      "\n"
      "Test files (.vorn), one step a line:\n"
      "  open [url]            Start the test's browser (at url)\n"
      "  exec [--as NAME] <shell command>\n"
      "                        Run it; its output into ${NAME} (default ${result})\n"
      "  start [--timeout D] :PORT <command>\n"
      "                        Start a server for the run, wait until it answers\n"
      "  freeport [NAME]       A free port number into ${NAME}\n"
      "  pause <duration>      Wait that long (500ms, 2s)\n"
      "  assert url|title|text|gone|js <value> [--timeout D]\n"
      "                        Check the page until it holds (default 10s)\n"
      "  assert clean          Fail if the page reported errors\n";
  std::string steps = "  and the commands";
  for (const auto& c : commands) {
    if (!c.step) continue;
    if (steps.size() + c.word.size() + 1 > 78) {
      out += steps + "\n";
      steps = "   ";
    }
    steps += ' ';
    steps += c.word;
  }
  out += steps + "\n";
  out +=
      "\n"
      "Test options (vorn test <path>... [options]):\n"
      "  -w N  --headless  --list  --grep TEXT  --grep-invert TEXT  --retries N\n"
      "  --test-timeout D  --browser-timeout D  --browser-per-test  --junit FILE\n"
      "  --report DIR  --artifacts DIR  --shard I/N  --grid URL   (see vorn help test)\n"
      "\n"
      "Help: vorn help <command> (or vorn <command> --help); vorn --version\n"
      "\n"
      "Session:\n"
      "  PORT=$(vorn open http://localhost:3000/admin)\n"
      "  vorn --port $PORT fill Email admin@example.com\n"
      "  vorn --port $PORT click Login\n"
      "\n"
      "Default port: 9222\n";
  return out;
}
