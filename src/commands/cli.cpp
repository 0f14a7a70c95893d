#include "commands/cli.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "base/addresses.h"
#include "base/json_text.h"
#include "base/errors.h"
#include "base/text.h"
#include "base/words.h"
#include "commands/commands.h"
#include "commands/help.h"

namespace {

[[noreturn]] void fatal(const std::string& text, const std::string& hint = {}) {
  std::fflush(stdout);
  std::fputs(("vorn: " + text + "\n").c_str(), stderr);
  if (!hint.empty()) std::fputs((hint + "\n").c_str(), stderr);
  std::exit(1);
}

// How a script tells failures apart (--json).
std::string_view kindName(const Error& e) {
  switch (e.kind) {
    case ErrorKind::deadline:
    case ErrorKind::pageStuck: return "timeout";
    case ErrorKind::closed: return "browser_closed";
    case ErrorKind::contextGone: return "page_changed";
    case ErrorKind::notFoundYet:
    case ErrorKind::notFound: return "not_found";
    case ErrorKind::refused: return "refused";
    case ErrorKind::pageError: return "page_error";
    case ErrorKind::usage:
    case ErrorKind::checkedOnly: return "usage";
    case ErrorKind::reported: return "test_failed";
    case ErrorKind::environment:
    case ErrorKind::reportedEnvironment: return "environment";
    default: return "error";
  }
}

// The end of a run with --json: one object on standard output, {"ok": true}
// and the command's fields, or {"ok": false, "error": ..., "kind": ...}
// (with what fields the command gathered, such as a test run's results).
// An error's first line is its text; further lines (what a person reads
// beside it) go to standard error; its hint is a field. Returns the exit status, as without --json.
int finishJson(const Result<void>& r, boost::json::object fields) {
  boost::json::object out{{"ok", r.has_value()}};
  int status = 0;
  if (!r) {
    const Error& e = r.error();
    std::string text = e.text;
    if (e.kind == ErrorKind::reported) text = "a test failed";
    if (e.kind == ErrorKind::reportedEnvironment) text = "a test could not run on this machine";
    auto lineEnd = text.find('\n');
    if (lineEnd != std::string::npos) std::fputs((text.substr(lineEnd + 1) + "\n").c_str(), stderr);
    out["error"] = text.substr(0, lineEnd);
    out["kind"] = kindName(e);
    if (!e.hint.empty()) out["hint"] = e.hint;
    status = e.kind == ErrorKind::reportedEnvironment ? 2 : 1;
  }
  for (auto& [key, value] : fields) out[key] = std::move(value);
  // Names and texts come from files and pages as they are: what is written
  // is JSON all the same.
  boost::json::value whole = std::move(out);
  mendUtf8(whole);
  std::string line = boost::json::serialize(whole) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return status;
}

// A port as the user wrote it, where from naming the source in the message.
Result<int64_t> parsePort(const std::string& text, std::string_view what) {
  auto v = parseInt(text);
  if (!v) return fail(fmt::format("invalid {}: {}", what, text));
  if (*v < 1 || *v > 65535) return fail(fmt::format("invalid {}: {} (1 to 65535)", what, text));
  return *v;
}

// Whether w is a global option that takes the next word as its value.
bool globalTakesValue(std::string_view w) {
  return w == "--port" || w == "-w" || w == "--workers" || w == "--frame" || w == "--cdp" || w == "--base-url";
}

// Reads one global option at words[i] into opts: how many words it took (0
// when words[i] is none).
Result<size_t> globalOption(const Words& words, size_t i, cliOptions& opts) {
  const std::string& w = words[i];
  if (w == "--port") {
    if (i + 1 >= words.size()) return fail("--port requires a value");
    auto v = parsePort(words[i + 1], "port");
    if (!v) return std::unexpected(v.error());
    opts.port = *v;
    opts.portGiven = true;
    return 2;
  }
  if (w == "--cdp") {
    if (i + 1 >= words.size()) return fail("--cdp requires a value");
    opts.cdp = lowerScheme(words[i + 1]);
    return 2;
  }
  if (w == "--frame") {
    if (i + 1 >= words.size()) return fail("--frame requires a value");
    opts.frame = words[i + 1];
    return 2;
  }
  if (w == "--headless") {
    opts.headless = true;
    return 1;
  }
  if (w == "--base-url") {
    if (i + 1 >= words.size()) return fail("--base-url requires a value");
    auto base = checkBaseURL(words[i + 1]);
    if (!base) return std::unexpected(base.error());
    opts.baseURL = std::move(*base);
    return 2;
  }
  // Read from the whole command line before anything runs (runMain): here
  // it is only taken out of the words.
  if (w == "--json") return 1;
  if (w == "--workers" || w == "-w") {
    if (i + 1 >= words.size()) return fail("--workers requires a value");
    auto v = parseInt(words[i + 1]);
    if (!v) return fail("invalid workers: " + words[i + 1]);
    opts.workers = *v;
    return 2;
  }
  return 0;
}

// The words after the command word without the global options among them
// (before any "--"), which go into opts. The value of one of the command's
// own options is its value, whatever it looks like.
Result<Words> takeGlobalOptions(const commandRow* h, const Words& words, cliOptions& opts) {
  Words out;
  for (size_t i = 0; i < words.size();) {
    if (words[i] == "--") {
      out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
      break;
    }
    // A command's own --json with a value (route --json TEXT) is the
    // command's, not the flag that asks for JSON.
    if (h && words[i] == "--json" && takesValue(*h, words[i]) && i + 1 < words.size()) {
      out.push_back(words[i]);
      out.push_back(words[i + 1]);
      i += 2;
      continue;
    }
    auto took = globalOption(words, i, opts);
    if (!took) return std::unexpected(took.error());
    if (*took > 0) {
      i += *took;
      continue;
    }
    out.push_back(words[i]);
    if (h && takesValue(*h, words[i]) && i + 1 < words.size()) out.push_back(words[++i]);
    i++;
  }
  return out;
}

// Whether the words ask for the command's help (--help or -h before any
// "--"), whatever else they hold: the help is what was asked for.
bool asksForHelp(const commandRow& h, const Words& words) {
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w == "--") return false;
    if (w == "--help" || w == "-h") return true;
    if (globalTakesValue(w) || takesValue(h, w))
      i++;
  }
  return false;
}

}  // namespace

Result<parsedCommandLine> parseCommandLine(const Words& args) {
  parsedCommandLine cl;
  if (const char* env = std::getenv("VORN_PORT"); env && *env) {
    auto v = parsePort(env, "VORN_PORT");
    if (!v) return std::unexpected(v.error());
    cl.opts.port = *v;
    cl.opts.portGiven = true;
  }
  if (const char* env = std::getenv("VORN_CDP"); env && *env) cl.opts.cdp = lowerScheme(env);
  if (const char* env = std::getenv("VORN_BASE_URL"); env && *env) {
    auto base = checkBaseURL(env, "VORN_BASE_URL");
    if (!base) return std::unexpected(base.error());
    cl.opts.baseURL = std::move(*base);
  }
  size_t i = 0;
  while (i < args.size()) {
    auto took = globalOption(args, i, cl.opts);
    if (!took) return std::unexpected(took.error());
    if (*took == 0) break;
    i += *took;
  }
  if (i < args.size()) {
    cl.hasCommand = true;
    cl.command = args[i];
    cl.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  }
  return cl;
}

Result<void> runCommand(parsedCommandLine& cl) {
  const commandRow* row = findCommand(cl.command);
  if (row && asksForHelp(*row, cl.words)) {
    std::fputs(helpText(*row).c_str(), stdout);
    return {};
  }
  if (row && !row->run)
    return failUsage(fmt::format("{} is a step of test files, not a command (vorn help {})", cl.command, cl.command));
  if (!row) return failUsage("unknown command: " + cl.command);
  auto words = takeGlobalOptions(row, cl.words, cl.opts);
  if (!words) return std::unexpected(words.error());
  cl.opts.steps = findStep;
  return runChecked(*row, cl.opts, *words);
}

int runMain(int argc, char** argv) {
  Words args(argv + 1, argv + argc);
  // --json anywhere among the options asks for the result as JSON, also
  // for a mistake in the command line itself; after the command word, not
  // where it is the command's own option (route --json TEXT) or its value.
  bool json = false;
  const commandRow* row = nullptr;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& w = args[i];
    if (w == "--") break;
    if (row && takesValue(*row, w)) {
      i++;
      continue;
    }
    if (w == "--json") json = true;
    if (!row && !w.starts_with("-") && (i == 0 || !globalTakesValue(args[i - 1]))) row = findCommand(w);
  }
  auto cl = parseCommandLine(args);
  if (!cl) {
    if (json) return finishJson(std::unexpected(cl.error()), {});
    fatal(cl.error().text);
  }
  if (!cl->hasCommand) {
    std::fputs(usageText().c_str(), stdout);
    return 1;
  }
  const std::string& command = cl->command;
  if (command == "--version" || command == "-V") {
    if (json) return finishJson({}, {{"version", VORN_VERSION}});
    fmt::print("vorn {}\n", VORN_VERSION);
    return 0;
  }
  // The manual page, for the build to write.
  if (command == "_man") {
    std::fputs(manPage(commandTable(), usageText()).c_str(), stdout);
    return 0;
  }
  // The bash completion script, for the build to write.
  if (command == "_completion") {
    std::fputs(completionScript(commandTable()).c_str(), stdout);
    return 0;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    if (cl->words.empty() || command != "help") {
      std::fputs(usageText().c_str(), stdout);
      return 0;
    }
    const commandRow* h = findCommand(cl->words[0]);
    if (!h || h->word.starts_with('_')) fatal("unknown command: " + cl->words[0]);
    std::fputs(helpText(*h).c_str(), stdout);
    return 0;
  }
  if (json) {
    boost::json::object fields;
    cl->opts.jsonFields = &fields;
    auto r = runCommand(*cl);
    return finishJson(r, std::move(fields));
  }
  if (auto r = runCommand(*cl); !r) {
    if (r.error().kind == ErrorKind::reportedEnvironment) {
      std::fflush(stdout);
      return 2;
    }
    if (r.error().kind != ErrorKind::reported) fatal(r.error().text, r.error().hint);
    std::fflush(stdout);
    return 1;
  }
  return 0;
}
