#include "commands/help.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace {

using sv = std::string_view;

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

std::string helpText(const commandRow& h) {
  std::string out = fmt::format("usage: vorn {}\n\n{}\n", h.synopsis, h.about);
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
  if (!h.json.empty())
    out += "\nWith --json (a failure: {\"ok\": false, \"error\", \"kind\"}):\n" +
           wrapped(fmt::format("{{\"ok\": true, {}}}", h.json), 2, 78);
  out += "\nGlobal options (before or after the command): --port PORT, --cdp URL, --base-url URL, --headless, --json.\n";
  return out;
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

std::string manPage(std::span<const commandRow> rows, std::string_view usage) {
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
         ".TP\n\\fB\\-\\-base\\-url\\fR URL\nThe address that a page's path (/login) is read against by open, "
         "navigate and newpage, and by the steps of test files (default VORN_BASE_URL).\n"
         ".TP\n\\fB\\-\\-headless\\fR\nStart browsers without a window.\n"
         ".TP\n\\fB\\-\\-json\\fR\nPrint the result as one JSON object: {\"ok\": true, ...} or {\"ok\": false, "
         "\"error\": ..., \"kind\": ...}.\n"
         ".TP\n\\fB\\-w\\fR N, \\fB\\-\\-workers\\fR N\nHow many tests run at the same time.\n"
         ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nThe usage; after a command, the command's help.\n"
         ".TP\n\\fB\\-V\\fR, \\fB\\-\\-version\\fR\nThe version.\n";
  auto section = [&](const commandRow& h) {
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
  for (const auto& h : rows)
    if (h.run && !h.word.starts_with('_')) section(h);
  out += ".SH TEST STEPS\nBesides the commands that the usage lists as steps:\n";
  for (const auto& h : rows)
    if (!h.run) section(h);
  // The test language, as the usage has it.
  if (auto at = usage.find("Test files"); at != sv::npos) {
    auto end = usage.find("\n\n", at);
    out += ".SH TEST FILES\n.nf\n" + roff(usage.substr(at, end == sv::npos ? sv::npos : end - at)) + "\n.fi\n";
  }
  out += ".SH ENVIRONMENT\n"
         ".TP\nVORN_PORT\nThe port when \\fB\\-\\-port\\fR is not given.\n"
         ".TP\nVORN_CDP\nThe browser's DevTools address when \\fB\\-\\-cdp\\fR is not given.\n"
         ".TP\nVORN_BASE_URL\nThe base address when \\fB\\-\\-base\\-url\\fR is not given.\n"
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

namespace {

// The words a bash completion offers for an option's value: file or folder
// names for a path, a few times for a duration; none where any word does.
std::string valueCompletion(const optionHelp& o) {
  if (o.value.find("file") != sv::npos) return "compgen -f -- \"$cur\"";
  if (o.value.find("dir") != sv::npos) return "compgen -d -- \"$cur\"";
  if (o.kind == valueKind::duration) return "compgen -W \"500ms 1s 2s 5s 10s 30s 1m\" -- \"$cur\"";
  return {};
}

}  // namespace

std::string completionScript(std::span<const commandRow> rows) {
  // Every name here is a word of the table: letters, digits, dashes and
  // underscores, safe to write into the script as they are.
  constexpr sv globalValued = "--port|--cdp|-w|--workers|--frame";
  std::string commands = "help", aliases, values, perCommand, arguments;
  for (const auto& r : rows) {
    if (!r.run || r.word.starts_with('_')) continue;
    commands += fmt::format(" {}", r.word);
    if (!r.alias.empty()) {
      commands += fmt::format(" {}", r.alias);
      aliases += fmt::format("    {}) row={} ;;\n", r.alias, r.word);
    }
    std::string options, valued;
    for (const auto& o : r.options) {
      options += fmt::format(" {}", o.word);
      if (o.value.empty()) continue;
      valued += fmt::format(" {}", o.word);
      if (auto words = valueCompletion(o); !words.empty())
        values += fmt::format("    {}:{}) COMPREPLY=($({})); return ;;\n", r.word, o.word, words);
    }
    perCommand += fmt::format("    {}) options=\"{}\" valued=\"{}\" ;;\n", r.word, options, valued);
    for (const auto& a : r.arguments)
      if (a.name == "path" || a.name == "file") {
        arguments += fmt::format("    {}) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n", r.word);
        break;
      }
  }
  return fmt::format(R"(# bash completion for vorn, made from its command table (vorn _completion)
_vorn() {{
  local cur="${{COMP_WORDS[COMP_CWORD]}}" prev="${{COMP_WORDS[COMP_CWORD-1]}}"
  local globals="--port --cdp --headless --json --help"
  local cmd="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${{COMP_WORDS[i]}}" in
      {valued}) ((i++)) ;;
      -*) ;;
      *) cmd="${{COMP_WORDS[i]}}"; break ;;
    esac
  done
  case "$prev" in
    {valued}) COMPREPLY=(); return ;;
  esac
  if [[ -z "$cmd" ]]; then
    if [[ "$cur" == -* ]]; then COMPREPLY=($(compgen -W "$globals -w --workers --frame --version" -- "$cur"))
    else COMPREPLY=($(compgen -W "{commands}" -- "$cur")); fi
    return
  fi
  local row="$cmd" options="" valued=""
  case "$cmd" in
{aliases}  esac
  case "$row:$prev" in
{values}  esac
  case "$row" in
{perCommand}    help) COMPREPLY=($(compgen -W "{commands}" -- "$cur")); return ;;
  esac
  if [[ " $valued " == *" $prev "* ]]; then COMPREPLY=(); return; fi
  if [[ "$cur" == -* ]]; then COMPREPLY=($(compgen -W "$options $globals" -- "$cur")); return; fi
  case "$row" in
{arguments}    *) COMPREPLY=() ;;
  esac
}}
complete -F _vorn vorn
)",
                     fmt::arg("valued", globalValued), fmt::arg("commands", commands), fmt::arg("aliases", aliases),
                     fmt::arg("values", values), fmt::arg("perCommand", perCommand), fmt::arg("arguments", arguments));
}
