/*
 * Turns the process arguments into one command run. parseCommandLine takes the leading global
 * options and splits off the command word, runCommand finds that word in a constant table and
 * calls its function, and runMain turns the result into output and an exit status. Failures travel
 * up as Result values and are printed in one place, fatal, which ends the process. The usage text
 * is written separately from the table, so a new command needs an entry in both to be found and
 * documented.
 */
#include "cli.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace {

// One row of the lookup table. The lambdas there give command functions with different parameter
// lists a common signature, dropping what a command does not take. Only the row for "open" passes
// on whether a port was given.
struct commandEntry {
  std::string_view word;
  CommandRun run;
};

// Words that name the same command share a row's function.
const std::array commandTable = {
    commandEntry{"open", [](cliOptions& o, const Words& w, bool given) { return cmdOpen(o, w, given); }},
    commandEntry{"close", [](cliOptions& o, const Words&, bool) { return cmdClose(o); }},
    commandEntry{"navigate", [](cliOptions& o, const Words& w, bool) { return cmdNavigate(o, w); }},
    commandEntry{"nav", [](cliOptions& o, const Words& w, bool) { return cmdNavigate(o, w); }},
    commandEntry{"reload", [](cliOptions& o, const Words&, bool) { return cmdReload(o); }},
    commandEntry{"back", [](cliOptions& o, const Words&, bool) { return cmdBack(o); }},
    commandEntry{"forward", [](cliOptions& o, const Words&, bool) { return cmdForward(o); }},
    commandEntry{"resize", [](cliOptions& o, const Words& w, bool) { return cmdResize(o, w); }},
    commandEntry{"url", [](cliOptions& o, const Words&, bool) { return cmdURL(o); }},
    commandEntry{"html", [](cliOptions& o, const Words&, bool) { return cmdHTML(o); }},
    commandEntry{"js", [](cliOptions& o, const Words& w, bool) { return cmdJS(o, w); }},
    commandEntry{"wait", [](cliOptions& o, const Words& w, bool) { return cmdWait(o, w); }},
    commandEntry{"click", [](cliOptions& o, const Words& w, bool) { return cmdClick(o, w); }},
    commandEntry{"rightclick", [](cliOptions& o, const Words& w, bool) { return cmdRightClick(o, w); }},
    commandEntry{"rclick", [](cliOptions& o, const Words& w, bool) { return cmdRightClick(o, w); }},
    commandEntry{"dblclick", [](cliOptions& o, const Words& w, bool) { return cmdDblClick(o, w); }},
    commandEntry{"hover", [](cliOptions& o, const Words& w, bool) { return cmdHover(o, w); }},
    commandEntry{"drag", [](cliOptions& o, const Words& w, bool) { return cmdDrag(o, w); }},
    commandEntry{"upload", [](cliOptions& o, const Words& w, bool) { return cmdUpload(o, w); }},
    commandEntry{"fill", [](cliOptions& o, const Words& w, bool) { return cmdFill(o, w); }},
    commandEntry{"select", [](cliOptions& o, const Words& w, bool) { return cmdSelect(o, w); }},
    commandEntry{"type", [](cliOptions& o, const Words& w, bool) { return cmdType(o, w); }},
    commandEntry{"press", [](cliOptions& o, const Words& w, bool) { return cmdPress(o, w); }},
    commandEntry{"snapshot", [](cliOptions& o, const Words& w, bool) { return cmdSnapshot(o, w); }},
    commandEntry{"snap", [](cliOptions& o, const Words& w, bool) { return cmdSnapshot(o, w); }},
    commandEntry{"texts", [](cliOptions& o, const Words& w, bool) { return cmdTexts(o, w); }},
    commandEntry{"console", [](cliOptions& o, const Words& w, bool) { return cmdConsole(o, w); }},
    commandEntry{"network", [](cliOptions& o, const Words& w, bool) { return cmdNetwork(o, w); }},
    commandEntry{"net", [](cliOptions& o, const Words& w, bool) { return cmdNetwork(o, w); }},
    commandEntry{"dialog", [](cliOptions& o, const Words& w, bool) { return cmdDialog(o, w); }},
    commandEntry{"pages", [](cliOptions& o, const Words& w, bool) { return cmdPages(o, w); }},
    commandEntry{"page", [](cliOptions& o, const Words& w, bool) { return cmdPage(o, w); }},
    commandEntry{"newpage", [](cliOptions& o, const Words& w, bool) { return cmdNewPage(o, w); }},
    commandEntry{"closepage", [](cliOptions& o, const Words& w, bool) { return cmdClosePage(o, w); }},
    commandEntry{"screenshot", [](cliOptions& o, const Words& w, bool) { return cmdScreenshot(o, w); }},
    commandEntry{"ss", [](cliOptions& o, const Words& w, bool) { return cmdScreenshot(o, w); }},
    commandEntry{"styles", [](cliOptions& o, const Words& w, bool) { return cmdStyles(o, w); }},
    commandEntry{"style", [](cliOptions& o, const Words& w, bool) { return cmdStyles(o, w); }},
    commandEntry{"test", [](cliOptions& o, const Words& w, bool) { return cmdTest(o, w); }},
    commandEntry{"freeport", [](cliOptions&, const Words&, bool) { return cmdFreeport(); }},
    commandEntry{"_monitor", [](cliOptions&, const Words& w, bool) -> Result<void> {
                   // Any outcome of cmdMonitor is dropped, so this row reports success whenever
                   // the call returns.
                   cmdMonitor(w);
                   return {};
                 }},
};

// Holds views, not copies, so the text must outlive the entry; the callers here pass string
// literals.
struct usageEntry {
  std::string_view synopsis;
  std::string_view description;
};

// A heading with its entries, laid out by section in the order given.
struct usageSection {
  std::string_view heading;
  std::vector<usageEntry> entries;
};

// "  synopsis" padded so the description starts after column characters; a
// synopsis too long for that gets gap spaces instead.
std::string entryLine(usageEntry e, size_t column, size_t gap) {
  std::string line = "  " + std::string(e.synopsis);
  // The two leading spaces count towards the column. "close" makes a line of 7 characters and gets
  // 17 spaces, so its description starts after 24. A synopsis of 22 characters already fills the
  // 24 and gets the gap instead.
  line += line.size() < column ? std::string(column - line.size(), ' ') : std::string(gap, ' ');
  return line + std::string(e.description) + "\n";
}

// Ends with a blank line, which separates the section from the next one. The column can be
// narrowed for a section: at 22, "test <path> [-w N]" takes 20 characters with its indent and is
// followed by 2 spaces.
std::string section(const usageSection& s, size_t column = 24) {
  std::string out = std::string(s.heading) + "\n";
  for (const auto& e : s.entries) out += entryLine(e, column, 3);
  return out + "\n";
}

std::string descriptionLines(std::initializer_list<std::string_view> lines) {
  // The 24 spaces match section's default column, so these lines stand under the descriptions of
  // ordinary entries.
  std::string out;
  for (auto l : lines) out += std::string(24, ' ') + std::string(l) + "\n";
  return out;
}

}  // namespace

// Global options count only before the command. In "--port 9333 click --headless" the port is set,
// click is the command, and --headless is left in its words for the command to interpret. A
// repeated option keeps its last value.
Result<parsedCommandLine> parseCommandLine(const Words& args) {
  parsedCommandLine cl;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& w = args[i];
    if (w == "--port") {
      // An option that takes a value fails when it is the last word, before args[i + 1] is read.
      if (i + 1 >= args.size()) return fail("--port requires a value");
      auto v = parseInt(args[i + 1]);
      if (!v) return fail("invalid port: " + args[i + 1]);
      cl.opts.port = *v;
      // Kept apart from the number because a port typed by the user may equal the default, and the
      // value alone could not show that it was typed.
      cl.portGiven = true;
      i += 2;
    } else if (w == "--headless") {
      cl.opts.headless = true;
      i++;
    } else if (w == "--workers" || w == "-w") {
      if (i + 1 >= args.size()) return fail("--workers requires a value");
      auto v = parseInt(args[i + 1]);
      if (!v) return fail("invalid workers: " + args[i + 1]);
      cl.opts.workers = *v;
      i += 2;
    } else {
      // The first word that is no global option ends the loop, even one that starts with dashes. A
      // misspelt option therefore becomes the command and is later reported as unknown.
      break;
    }
  }
  if (i < args.size()) {
    // Stays false for an empty command line and for one with options only, such as "--headless"
    // alone; runMain then prints the usage.
    cl.hasCommand = true;
    cl.command = args[i];
    // The extra 1 steps over the command word. If the command is the last argument, the range is
    // empty and words ends up empty.
    cl.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  }
  return cl;
}

// Short forms such as "nav", "snap" and "ss", and the "_monitor" command, have rows in the table
// but are not listed here.
std::string usageText() {
  std::string out =
      "vorn \u2014 browser remote operator\n"
      "\n"
      "Usage: vorn [--port PORT] [--headless] [-w N] <command> [args...]\n"
      "\n";
  out += section({"Chrome:",
                  {{"open [url]", "Launch Chrome, print port number"},
                   {"close", "Kill Chrome instance on this port"}}});
  out += section({"Navigation:",
                  {{"navigate <url>", "Go to URL"},
                   {"reload", "Reload current page"},
                   {"back", "Go back in history"},
                   {"forward", "Go forward in history"},
                   {"resize <w> <h>", "Resize browser window"}}},
                 23);
  // Built line by line instead of through section, because screenshot and styles have descriptions
  // that run over several lines. The blank line that section would add must then be appended by
  // hand.
  out += "Inspection:\n";
  out += entryLine({"snapshot [--verbose]", "Print accessibility tree"}, 24, 3);
  out += "  screenshot [path] [--full] [--png] [--quality N]\n";
  out += std::string(13, ' ') + "[--css sel | --clip x,y,w,h] [--scale N]\n";
  out += descriptionLines({"Screenshot (default: /tmp/vorn.jpg). --css or --clip",
                           "captures one region, --scale re-renders it bigger:",
                           "the way to read small text on a dense screen."});
  out += "  styles [--css sel] [--id id] [text]\n";
  out += descriptionLines({"Computed box, colors and font of one element, and",
                           "whether it is hidden, off screen or its text is cut off"});
  out += entryLine({"url", "Print current URL"}, 24, 3);
  out += entryLine({"html", "Print page HTML"}, 24, 3);
  out += "\n";
  out += "Interaction:\n";
  out += entryLine({"click [--css sel] [--id id] [--index N] [text]", "Click element"}, 24, 3);
  // This synopsis is far past column 24, so only the gap of 1 has an effect and the column is
  // ignored.
  out += entryLine({"rightclick [--css sel] [--id id] [--index N] [text]", "Right-click element (context menu)"}, 24, 1);
  out += entryLine({"dblclick [--css sel] [--id id] [--index N] [text]", "Double-click element"}, 24, 1);
  out += entryLine({"fill <label> <value>", "Fill input field by label"}, 24, 3);
  out += entryLine({"select <label> <val>", "Select dropdown option"}, 24, 3);
  out += entryLine({"type <text>", "Type raw text into focused element"}, 24, 3);
  out += entryLine({"press <key>", "Press key (Enter, Tab, Escape, etc.)"}, 24, 3);
  out += entryLine({"hover [--css sel] [--id id] [text]", "Hover over element"}, 24, 3);
  out += entryLine({"drag <from> <to>", "Drag element to another"}, 24, 3);
  out += entryLine({"upload <sel> <file>", "Upload file to input"}, 24, 3);
  out += "\n";
  out += section({"Waits:",
                  {{"wait <text>", "Wait for text to appear"},
                   {"wait --gone <text>", "Wait for text to disappear"},
                   {"wait --url <pattern>", "Wait for URL to match"}}});
  out += section({"Tabs:",
                  {{"pages", "List open tabs (* marks the one in use)"},
                   {"page <index>", "Switch to that tab, and stay there"},
                   {"newpage [url]", "Open new tab"},
                   {"closepage", "Close current tab"}}});
  out += section({"JavaScript:", {{"js <code>", "Evaluate JavaScript"}}});
  out += section({"Debug:",
                  {{"console", "Show console messages"}, {"network", "Show network requests"}}});
  out += section({"Dialogs:",
                  {{"dialog", "Show what the page asked (alert / confirm / prompt)"},
                   {"dialog accept [text]", "Answer yes from now on (optional input for prompts)"},
                   {"dialog dismiss", "Answer no from now on (the default)"}}});
  out += section({"Testing:", {{"test <path> [-w N]", "Run .vorn test files (recursive)"}}}, 22);
  out += section({"Utilities:",
                  {{"texts --css <sel>", "List texts of matching elements"},
                   {"freeport", "Print a free TCP port number"}}});
  out +=
      "Session:\n"
      "  PORT=$(vorn open http://localhost:3000/admin)\n"
      "  vorn --port $PORT fill Email admin@example.com\n"
      "  vorn --port $PORT click Login\n"
      "\n"
      "Default port: 9222\n";
  return out;
}

// Matches the whole word with its exact case; there are no prefixes or abbreviations beyond the
// rows themselves. An unknown word gives a null CommandRun, which the caller has to test before
// calling.
CommandRun findCommand(std::string_view word) {
  for (const auto& c : commandTable)
    if (c.word == word) return c.run;
  return nullptr;
}

// Takes the command line by mutable reference because the command functions receive its options as
// non-const.
Result<void> runCommand(parsedCommandLine& cl) {
  if (auto run = findCommand(cl.command)) return run(cl.opts, cl.words, cl.portGiven);
  return fail("unknown command: " + cl.command);
}

namespace {

[[noreturn]] void fatal(const std::string& text) {
  // Flushed before the error is written, so that output still buffered comes ahead of the message
  // when both streams go to the same place.
  std::fflush(stdout);
  std::fputs(("vorn: " + text + "\n").c_str(), stderr);
  // exit runs the registered exit handlers and static destructors, but not the destructors of
  // locals in the calling functions. Cleanup held by such a local would not happen on this path.
  std::exit(1);
}

}  // namespace

int runMain(int argc, char** argv) {
  // The program's own name in argv[0] is left out, so index 0 of args is the first real argument.
  Words args(argv + 1, argv + argc);
  auto cl = parseCommandLine(args);
  if (!cl) fatal(cl.error().text);
  if (!cl->hasCommand) {
    // The usage goes to standard output, yet the status is 1, so a script can tell a call without
    // a command from a successful one.
    std::fputs(usageText().c_str(), stdout);
    return 1;
  }
  if (auto r = runCommand(*cl); !r) fatal(r.error().text);
  return 0;
}
