#include "commands/commands.h"

#include <cstdio>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/words.h"
#include "commands/help.h"

namespace {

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
  if (out.size() >= e.column && e.gap == 0)
    return out + "\n" + std::string(e.column, ' ') + std::string(e.description) + "\n";
  out += out.size() < e.column ? std::string(e.column - out.size(), ' ') : std::string(e.gap, ' ');
  return out + std::string(e.description) + "\n";
}

}  // namespace

std::string usageText() {
  std::string out =
      "vorn \u2014 browser remote operator\n"
      "\n"
      "Usage: vorn [--port PORT | --cdp URL] [--headless] [--json] [-w N] <command> [args...]\n"
      "       (the options may also follow the command; VORN_PORT sets the port;\n"
      "       --cdp drives a browser anywhere by its DevTools ws(s):// or http(s):// address,\n"
      "       VORN_CDP sets it; --json prints the result as one JSON object;\n"
      "       --base-url URL (or VORN_BASE_URL) is what open and navigate read /path against)\n"
      "\n";
  std::string_view section;
  for (const auto& c : commandTable()) {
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
  out += "\nTest files (.vorn), one step a line:\n";
  for (testStep step : {testStep::open, testStep::use, testStep::exec, testStep::start, testStep::freeport,
                        testStep::pause, testStep::include, testStep::assert})
    for (const auto& c : commandTable())
      if (c.step == step)
        for (const auto& e : c.stepUsage)
          if (!e.synopsis.empty()) out += entryText(e);
  std::string steps = "  and the commands";
  for (const auto& c : commandTable()) {
    if (c.step != testStep::command) continue;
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
  return out;
}
