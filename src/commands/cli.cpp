#include "commands/cli.h"

#include <cstdio>
#include <cstdlib>

#include "base/errors.h"
#include "base/text.h"
#include "base/words.h"
#include "commands/commands.h"

namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::fflush(stdout);
  std::fputs(("vorn: " + text + "\n").c_str(), stderr);
  std::exit(1);
}

}  // namespace

Result<parsedCommandLine> parseCommandLine(const Words& args) {
  parsedCommandLine cl;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& w = args[i];
    if (w == "--port") {
      if (i + 1 >= args.size()) return fail("--port requires a value");
      auto v = parseInt(args[i + 1]);
      if (!v) return fail("invalid port: " + args[i + 1]);
      cl.opts.port = *v;
      cl.opts.portGiven = true;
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
      break;
    }
  }
  if (i < args.size()) {
    cl.hasCommand = true;
    cl.command = args[i];
    cl.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  }
  return cl;
}

Result<void> runCommand(parsedCommandLine& cl) {
  auto run = findCommand(cl.command);
  if (!run) return fail("unknown command: " + cl.command);
  cl.opts.stepCommands = findStep;
  return run(cl.opts, cl.words);
}

int runMain(int argc, char** argv) {
  Words args(argv + 1, argv + argc);
  auto cl = parseCommandLine(args);
  if (!cl) fatal(cl.error().text);
  if (!cl->hasCommand) {
    std::fputs(usageText().c_str(), stdout);
    return 1;
  }
  if (auto r = runCommand(*cl); !r) {
    if (r.error().kind == ErrorKind::reportedEnvironment) {
      std::fflush(stdout);
      return 2;
    }
    if (r.error().kind != ErrorKind::reported) fatal(r.error().text);
    std::fflush(stdout);
    return 1;
  }
  return 0;
}
