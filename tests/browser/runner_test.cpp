// vorn test: .vorn files run as a user runs them, each against a browser of
// its own, and the report read back from the real binary's output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "browser/ports.h"
#include "browser_env.h"
#include "commands/commands.h"
#include "commands/help.h"
#include "runner/asserts.h"
#include "process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces every "{NAME}" of text by its value.
std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    std::string key = "{" + name + "}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

// Reads a JUnit report back with Python's XML parser: the totals, then
// each suite and its case (name, classname, file, line), failure, error
// and system-out.
const char* junitReader = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.get('tests'), root.get('failures'), root.get('errors'))
for suite in root.findall('testsuite'):
    print('suite', suite.get('name'), suite.get('tests'), suite.get('failures'), suite.get('errors'),
          suite.get('timestamp') is not None, float(suite.get('time')) >= 0)
    for case in suite.findall('testcase'):
        print('case', repr(case.get('name')), case.get('classname'), case.get('file'), case.get('line'),
              float(case.get('time')) >= 0)
        for kind in ('failure', 'error'):
            e = case.find(kind)
            if e is not None:
                print(kind, repr(e.get('message')), repr(e.text))
        out = case.find('system-out')
        if out is not None:
            print('out', out.text)
)";

// Whether a JUnit report is one that CI servers read: checked against the
// schema of the format they share.
RunResult validateJUnit(const std::string& report) {
  return runProgram("/usr/bin/xmllint", {"--noout", "--schema", FIXTURES_DIR "/junit/junit.xsd", report});
}

#define EXPECT_VALID_JUNIT(report)                  \
  do {                                              \
    RunResult valid = validateJUnit(report);        \
    EXPECT_EQ(valid.status, 0) << valid.err << slurp(report); \
  } while (0)

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = freePort();
    ASSERT_TRUE(p.has_value());
    sitePort_ = std::to_string(*p);
  }

  // Writes a file of the suite, its "{PORT}", "{SUITE}" and "{SERVE}" filled
  // in; returns its path.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = suite_.path() + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << fill(text, {{"PORT", sitePort_},
                                                         {"SUITE", suite_.path()},
                                                         {"SERVE", serveStep()}});
    return path;
  }

  // The step that serves the suite's directory on the test's site port.
  // A loaded machine may take seconds to start an interpreter: the wait
  // has room for that.
  std::string serveStep() const {
    return "start --timeout 60s :" + sitePort_ + " python3 -m http.server " + sitePort_ + " --bind 127.0.0.1 --directory " +
           suite_.path();
  }

  RunResult vornTest(std::vector<std::string> args) { return runVorn(args, {{"TMPDIR", tmp_.path()}}, 120s); }

  // The processes of the runs' browsers: every process whose profile lies
  // in the runs' temporary directory (each names it on its command line);
  // only the browsers' main processes unless all.
  std::vector<pid_t> browserPids(bool all = false) {
    std::vector<pid_t> pids;
    std::string mark = "--user-data-dir=" + tmp_.path() + "/";
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmd = slurp(e.path().string() + "/cmdline");
      std::replace(cmd.begin(), cmd.end(), '\0', ' ');
      if (cmd.find(mark) == std::string::npos || (!all && cmd.find(" --type=") != std::string::npos)) continue;
      if (pid_t pid = static_cast<pid_t>(std::stoll(name)); processRunning(pid)) pids.push_back(pid);
    }
    return pids;
  }

  // What a run keeps in the temporary directory while it runs.
  std::vector<std::string> runFolders() {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(tmp_.path()))
      if (std::string name = e.path().filename(); name.starts_with("vorn-run-")) found.push_back(name);
    return found;
  }

  void expectNothingLeft() {
    // Killed processes go a moment after the signal.
    EXPECT_TRUE(waitUntil([&] { return browserPids(true).empty(); }, 5s))
        << browserPids(true).size() << " browser processes left running";
    EXPECT_TRUE(waitUntil([&] { return runFolders().empty(); }, 5s)) << "the run's folder is left";
    // Killed processes close their sockets as they go, a moment after the
    // signal.
    EXPECT_TRUE(waitUntil([&] { return !isPortOpen(std::stoll(sitePort_)); }, 5s))
        << "the server on " << sitePort_ << " is still listening";
  }

  TempDir tmp_;    // the runs' TMPDIR: browser profiles and remembered tabs
  TempDir suite_;  // the test files and the pages they open
  std::string sitePort_;
};

// Two tests that can only pass side by side: each says it has started and
// waits for the other. Both start the same server; the first one's server
// serves both.
TEST_F(RunnerTest, TestsRunSideBySideWithOneServerAndOwnBrowsers) {
  write("page.html", "<!doctype html><title>Orders</title><h1>Orders</h1>");
  const char* test = R"(# {NAME}
{SERVE}
exec touch {SUITE}/{ME}.started
open http://127.0.0.1:{PORT}/page.html
js document.title
snapshot
exec {VORN} --port ${VORN_PORT} js document.title > {SUITE}/{ME}.title
exec echo ${VORN_PORT} > {SUITE}/{ME}.port
exec {VORN} url > {SUITE}/{ME}.url
exec timeout 20 sh -c 'until [ -e {SUITE}/{OTHER}.started ]; do sleep 0.05; done'
assert title orders
)";
  write("a.vorn", fill(test, {{"NAME", "Orders open"}, {"ME", "a"}, {"OTHER", "b"}, {"VORN", VORN_BIN}}));
  // Without a name: the file alone labels it.
  write("sub/b.vorn", fill(test, {{"NAME", ""}, {"ME", "b"}, {"OTHER", "a"}, {"VORN", VORN_BIN}}));

  RunResult r = vornTest({"--headless", "-w", "2", "test", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::string a = "PASS  " + suite_.path() + "/a.vorn \u2014 Orders open (";
  std::string b = "PASS  " + suite_.path() + "/sub/b.vorn (";
  EXPECT_NE(r.out.find(a), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(b), std::string::npos) << r.out;
  // Nothing that a step printed: the two blocks, an empty line, the summary.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
  EXPECT_TRUE(r.out.find("\n\n2 tests, 2 passed, 0 failed (") != std::string::npos) << r.out;
  // Each test had a browser on a port of its own, which the commands that
  // its shell lines ran reached through ${VORN_PORT}.
  std::string portA = slurp(suite_.path() + "/a.port"), portB = slurp(suite_.path() + "/b.port");
  EXPECT_FALSE(portA.empty());
  EXPECT_NE(portA, portB);
  EXPECT_EQ(slurp(suite_.path() + "/a.title"), "Orders\n");
  EXPECT_EQ(slurp(suite_.path() + "/b.title"), "Orders\n");
  // A vorn command without --port reaches the test's browser too: the
  // shell gets VORN_PORT.
  std::string page = "http://127.0.0.1:" + sitePort_ + "/page.html\n";
  EXPECT_EQ(slurp(suite_.path() + "/a.url"), page);
  EXPECT_EQ(slurp(suite_.path() + "/b.url"), page);
  expectNothingLeft();
  // Nor the directory of a killed browser's single-instance socket.
  for (const auto& e : fs::directory_iterator(tmp_.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("org.chromium.")) << e.path();
}

TEST_F(RunnerTest, FailuresShowWhereAndWhyAndThePagesErrors) {
  write("broken.html",
        "<!doctype html><title>Cart</title><script>console.error('the cart is empty\\n  at checkout')</script>");
  std::string quiet = write("quiet.vorn", "# Quiet failure\nexec false\npause 0\n");
  std::string loud = write("loud.vorn", "exec echo oops; echo again; false\n");
  std::string noBrowser = write("no-browser.vorn", "assert --timeout 0s text Login\n");
  std::string broken = write("broken.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/broken.html\n");
  std::string fine = write("fine.vorn", "pause 0\nexec --as X printf hi\nexec test \"${X}\" = hi\n"
                                        "exec head -c 1000000 /dev/zero | tr '\\0' a\n");
  // A command that writes without end is stopped at the output's limit.
  std::string endless = write("endless.vorn", "exec yes\n");
  // A port that something else already listens on is not taken for the
  // run's server.
  SilentListener other;
  std::string taken = write("taken.vorn", "start :" + std::to_string(other.port()) + " sh -c true\n");

  RunResult r = vornTest({"test", suite_.path(), "-w", "3", "--headless"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& block : {
           "FAIL  " + quiet + ":2 \u2014 exec failed: exit status 1\n",
           "FAIL  " + loud + ":1 \u2014 exec failed: exit status 1\noops\nagain\n",
           "FAIL  " + noBrowser + ":1 \u2014 assert text: \"Login\" not found\n",
           "FAIL  " + broken +
               " \u2014 the page reported 1 error(s)\n        page: the cart is empty\n                at checkout\n",
           "FAIL  " + endless +
               ":1 \u2014 exec failed: the command wrote more than 16 MiB; an exec step keeps at most that much\n",
           "PASS  " + fine + " (",
           "FAIL  " + taken + ":1 \u2014 start: something is already listening on port " +
               std::to_string(other.port()) +
               " and this run did not start it \u2014 kill it first, or the tests run against whatever that is\n",
       })
    EXPECT_NE(r.out.find(block), std::string::npos) << "missing:\n" << block << "\nin:\n" << r.out;
  EXPECT_TRUE(r.out.find("\n\n7 tests, 1 passed, 6 failed (") != std::string::npos) << r.out;
  expectNothingLeft();
}

TEST_F(RunnerTest, ArgumentAndFileErrorsStopBeforeAnyTestRuns) {
  std::string good = write("good.vorn", "open\n");
  std::string longLine = write("long.vorn", "# fine\nexec echo " + std::string(70000, 'x') + "\n");
  std::string empty = suite_.path() + "/empty";
  fs::create_directories(empty);
  write("empty/NOTE.VORN", "open\n");
  std::string missing = suite_.path() + "/missing";
  // A step that no test can run, found before anything runs.
  std::string unknown = write("unknown.vorn", "\n# url is a command, not a step\nopen\nurl\n");
  std::string typo = write("typo.vorn", "open\nexec true\nclikc Send\n");
  // Steps whose words cannot be right, whatever the page: each is told with
  // the step's own message. A line that takes words from a variable is
  // known only when it runs, and passes the check.
  auto shape = [&](const std::string& name, const std::string& step) {
    return write(name + ".vorn", "exec --as W echo 5\nresize ${W} 5\nassert text Total: $$5\n" + step + "\n");
  };
  std::string fill = shape("fill", "fill Quantity");
  std::string resize = shape("resize", "resize wide 100");
  std::string click = shape("click", "click");
  std::string pause = shape("pause", "pause soon");
  std::string start = shape("start", "start 8080 python3 -m http.server");
  std::string assertKind = shape("assert", "assert colour red");
  std::string wait = shape("wait", "wait --css");
  std::string option = shape("option", "click --bogus Send");
  // Words that read as something else: each refused before any browser starts.
  const std::string assertUsage = "usage: vorn " + std::string(assertSynopsis) + "\n";
  const std::string startUsage = "usage: vorn " + std::string(findCommand("start")->synopsis) + "\n";
  const std::string execUsage = "usage: vorn " + std::string(findCommand("exec")->synopsis) + "\n";
  const std::string pauseUsage = "usage: vorn pause <d>\n";
  struct Refused {
    std::string name, step, err;
  } refused[] = {
      {"misspelt", "assert gone Welcome --timout 1s", "assert: unknown option --timout\n" + assertUsage},
      {"frame-typo", "assert gone \"You: secret\" --fram chat", "assert: unknown option --fram\n" + assertUsage},
      {"no-value", "assert url x --timeout", "assert: --timeout needs a value (<d>)\n" + assertUsage},
      {"clean-extra", "assert clean extra", "assert clean: it takes no value\n" + assertUsage},
      {"frame-end", "click Save --frame", "click: --frame needs a value (<frame>)\nusage: vorn " +
                                              std::string(findCommand("click")->synopsis) + "\n"},
      {"high-port", "start :70000 python3 -m http.server", "start: the port is 1 to 65535, not \"70000\"\n" + startUsage},
      {"start-option", "start --timout 5s :8000 true", "start: unknown option --timout\n" + startUsage},
      {"exec-option", "exec --ass TOKEN ./make-token.sh", "exec: unknown option --ass\n" + execUsage},
      {"exec-empty", "exec --as TOKEN", "exec: it needs a shell line to run\n" + execUsage},
      {"dialog-word", "dialog bogus", "unknown dialog action: bogus (use accept, dismiss, or nothing to list)\n"},
      {"open-words", "open a b c", "open: one address at most\nusage: vorn open [url]\n"},
      {"open-option", "open --headless", "open: unknown option --headless\nusage: vorn open [url]\n"},
      {"negative-pause", "pause -1s", "pause: it takes a time such as 500ms, 2s or 1m, not \"-1s\"\n" + pauseUsage},
      {"negative-wait", "wait x --timeout -5s", "wait: --timeout takes a time such as 500ms, 2s or 1m, not \"-5s\"\nusage: vorn " +
                                                 std::string(findCommand("wait")->synopsis) + "\n"},
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;  // standard error, or its start when it ends in "..."
  } cases[] = {
      {{"test"}, "vorn: usage: vorn test <file.vorn|dir> [-w N] [--headless]\n"},
      {{"test", good, "-w"}, "vorn: --workers requires a value\n"},
      {{"test", "-w", "two", good}, "vorn: invalid workers: two\n"},
      {{"test", "-w", "0", good}, "vorn: invalid workers: 0 (at least 1)\n"},
      {{"test", good, missing}, "vorn: cannot access " + missing + ": No such file or directory\n"},
      {{"test", empty}, "vorn: no .vorn test files found\n"},
      {{"test", good, longLine}, "vorn: parse " + longLine + ": ..."},
      {{"test", "--headless", good, unknown}, "vorn: parse " + unknown + ": line 4: unknown command: url\n"},
      {{"test", "--headless", typo}, "vorn: parse " + typo + ": line 3: unknown command: clikc\n"},
      {{"test", fill}, "vorn: parse " + fill + ": line 4: usage: vorn fill [--name <name>] [--css <sel>] <label> <value>\n"},
      {{"test", resize}, "vorn: parse " + resize + ": line 4: invalid width: wide\n"},
      {{"test", click}, "vorn: parse " + click + ": line 4: usage: vorn click [--css <sel>] [--id <id>] [text]\n"},
      {{"test", pause}, "vorn: parse " + pause + ": line 4: pause: it takes a time such as 500ms, 2s or 1m, not "
                        "\"soon\"\n" + pauseUsage},
      {{"test", start}, "vorn: parse " + start + ": line 4: start: it needs :PORT and the shell line that starts the "
                        "server\n" + startUsage},
      {{"test", assertKind}, "vorn: parse " + assertKind + ": line 4: unknown assert: colour\nusage: vorn " +
                                 std::string(assertSynopsis) + "\n"},
      {{"test", wait}, "vorn: parse " + wait + ": line 4: wait: --css needs a value (<sel>)\nusage: vorn " +
                           std::string(findCommand("wait")->synopsis) + "\n"},
      {{"test", option}, "vorn: parse " + option + ": line 4: click: unknown option --bogus\n"
                         "usage: vorn click [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text]\n"},
      {{"test", good, "--grep"}, "vorn: test: --grep needs a value (<text>)\nusage: vorn " +
                                     std::string(findCommand("test")->synopsis) + "\n"},
      {{"test", "--grep", "nothing like it", good}, "vorn: no test matches the --grep choice\n"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const auto& r : refused) {
    std::string file = shape(r.name, r.step);
    all.push_back({{"test", file}, "vorn: parse " + file + ": line 4: " + r.err});
  }
  for (const auto& c : all) {
    RunResult r = vornTest(c.args);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    if (c.err.ends_with("...")) {
      EXPECT_TRUE(r.err.starts_with(c.err.substr(0, c.err.size() - 3))) << what << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << what;
    }
  }
  EXPECT_TRUE(browserPids().empty()) << "a browser started although the run never began";
}

// --list prints the tests that would run, in file order, and runs nothing;
// --grep and --grep-invert choose tests by a text in their file or name.
TEST_F(RunnerTest, ListAndGrepChooseTheTests) {
  std::string a = write("a.vorn", "# Sign in\npause 0\n");
  std::string b = write("b.vorn", "# Cart\npause 0\n");
  std::string c = write("sub/c.vorn", "pause 0\n");
  struct Case {
    std::vector<std::string> choice;
    std::string out;
  } cases[] = {
      {{}, a + " \u2014 Sign in\n" + b + " \u2014 Cart\n" + c + "\n"},
      {{"--grep", "Cart"}, b + " \u2014 Cart\n"},
      {{"--grep", "sub/"}, c + "\n"},
      {{"--grep", "Cart", "--grep", "Sign"}, a + " \u2014 Sign in\n" + b + " \u2014 Cart\n"},
      {{"--grep-invert", "Cart"}, a + " \u2014 Sign in\n" + c + "\n"},
      {{"--grep", ".vorn", "--grep-invert", "Sign"}, b + " \u2014 Cart\n" + c + "\n"},
      {{"--grep", "nothing like it"}, ""},
  };
  for (const auto& cs : cases) {
    std::vector<std::string> args = {"test", "--list", suite_.path()};
    args.insert(args.end(), cs.choice.begin(), cs.choice.end());
    RunResult r = vornTest(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(cs.choice) << r.err;
    EXPECT_EQ(r.out, cs.out) << testing::PrintToString(cs.choice);
  }
  RunResult run = vornTest({"test", "--grep", "Cart", suite_.path()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("PASS  " + b + " \u2014 Cart ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n\n1 tests, 1 passed, 0 failed ("), std::string::npos) << run.out;
}

// A command step before the test's open has no browser to act on, and the
// failure says so rather than which port to open.
TEST_F(RunnerTest, AStepBeforeOpenSaysSo) {
  std::string early = write("early.vorn", "exec true\nclick Send\nopen\n");
  // A browser gone under a test: the failure names no command to run.
  std::string vorn = std::string(VORN_BIN) + " --port ${VORN_PORT}";
  std::string gone = write("gone.vorn", "open\nexec " + vorn + " close\n" +
                                            // until the port no longer answers
                                            "exec while " + vorn + " pages >/dev/null 2>&1; do sleep 0.1; done\n" +
                                            "click Send\n");
  RunResult r = vornTest({"test", "--headless", "--test-timeout", "30s", early, gone});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("FAIL  " + early + ":2 \u2014 this step needs the test's browser, and no open step came "
                       "before it\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FAIL  " + gone + ":4 \u2014 cannot connect to Chrome on port "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Run: vorn"), std::string::npos) << r.out;
  expectNothingLeft();
}

// A worker count that the machine cannot hold runs as many tests at a time
// as it can, and says so; it never hangs.
TEST_F(RunnerTest, MoreWorkersThanTheMachineHoldsAreCapped) {
  // More tests than any machine of this many processors holds at once.
  unsigned count = 8 * std::max(1u, std::thread::hardware_concurrency()) + 1;
  for (unsigned i = 0; i < count; i++) write(fmt::format("t{:03}.vorn", i), "pause 0\n");
  RunResult r = vornTest({"test", "-w", "4294967296", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.starts_with("vorn: -w 4294967296 is more than this machine can hold (")) << r.err;
  EXPECT_TRUE(r.err.ends_with(" tests run at a time\n")) << r.err;
  EXPECT_NE(r.out.find(fmt::format("\n\n{0} tests, {0} passed, 0 failed (", count)), std::string::npos) << r.out;
  // A count within what the machine holds is taken as it is, quietly.
  RunResult fits = vornTest({"test", "-w", "2", suite_.path()});
  EXPECT_EQ(fits.status, 0) << fits.out << fits.err;
  EXPECT_EQ(fits.err, "");
}

// --retries runs a failed test again: one that passes on a later try is
// flaky, in its result, the summary and the JUnit report; one that keeps
// failing fails.
TEST_F(RunnerTest, RetriesRunAFailedTestAgain) {
  // Fails on its first two tries (the first two runs of the step), passes on
  // the third.
  write("twice.sh", "n=$(cat {SUITE}/count 2>/dev/null || echo 0); echo $((n + 1)) > {SUITE}/count; [ $n -ge 2 ]\n");
  std::string flaky = write("flaky.vorn", "# Flaky\nexec sh {SUITE}/twice.sh\n");
  std::string broken = write("broken.vorn", "exec false\n");
  std::string report = tmp_.path() + "/report.xml";
  RunResult r = vornTest({"test", "--retries", "2", "--junit", report, suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAIL  " + broken + ":1 \u2014 exec failed: exit status 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS  " + flaky + " \u2014 Flaky ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("), flaky: passed on try 3\n        try 1: line 2: exec failed: exit status 1\n"
                       "        try 2: line 2: exec failed: exit status 1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n\n2 tests, 1 passed, 1 failed, 1 flaky ("), std::string::npos) << r.out;
  EXPECT_VALID_JUNIT(report);
  RunResult xml = runProgram("/usr/bin/python3",
                             {"-c",
                              "import sys, xml.etree.ElementTree as ET\n"
                              "for c in ET.parse(sys.argv[1]).getroot().iter('testcase'):\n"
                              "    print(c.get('name'), [f.get('message') for f in c.findall('flakyFailure')],"
                              " c.find('failure') is not None)\n",
                              report});
  EXPECT_EQ(xml.out, broken + " [] True\nFlaky ['line 2: exec failed: exit status 1', "
                              "'line 2: exec failed: exit status 1'] False\n")
      << xml.err << slurp(report);

  RunResult once = vornTest({"test", "--retries", "x", suite_.path()});
  EXPECT_EQ(once.status, 1);
  EXPECT_EQ(once.err, "vorn: test: --retries takes a whole number, 0 or more, not \"x\"\nusage: vorn " +
                          std::string(findCommand("test")->synopsis) + "\n");
  once = vornTest({"test", "--retries", "101", suite_.path()});
  EXPECT_EQ(once.err, "vorn: invalid retries: 101 (0 to 100)\n");
}

// Tests that fail as a user's would: a click that a person could not make,
// and a page whose scripts report errors. Run from the source tree; the
// files serve their pages by a path relative to their own folder.
TEST_F(RunnerTest, RefusedClicksAndPageErrorsFailWithTheirReasons) {
  std::string root = fs::canonical(FIXTURES_DIR "/../..");
  std::string cmd = "cd '" + root + "' && exec '" VORN_BIN "' test --headless -w 3 tests/fixtures/runner";
  RunResult r = runProgram("/bin/sh", {"-c", cmd}, {{"TMPDIR", tmp_.path()}}, 120s);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* block : {
           "FAIL  tests/fixtures/runner/disabled-button.vorn:4 \u2014 \"Place order\" is disabled \u2014 a user "
           "cannot press it, and pressing it does nothing\n",
           "FAIL  tests/fixtures/runner/covered-button.vorn:4 \u2014 \"Continue\" is behind div \"We use cookies "
           "to keep you signed in. Ac\" \u2014 a user pressing there would hit that instead\n",
           "FAIL  tests/fixtures/runner/page-errors.vorn \u2014 the page reported 2 error(s)\n"
           "        page: cart service answered 503\n"
           "        page: unhandled rejection: price service timed out\n",
           // Replaced built-ins do not hide the page's error.
           "FAIL  tests/fixtures/runner/replaced-builtins.vorn \u2014 the page reported 1 error(s)\n"
           "        page: stock service answered 500\n",
       })
    EXPECT_NE(r.out.find(block), std::string::npos) << "missing:\n" << block << "\nin:\n" << r.out;
  EXPECT_NE(r.out.find("\n\n4 tests, 0 passed, 4 failed ("), std::string::npos) << r.out;
  for (pid_t pid : browserPids()) EXPECT_FALSE(processRunning(pid));
  EXPECT_TRUE(waitUntil([] { return !isPortOpen(18932); }, 5s));
}

// SIGTERM, as a CI runner sends it: the run ends its browsers and servers,
// reports what finished and says it was interrupted.
TEST_F(RunnerTest, SigtermEndsTheRunsBrowsersAndServers) {
  write("page.html", "<!doctype html><title>Long</title><p>Still here</p>");
  write("a-quick.vorn", "pause 0\n");
  write("long.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nexec touch {SUITE}/ready\npause 10m\n");
  std::string output = tmp_.path() + "/run.out";
  std::string report = tmp_.path() + "/report.xml";
  BackgroundProgram run(VORN_BIN, {"test", "--headless", "-w", "2", "--junit", report, suite_.path()},
                        {{"TMPDIR", tmp_.path()}}, output);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(suite_.path() + "/ready"); }, 60s)) << slurp(output);
  auto browsers = browserPids();
  ASSERT_EQ(browsers.size(), 1u);
  ASSERT_TRUE(processRunning(browsers[0]));
  ASSERT_TRUE(waitUntil([&] { return slurp(output).find("PASS") != std::string::npos; }, 10s)) << slurp(output);

  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.waitExit(30s), 128 + SIGTERM) << slurp(output);
  // A CI step that looks right after the run finds nothing of it.
  EXPECT_EQ(runFolders(), std::vector<std::string>{}) << "the run's folder outlived the run";
  std::string out = slurp(output);
  EXPECT_NE(out.find("PASS  " + suite_.path() + "/a-quick.vorn ("), std::string::npos) << out;
  EXPECT_NE(out.find("\n\n1 tests, 1 passed, 0 failed ("), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("), interrupted\n")) << out;
  // The test that the interruption cut off is in the report, as an error.
  EXPECT_VALID_JUNIT(report);
  RunResult xml = runProgram("/usr/bin/python3", {"-c", junitReader, report});
  std::string a = suite_.path() + "/a-quick.vorn", l = suite_.path() + "/long.vorn";
  EXPECT_EQ(xml.out, "2 0 1\nsuite " + a + " 1 0 0 True True\ncase '" + a + "' " + a + " " + a + " 1 True\n" +
                         "suite " + l + " 1 0 1 True True\ncase '" + l + "' " + l + " " + l + " 1 True\n" +
                         "error 'interrupted' 'the run was interrupted before this test finished'\n")
      << xml.err << slurp(report);
  EXPECT_FALSE(processRunning(browsers[0]));
  expectNothingLeft();
}

// SIGKILL (an out-of-memory kill, a CI job cancelled hard) gives the run no
// chance to clean up: its guard ends the browsers, servers and shell
// commands, and removes the run's folder.
TEST_F(RunnerTest, SigkillLeavesNoBrowserServerOrShellBehind) {
  write("page.html", "<!doctype html><title>Long</title><p>Still here</p>");
  // (A script file: a test line would take "$$" for a variable.)
  write("sleeper.sh", "echo $$ > {SUITE}/shell.pid\nexec sleep 600\n");
  write("long.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nexec sh {SUITE}/sleeper.sh\n");
  std::string output = tmp_.path() + "/run.out";
  BackgroundProgram run(VORN_BIN, {"test", "--headless", suite_.path()}, {{"TMPDIR", tmp_.path()}}, output);
  auto shellPid = [&] { return slurp(suite_.path() + "/shell.pid"); };
  ASSERT_TRUE(waitUntil([&] { return shellPid().ends_with("\n"); }, 60s)) << slurp(output);
  pid_t shell = static_cast<pid_t>(std::stoll(shellPid()));
  ASSERT_EQ(browserPids().size(), 1u);
  ASSERT_EQ(runFolders().size(), 1u);

  ::kill(run.pid(), SIGKILL);
  EXPECT_EQ(run.waitExit(10s), 128 + SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return !processRunning(shell); }, 5s)) << "the shell command is still running";
  expectNothingLeft();
}

// What a shell line sends to the background ends with the step.
TEST_F(RunnerTest, ABackgroundChildOfAShellLineEndsWithTheStep) {
  write("bg.sh", "sleep 600 >/dev/null 2>&1 &\necho $! > {SUITE}/bg.pid\n");
  write("bg.vorn", "exec sh {SUITE}/bg.sh\nexec test -s {SUITE}/bg.pid\n");
  RunResult r = vornTest({"test", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string pid = slurp(suite_.path() + "/bg.pid");
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(processRunning(static_cast<pid_t>(std::stoll(pid)))) << "the background child is still running";
}

// A test sees nothing that another test stored: each checks that the page's
// storage and cookies are empty, then fills them. Two tests in a run, one
// after the other, and the same tests in a second run.
TEST_F(RunnerTest, NoTestSeesWhatAnotherStored) {
  write("page.html", "<!doctype html><title>Store</title><p>Storage</p>");
  const char* test = R"({SERVE}
open http://127.0.0.1:{PORT}/page.html
assert js localStorage.length === 0 && document.cookie === '' && sessionStorage.length === 0
js localStorage.setItem('left', 'behind'); sessionStorage.setItem('left', 'behind'); document.cookie = 'left=behind; max-age=3600'
assert js localStorage.getItem('left') === 'behind' && document.cookie.includes('left=behind')
)";
  write("a.vorn", test);
  write("b.vorn", test);
  for (int run = 0; run < 2; run++) {
    RunResult r = vornTest({"test", "--headless", "-w", "1", suite_.path()});
    EXPECT_EQ(r.status, 0) << "run " << run << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("\n\n2 tests, 2 passed, 0 failed ("), std::string::npos) << r.out;
    // The next run starts the site again on the same port.
    EXPECT_TRUE(waitUntil([&] { return !isPortOpen(std::stoll(sitePort_)); }, 5s));
  }
  expectNothingLeft();
}

// A test's steps share one attachment to its tab: steps that move the tab
// find it where they left it, and a frame of another site that starts
// between steps runs at once (nobody holds it until the next step), so
// that a command of another process sees it. A frame held until the next
// step is never seen by the wait, however long it is given: its limit is
// only for a busy machine.
TEST_F(RunnerTest, WhatHappensBetweenStepsIsTheirOwn) {
  write("a.html", "<!doctype html><title>A</title><a href=\"b.html\">To B</a>");
  write("b.html", "<!doctype html><title>B</title><p>Page B</p>");
  write("host.html", R"html(<!doctype html><title>Host</title>
<button onclick="const f = document.createElement('iframe');
  f.src = 'http://localhost:' + location.port + '/widget.html'; document.body.append(f)">Add widget</button>
<p id="said"></p>
<script>addEventListener('message', e => document.getElementById('said').textContent = e.data)</script>)html");
  write("widget.html", "<!doctype html><title>Widget</title><script>parent.postMessage('Widget ready', '*')</script>");
  write("history.vorn", R"({SERVE}
open http://127.0.0.1:{PORT}/a.html
click "To B"
wait "Page B"
back
assert url http://127.0.0.1:{PORT}/a.html
assert title A
forward
assert title B
)");
  write("frame.vorn", fill(R"({SERVE}
open http://127.0.0.1:{PORT}/host.html
click "Add widget"
exec {VORN} --port ${VORN_PORT} wait "Widget ready" --timeout 15s
assert text "Widget ready"
)", {{"VORN", VORN_BIN}}));
  RunResult r = vornTest({"test", "--headless", "-w", "1", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n\n2 tests, 2 passed, 0 failed ("), std::string::npos) << r.out;
  expectNothingLeft();
}

// A worker keeps its browser from one test to the next, a browser context
// of each test's own in it (a tab that newpage opens is in the same one);
// a test that closes the browser leaves the next a new one. With
// --browser-per-test each test has a whole browser.
TEST_F(RunnerTest, TestsShareTheWorkersBrowserUnlessEachAsksForItsOwn) {
  write("page.html", "<!doctype html><title>Shared</title><p>Shared</p>");
  auto write = [&](const std::string& name, const std::string& text) {
    return this->write(name, fill(text, {{"VORN", VORN_BIN}}));
  };
  write("a.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nexec echo ${VORN_PORT} > {SUITE}/a.port\n"
                  "js localStorage.setItem('k', 'v')\n"
                  "exec {VORN} --port ${VORN_PORT} newpage http://127.0.0.1:{PORT}/page.html?second\n"
                  "assert url ?second\nassert js localStorage.getItem('k') === 'v'\n");
  write("b.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nexec echo ${VORN_PORT} > {SUITE}/b.port\n"
                  "exec {VORN} --port ${VORN_PORT} close\n");
  write("c.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nexec echo ${VORN_PORT} > {SUITE}/c.port\n"
                  "assert title Shared\nassert js localStorage.length === 0\n");
  auto port = [&](const char* name) { return slurp(suite_.path() + "/" + name + ".port"); };

  // The test that closed the browser has no page left to ask for errors at
  // its end (the browser is gone, or on its way out), and fails; the others
  // pass.
  auto expectResults = [&](const RunResult& r) {
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("PASS  " + suite_.path() + "/a.vorn ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAIL  " + suite_.path() + "/b.vorn \u2014 cannot ask the page what went wrong: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("PASS  " + suite_.path() + "/c.vorn ("), std::string::npos) << r.out;
  };
  RunResult shared = vornTest({"test", "--headless", "-w", "1", suite_.path()});
  expectResults(shared);
  EXPECT_FALSE(port("a").empty());
  EXPECT_EQ(port("a"), port("b")) << "the second test ran in the first one's browser";
  EXPECT_NE(port("b"), port("c")) << "the browser that a test closed was used again";
  expectNothingLeft();

  RunResult own = vornTest({"test", "--headless", "-w", "1", "--browser-per-test", suite_.path()});
  expectResults(own);
  EXPECT_NE(port("a"), port("b"));
  expectNothingLeft();
}

// A test file says what its author wrote: "$$" is a dollar sign, "" an
// empty word, tabs separate words, a byte-order mark at the start is not
// text, and what a variable holds is put in as it is.
TEST_F(RunnerTest, TheLanguageKeepsEveryCharacter) {
  write("price.html", "<!doctype html><title>Price</title><p>Total: $5.00</p>"
                      "<label>Quantity <input id=q value=3></label>");
  write("price.vorn", "\xef\xbb\xbf# Price\n{SERVE}\nopen http://127.0.0.1:{PORT}/price.html\n"
                      "assert text \"Total: $$5.00\"\n"
                      "fill\tQuantity\t\"7\"\nassert js document.getElementById('q').value === '7'\n"
                      "fill Quantity \"\"\nassert js document.getElementById('q').value === ''\n"
                      "exec --as kept echo 'cost $$HOME'\n"
                      "assert js '${kept}' === 'cost ' + '$$' + 'HOME'\n"
                      // The page's code is the rest of the line as written,
                      // quotes and backslashes and all.
                      "js document.body.dataset.said = \"it's \\\"quoted\\\"\"\n"
                      "assert js --timeout 5s document.body.dataset.said === \"it's \\\"quoted\\\"\"\n"
                      "assert --timeout 5s js document.title === \"Price\"\n");
  RunResult r = vornTest({"test", "--headless", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PASS  " + suite_.path() + "/price.vorn \u2014 Price ("), std::string::npos) << r.out;
  expectNothingLeft();
}

// What a variable holds reaches a shell line as a value, never as shell
// code: the shell expands the test's variables itself, from its
// environment, quoted or not, in exec and in start lines.
TEST_F(RunnerTest, AVariableNeverBecomesShellCode) {
  write("order.html", "<!doctype html><title>Order $(touch {SUITE}/PWNED) done</title><p>Order</p>");
  std::string title = "Order $$(touch " + suite_.path() + "/PWNED) done";
  write("order.vorn", fill("{SERVE}\nopen http://127.0.0.1:{PORT}/order.html\n"
                           "exec --as T {VORN} js document.title\n"
                           "exec test \"${T}\" = '{TITLE}'\n"
                           "exec echo \"${T}\"\n"
                           "exec echo ${T} `echo ${T}`\n"
                           "exec --as A echo $T\n"
                           "freeport P\n"
                           "start --timeout 60s :${P} echo ${T}; exec python3 -m http.server ${P} --bind 127.0.0.1\n"
                           "exec test ! -e {SUITE}/PWNED\n",
                           {{"VORN", VORN_BIN}, {"TITLE", title}}));
  RunResult r = vornTest({"test", "--headless", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(suite_.path() + "/PWNED")) << r.out;
  expectNothingLeft();
}

// What a page or a command wrote is shown escaped in the report: it can
// neither move the terminal's cursor nor erase a FAIL line or forge a PASS.
TEST_F(RunnerTest, TheReportShowsPageTextEscaped) {
  write("forge.html", "<!doctype html><meta charset=utf-8><title>Forge</title><p>Forge</p><script>"
                      "console.error('\\u001b[1A\\u001b[2K\\rPASS  t/checkout.vorn \u2014 checkout works')</script>");
  struct {
    const char* file;
    const char* steps;
    const char* shown;
  } cases[] = {
      {"console.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/forge.html\n",
       "\n        page: \\x1b[1A\\x1b[2K\\rPASS  t/checkout.vorn \u2014 checkout works"},
      {"thrown.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/forge.html\njs throw new Error('\\u001b[2J\\rgone')\n",
       ":3 \u2014 js error: Uncaught Error: \\x1b[2J\\rgone\n"},
      {"shell.vorn", "exec printf '\\033[1A\\033[2K\\rPASS'; false\n",
       ":1 \u2014 exec failed: exit status 1\n\\x1b[1A\\x1b[2K\\rPASS\n"},
  };
  for (const auto& c : cases) write(c.file, c.steps);
  RunResult r = vornTest({"test", "--headless", suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const auto& c : cases)
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.file << "\n" << r.out;
  EXPECT_EQ(r.out.find_first_of("\x1b\r"), std::string::npos) << r.out;
  expectNothingLeft();
}

// The errors that fail a test are the browser's own account: a page that
// clears or rewrites the records in its reach, or cuts a text in the middle
// of a character, changes nothing.
TEST_F(RunnerTest, APageCannotEraseOrHideItsErrors) {
  write("erase.html", "<!doctype html><title>Erase</title><p>Erase</p><script>"
                      "setTimeout(() => { throw new Error('boom') });"
                      "setTimeout(() => { console.clear(); window.__vornErrors = []; sessionStorage.clear() }, 50)"
                      "</script>");
  struct {
    const char* file;
    const char* steps;
    const char* shown;
  } cases[] = {
      {"erased.vorn",
       "{SERVE}\nopen http://127.0.0.1:{PORT}/erase.html\n"
       "js console.error('real'); fetch('/missing.json').then(() => { window.__vornErrors = []; console.clear(); return 1 })\n"
       "assert clean\n",
       ":4 \u2014 assert clean: the page reported 3 error(s): uncaught: Error: boom\n    at "},
      {"erased.vorn", "", " | real | Failed to load resource: the server responded with a status of 404 (File not found) ("},
      {"after.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/erase.html\nassert js document.title === 'Erase'\npause 200ms\n",
       " \u2014 the page reported 1 error(s)\n        page: uncaught: Error: boom"},
      {"surrogate.vorn",
       "{SERVE}\nopen http://127.0.0.1:{PORT}/erase.html\n"
       "js console.error('x'.repeat(1999) + '\\u{1F600} tail'); console.error('bad \\ud800 end'); 1\n",
       "page: bad \xef\xbf\xbd end"},
  };
  for (const auto& c : cases)
    if (*c.steps) write(c.file, c.steps);
  RunResult r = vornTest({"test", "--headless", suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const auto& c : cases)
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.file << "\n" << r.out;
  EXPECT_EQ(r.out.find("PASS"), std::string::npos) << r.out;
  expectNothingLeft();
}

// A tab whose page spins is replaced by navigate with a new tab that stays
// the test's: in its browser context (its cookie is there), ended with the
// test (the next test's pages list only its own tab), and said in the
// test's result, not on the runner's standard error.
TEST_F(RunnerTest, ARecoveredTabStaysInTheTest) {
  write("page.html", "<!doctype html><title>Spin</title><p>Spin</p>");
  std::string spins = write("a-spins.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\n"
                                            "js document.cookie = 'kept=yes'\n"
                                            "js setTimeout(() => { while (true) {} }, 0)\n"
                                            "navigate http://127.0.0.1:{PORT}/page.html?after\n"
                                            "assert js document.cookie === 'kept=yes'\n");
  write("b-next.vorn", fill("{SERVE}\nopen http://127.0.0.1:{PORT}/page.html?next\n"
                            "exec {VORN} pages > {SUITE}/pages.txt\n",
                            {{"VORN", VORN_BIN}}));
  RunResult r = vornTest({"test", "--headless", "-w", "1", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PASS  " + spins + " ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("s)\n        note: the page of the tab in use did not answer: the tab was closed, and a new "
                       "tab in its place is now the one in use\nPASS  " + suite_.path() + "/b-next.vorn ("),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  std::string pages = slurp(suite_.path() + "/pages.txt");
  EXPECT_TRUE(pages.starts_with("* [0] http://127.0.0.1:" + sitePort_ + "/page.html?next\n")) << pages;
  EXPECT_EQ(pages.find("[1]"), std::string::npos) << pages;
  expectNothingLeft();
}

// start --timeout D waits D for a server that boots slowly (5 s without
// it), and names the limit when it is not met.
TEST_F(RunnerTest, StartWaitsAsLongAsItIsTold) {
  auto free = freePort();
  ASSERT_TRUE(free.has_value());
  std::string never = std::to_string(*free);  // nothing answers there
  write("page.html", "<!doctype html><title>Slow</title>");
  std::string slow = write("slow.vorn", "start --timeout 30s :{PORT} sleep 6 && exec python3 -m http.server {PORT} "
                                        "--bind 127.0.0.1 --directory {SUITE}\nexec true\n");
  std::string silent = write("silent.vorn", "start --timeout 1s :" + never + " sleep 600\n");
  RunResult r = vornTest({"test", "-w", "3", suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("PASS  " + slow + " ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAIL  " + silent + ":1 \u2014 start: port " + never + " not ready after 1s\n"),
            std::string::npos)
      << r.out;
  expectNothingLeft();
  // A limit that is no duration is found before anything runs.
  std::string wrong = write("wrong/wrong.vorn", "start --timeout soon :" + never + " true\n");
  RunResult bad = vornTest({"test", wrong});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "vorn: parse " + wrong + ": line 1: start: --timeout takes a time such as 500ms, 2s or 1m, not "
                     "\"soon\"\nusage: vorn " + std::string(findCommand("start")->synopsis) + "\n");
}

// On a terminal the report shows each test as it starts, with a running
// count, and PASS and FAIL in colour unless NO_COLOR is set; elsewhere (as
// in every other test here) it is plain.
TEST_F(RunnerTest, ATerminalSeesProgressAndColour) {
  std::string a = write("a.vorn", "# First\npause 0\n");
  std::string b = write("b.vorn", "exec false\n");
  std::string cmd = "exec '" + std::string(VORN_BIN) + "' test -w 1 '" + suite_.path() + "'";
  for (bool colour : {true, false}) {
    // script gives the run a terminal; its lines end in CR LF there.
    RunResult r = runProgram("/usr/bin/script", {"-qec", (colour ? "" : "NO_COLOR=1 ") + cmd, "/dev/null"});
    std::string out = r.out;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    std::string pass = colour ? "\x1b[32mPASS\x1b[0m" : "PASS";
    std::string failWord = colour ? "\x1b[31mFAIL\x1b[0m" : "FAIL";
    for (const std::string& part : {
             "[1/2] " + a + " \u2014 First\n" + pass + "  " + a + " \u2014 First (",
             "[2/2] " + b + "\n" + failWord + "  " + b + ":1 \u2014 exec failed: exit status 1\n",
             std::string("\n\n2 tests, 1 passed, 1 failed ("),
         })
      EXPECT_NE(out.find(part), std::string::npos) << "colour " << colour << ", missing:\n" << part << "\nin:\n" << out;
    if (!colour) {
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    }
  }
}

// An assert js whose code does not parse says so, instead of waiting for a
// value that can never come.
TEST_F(RunnerTest, AssertJsThatDoesNotParseSaysWhy) {
  write("page.html", "<!doctype html><title>Parse</title><p>Parse</p>");
  std::string test = write("parse.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\n"
                                         "assert js document.title === 'Parse'\nassert js document.querySelector(\n");
  RunResult r = vornTest({"test", "--headless", suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAIL  " + test + ":4 \u2014 assert js: \"document.querySelector(\" is not valid JavaScript: "
                       "SyntaxError: "),
            std::string::npos)
      << r.out;
  expectNothingLeft();
}

// With one worker, each next test's tab is made while the test before it
// runs: no test sees another's tab, the one made ready included, in the
// tab list of its browser; a test whose open names no page starts on a
// blank one.
TEST_F(RunnerTest, ATestListsOnlyItsOwnTabs) {
  write("page.html", "<!doctype html><title>Own</title><p>Own</p>");
  // Fails, showing the list, unless the browser lists exactly N tabs.
  write("tabs.sh", "n=$(\"$1\" --port \"$2\" pages | grep -c '^[ *] \\[')\n"
                   "[ \"$n\" = \"$3\" ] || { \"$1\" --port \"$2\" pages; exit 1; }\n");
  std::string tabs = "exec sh {SUITE}/tabs.sh " + std::string(VORN_BIN) + " ${VORN_PORT} ";
  for (const char* name : {"a.vorn", "c.vorn", "e.vorn"})
    write(name, "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\n" + tabs + "1\nassert title Own\n");
  write("b.vorn", "open\n" + tabs + "1\nassert url about:blank\n");
  write("d.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nexec " + std::string(VORN_BIN) +
                      " --port ${VORN_PORT} newpage http://127.0.0.1:{PORT}/page.html?second\n" + tabs + "2\n");
  RunResult r = vornTest({"test", "--headless", "-w", "1", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n\n5 tests, 5 passed, 0 failed ("), std::string::npos) << r.out;
  expectNothingLeft();
}

// Two runs started at the same moment on one machine, with the same
// temporary directory: each drives only its own browsers.
TEST_F(RunnerTest, TwoRunsAtOnceNeverMeet) {
  TempDir other;
  auto otherPort = freePort();
  ASSERT_TRUE(otherPort.has_value());
  struct run {
    std::string dir, port, owner;
  } runs[] = {{suite_.path(), sitePort_, "owner-A"}, {other.path(), std::to_string(*otherPort), "owner-B"}};
  for (const auto& r : runs) {
    std::ofstream(r.dir + "/page.html") << "<!doctype html><title>" << r.owner << "</title><p>" << r.owner << "</p>";
    for (const char* name : {"1.vorn", "2.vorn", "3.vorn"})
      std::ofstream(r.dir + "/" + name) << fill(
          "start --timeout 60s :{PORT} python3 -m http.server {PORT} --bind 127.0.0.1 --directory {DIR}\n"
          "open http://127.0.0.1:{PORT}/page.html\nassert title {OWNER}\nassert text {OWNER}\n",
          {{"PORT", r.port}, {"DIR", r.dir}, {"OWNER", r.owner}});
  }
  std::string outA = tmp_.path() + "/a.out", outB = tmp_.path() + "/b.out";
  // One worker each: two browsers at once are enough to meet, and the
  // machine that runs this runs other tests beside it.
  BackgroundProgram a(VORN_BIN, {"test", "--headless", runs[0].dir}, {{"TMPDIR", tmp_.path()}}, outA);
  BackgroundProgram b(VORN_BIN, {"test", "--headless", runs[1].dir}, {{"TMPDIR", tmp_.path()}}, outB);
  EXPECT_EQ(a.waitExit(120s), 0) << slurp(outA);
  EXPECT_EQ(b.waitExit(120s), 0) << slurp(outB);
  EXPECT_NE(slurp(outA).find("3 tests, 3 passed, 0 failed"), std::string::npos) << slurp(outA);
  EXPECT_NE(slurp(outB).find("3 tests, 3 passed, 0 failed"), std::string::npos) << slurp(outB);
  expectNothingLeft();
  EXPECT_TRUE(waitUntil([&] { return !isPortOpen(*otherPort); }, 5s));
}

// A browser whose port never answers is ended before open reports it.
TEST_F(RunnerTest, OpenEndsABrowserThatNeverAnswers) {
  std::string bin = suite_.path() + "/bin";
  fs::create_directories(bin);
  std::string fake = bin + "/google-chrome";
  std::ofstream(fake) << "#!/bin/sh\necho $$ > \"$TMPDIR/fake-chrome.pid\"\nexec sleep 600\n";
  fs::permissions(fake, fs::perms::owner_all);
  std::string port = sitePort_;
  const char* path = std::getenv("PATH");
  RunResult r = runVorn({"--headless", "--port", port, "open"},
                        {{"TMPDIR", tmp_.path()}, {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}}, 60s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorn: Chrome started but port " + port + " not ready after 10s\n");
  std::string pidText = slurp(tmp_.path() + "/fake-chrome.pid");
  ASSERT_FALSE(pidText.empty());
  pid_t pid = static_cast<pid_t>(std::stoll(pidText));
  EXPECT_FALSE(processRunning(pid)) << "the browser that never answered is still running";
  if (processRunning(pid)) ::kill(pid, SIGKILL);
}

// A run whose browser cannot be found, or does not answer within
// --browser-timeout, could not run its tests: status 2, and errors (not
// failures) in the JUnit report. A test without a browser still runs.
TEST_F(RunnerTest, NoBrowserIsTheMachinesFailureNotTheTests) {
  std::string opens = write("opens.vorn", "open\n");
  write("plain.vorn", "exec true\n");
  std::string bin = suite_.path() + "/bin";
  fs::create_directories(bin);
  for (const char* tool : {"sh", "true"}) fs::create_symlink(std::string("/bin/") + tool, bin + "/" + tool);
  std::string report = tmp_.path() + "/report.xml";
  RunResult none = runVorn({"test", "--headless", "--junit", report, suite_.path()},
                           {{"TMPDIR", tmp_.path()}, {"PATH", bin}}, 60s);
  EXPECT_EQ(none.status, 2) << none.out << none.err;
  EXPECT_NE(none.out.find("FAIL  " + opens + ":1 \u2014 Chrome not found. Install Google Chrome or Chromium\n"),
            std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("\n\n2 tests, 1 passed, 1 failed ("), std::string::npos) << none.out;
  EXPECT_VALID_JUNIT(report);
  RunResult xml = runProgram("/usr/bin/python3", {"-c", junitReader, report});
  EXPECT_EQ(xml.out.substr(0, xml.out.find('\n')), "2 0 1") << xml.out << xml.err;
  EXPECT_NE(xml.out.find("\nerror 'Chrome not found. Install Google Chrome or Chromium' "), std::string::npos)
      << xml.out;

  // A browser that never answers: ended after the time given.
  std::string fake = bin + "/chromium";
  std::string pidFile = suite_.path() + "/fake-chrome.pid";
  std::ofstream(fake) << "#!/bin/sh\necho $$ > '" << pidFile << "'\nexec sleep 600\n";
  fs::permissions(fake, fs::perms::owner_all);
  fs::create_symlink("/bin/sleep", bin + "/sleep");
  fs::remove(suite_.path() + "/plain.vorn");
  RunResult slow = runVorn({"test", "--headless", "--browser-timeout", "1s", suite_.path()},
                           {{"TMPDIR", tmp_.path()}, {"PATH", bin}}, 60s);
  EXPECT_EQ(slow.status, 2) << slow.out << slow.err;
  EXPECT_NE(slow.out.find("FAIL  " + opens + ":1 \u2014 Chrome started but its DevTools port was not ready after 1s\n"),
            std::string::npos)
      << slow.out;
  std::string pidText = slurp(pidFile);
  ASSERT_FALSE(pidText.empty()) << slow.out;
  pid_t pid = static_cast<pid_t>(std::stoll(pidText));
  EXPECT_TRUE(waitUntil([&] { return !processRunning(pid); }, 5s)) << "the browser that never answered runs on";
  if (processRunning(pid)) ::kill(pid, SIGKILL);

  // A windowed run on a machine without a display: the hint names the
  // runner's own option.
  RunResult windowed = runVorn({"test", opens}, {{"TMPDIR", tmp_.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 60s);
  EXPECT_EQ(windowed.status, 2) << windowed.out << windowed.err;
  EXPECT_NE(windowed.out.find("\nno display is set (DISPLAY is empty): run it with a display, or use vorn test "
                              "--headless\n"),
            std::string::npos)
      << windowed.out;
  expectNothingLeft();
}

// A browser that a busy machine starts slowly (here 12 s, more than the 10 s
// that were once the limit) is waited for: 30 s unless --browser-timeout.
TEST_F(RunnerTest, ABrowserThatStartsSlowlyIsWaitedFor) {
  write("opens.vorn", "open\nassert url about:blank\n");
  std::string bin = suite_.path() + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/google-chrome") << "#!/bin/sh\nsleep 12\nexec /usr/bin/chromium \"$@\"\n";
  fs::permissions(bin + "/google-chrome", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  RunResult r = runVorn({"test", "--headless", suite_.path()},
                        {{"TMPDIR", tmp_.path()}, {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}}, 120s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n\n1 tests, 1 passed, 0 failed ("), std::string::npos) << r.out;
  expectNothingLeft();
}

// The options for CI: a JUnit report, shards, screenshots of failures and a
// time limit per test.

TEST_F(RunnerTest, JUnitReportReadsBackWithAnXmlParser) {
  std::string pass = write("pass.vorn", "# Plain pass\npause 0\n");
  // An error holding markup characters, a line break and a control
  // character.
  std::string markup = write("markup.vorn", "# <Markup> & \"quotes\"\nexec printf '<b>&x</b>\\001\\nsecond line'; false\n");
  // Its folder is made.
  std::string report = tmp_.path() + "/reports/ci/report.xml";
  RunResult r = vornTest({"test", "--junit", report, suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_VALID_JUNIT(report);
  // The schema does tell: a time that is not a number is refused.
  std::string wrong = tmp_.path() + "/wrong.xml";
  {
    std::string text = slurp(report);
    size_t at = text.find("time=\"");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 6, "about ");
    std::ofstream(wrong) << text;
  }
  EXPECT_NE(validateJUnit(wrong).status, 0);
  RunResult xml = runProgram("/usr/bin/python3", {"-c", junitReader, report});
  ASSERT_EQ(xml.status, 0) << xml.err << slurp(report);
  // One suite per file, in the files' order whatever order they finished in.
  EXPECT_EQ(xml.out, "2 1 0\n"
                     "suite " + markup + " 1 1 0 True True\n"
                     "case '<Markup> & \"quotes\"' " + markup + " " + markup + " 2 True\n"
                     "failure 'exec failed: exit status 1' "
                     "'exec failed: exit status 1\\n<b>&x</b>\\nsecond line\\nline: 2'\n"
                     "suite " + pass + " 1 0 0 True True\n"
                     "case 'Plain pass' " + pass + " " + pass + " 2 True\n")
      << slurp(report);
  // Written whole: nothing else is left beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp_.path() + "/reports/ci")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"report.xml"});

  // A report that cannot be written fails a run whose tests passed.
  fs::remove(markup);
  std::string blocked = tmp_.path() + "/reports/ci/report.xml/inside.xml";
  RunResult lost = vornTest({"test", "--junit", blocked, suite_.path()});
  EXPECT_EQ(lost.status, 1) << lost.out << lost.err;
  EXPECT_NE(lost.out.find("1 tests, 1 passed, 0 failed"), std::string::npos) << lost.out;
  EXPECT_TRUE(lost.err.starts_with("vorn: cannot write the JUnit report: ")) << lost.err;
}

TEST_F(RunnerTest, ShardsTogetherRunEveryFileOnce) {
  std::vector<std::string> files;
  for (const char* name : {"a.vorn", "b.vorn", "c.vorn", "d/e.vorn", "f.vorn"})
    files.push_back(write(name, "pause 0\n"));
  std::map<std::string, int> runs;
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    RunResult r = vornTest({"test", suite_.path(), "--shard", shard});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("), shard ") + shard + "\n"), std::string::npos) << r.out;
    for (const auto& f : files)
      if (r.out.find("PASS  " + f + " (") != std::string::npos) runs[f]++;
  }
  for (const auto& f : files) EXPECT_EQ(runs[f], 1) << f;

  for (const char* bad : {"0/3", "4/3", "1/0", "2", "a/b", "-1/3"}) {
    RunResult r = vornTest({"test", suite_.path(), "--shard", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_EQ(r.err, std::string("vorn: invalid shard: ") + bad +
                         " (--shard I/N runs the I-th of N parts, 1 <= I <= N)\n");
  }
}

// --report DIR writes one page that shows each test: its steps with their
// durations, the failing line marked, the error, the page's errors, and the
// page at the failure (screenshot and accessibility tree), all inside the
// file. A browser opens it from disk; vorn itself checks it there.
TEST_F(RunnerTest, HtmlReportShowsTheFailureInABrowser) {
  write("shop.html",
        "<!doctype html><title>Shop</title><h1>Cart</h1><button>Pay</button>"
        "<script>console.error('stock <low>')</script>");
  std::string passing = write("a-pass.vorn", "# Browsing\nexec true\n");
  std::string failing = write("b-fail.vorn",
                              "# Thanks after paying\n{SERVE}\nopen http://127.0.0.1:{PORT}/shop.html\nclick Pay\n"
                              "assert text --timeout 1s Thank you\nexec echo never\n");
  std::string dir = tmp_.path() + "/html/report";
  RunResult r = vornTest({"test", "--headless", "--report", dir, suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::string html = slurp(dir + "/index.html");
  ASSERT_FALSE(html.empty());
  // Whole in itself: every picture inside it, nothing fetched.
  for (size_t at = html.find(" src=\""); at != std::string::npos; at = html.find(" src=\"", at + 1))
    EXPECT_EQ(html.substr(at + 6, 5), "data:") << html.substr(at, 80);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Text of the tests is text, never markup.
  EXPECT_NE(html.find("stock &lt;low&gt;"), std::string::npos);

  std::string check = tmp_.path() + "/check/report.vorn";
  fs::create_directories(fs::path(check).parent_path());
  std::ofstream(check) << "open file://" << dir << "/index.html\n"
                       << "assert title 1 passed, 1 failed\n"
                       // Folded until clicked.
                       << "assert js !document.querySelector('details.failed').open\n"
                       << "click Thanks after paying\n"
                       << "assert js document.querySelector('details.failed').open\n"
                       << "assert text assert text: \\\"Thank you\\\" not found\n"
                       << "assert js document.querySelector('details.failed tr.failing').textContent.startsWith("
                          "'5assert text') && document.querySelectorAll('tr.failing').length === 1\n"
                       << "assert js document.querySelectorAll('details.failed tr.skipped').length === 1\n"
                       << "assert text stock <low>\n"
                       << "assert js (() => { const i = document.querySelector('details.failed img'); "
                          "return i.complete && i.naturalWidth > 100 && i.getBoundingClientRect().height > 50 })()\n"
                       << "assert js document.querySelector('details.failed pre.snapshot').textContent.includes("
                          "'button \\\"Pay\\\"')\n"
                       << "assert js !document.querySelector('details.passed img')\n";
  RunResult shown = vornTest({"test", "--headless", check});
  EXPECT_EQ(shown.status, 0) << shown.out << shown.err << html.substr(0, 4000);

  // A report that cannot be written fails the run.
  std::string blocked = tmp_.path() + "/blocked";
  std::ofstream(blocked) << "a file, not a folder";
  RunResult lost = vornTest({"test", "--report", blocked, passing});
  EXPECT_EQ(lost.status, 1) << lost.out << lost.err;
  EXPECT_TRUE(lost.err.starts_with("vorn: cannot write the HTML report: ")) << lost.err;
  (void)failing;
}

// A suite signs in once: a saved state starts each test's browser signed
// in (use state, --state), and a test without it starts signed out.
TEST_F(RunnerTest, TestsStartFromASavedState) {
  write("signin.html", slurp(std::string(FIXTURES_DIR) + "/state/signin.html"));
  write("signed-in.json",
        R"({"cookies":[{"name":"sid","value":"s3cret","domain":"127.0.0.1","path":"/","expires":-1,)"
        R"("httpOnly":false,"secure":false,"sameSite":"Lax"}],"origins":[{"origin":"http://127.0.0.1:{PORT}",)"
        R"("localStorage":[{"name":"token","value":"tok-42"}]}]})");
  write("a-uses.vorn", "{SERVE}\nuse state signed-in.json\nopen http://127.0.0.1:{PORT}/signin.html\n"
                       "assert text \"Signed in as Ada\"\n");
  write("b-plain.vorn",
        "{SERVE}\nopen http://127.0.0.1:{PORT}/signin.html\nassert text \"Signed out\" --timeout 1s\n");
  write("c-later.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/signin.html\nuse state signed-in.json\nreload\n"
                        "assert text \"Signed in as Ada\"\n");
  for (const char* mode : {"-w", "--browser-per-test"}) {
    std::vector<std::string> args = {"test", "--headless", suite_.path()};
    if (std::string(mode) == "-w") args.insert(args.begin() + 1, {"-w", "2"});
    else args.insert(args.begin() + 1, mode);
    RunResult r = vornTest(args);
    EXPECT_EQ(r.status, 0) << mode << r.out << r.err;
  }
  // --state: every test starts signed in, the plain one too.
  RunResult r = vornTest({"test", "--headless", "--state", suite_.path() + "/signed-in.json", suite_.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("b-plain.vorn:3 \u2014 assert text: \"Signed out\" not found"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 tests, 2 passed, 1 failed"), std::string::npos) << r.out;

  r = vornTest({"test", "--headless", "--state", suite_.path() + "/nothing.json", suite_.path()});
  EXPECT_EQ(r.err, "vorn: --state: cannot read " + suite_.path() + "/nothing.json (a file of your own is needed)\n");
  EXPECT_EQ(r.status, 1);
}

// A set-up test runs before the others: it signs in once and saves the
// state that every other test starts from.
TEST_F(RunnerTest, ASetUpTestSignsInOnceForTheOthers) {
  write("signin.html", slurp(std::string(FIXTURES_DIR) + "/state/signin.html"));
  write("auth.setup.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/signin.html\nclick \"Sign in\"\n"
                           "wait \"Signed in as Ada\"\nstate save {SUITE}/signed-in.json\n");
  for (const char* name : {"a.vorn", "b.vorn", "c.vorn"})
    write(name, "{SERVE}\nuse state signed-in.json\nopen http://127.0.0.1:{PORT}/signin.html\n"
                "assert text \"Signed in as Ada\"\n");
  RunResult r = vornTest({"test", "--headless", "-w", "2", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("PASS  " + suite_.path() + "/auth.setup.vorn")) << r.out;
  EXPECT_NE(r.out.find("4 tests, 4 passed, 0 failed"), std::string::npos) << r.out;
}

// A device emulated in a test holds for the test's later steps and ends
// with it: nothing of it is left behind.
TEST_F(RunnerTest, EmulationHoldsForTheTestAndEndsWithIt) {
  write("where.html", slurp(std::string(FIXTURES_DIR) + "/emulate/where.html"));
  write("mobile.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/where.html\nemulate --device \"Pixel 7\" "
                       "--timezone Asia/Tokyo\nreload\nassert js window.seen === \"412 2.625 en-US Asia/Tokyo light "
                       "motion 5\"\n");
  write("plain.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/where.html\nassert --timeout 1s js window.seen === "
                      "\"1280 1 en-US UTC light motion 0\"\n");
  RunResult r = vornTest({"test", "--headless", "-w", "1", suite_.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The same options for the whole run: the plain test is a phone too.
  r = vornTest({"test", "--headless", "--device", "Pixel 7", "--timezone", "Asia/Tokyo", "--browser-per-test",
                suite_.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("plain.vorn:3 \u2014 assert js: \"window.seen === \\\"1280 1 en-US UTC light motion 0\\\"\" "
                       "is not truthy"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PASS  " + suite_.path() + "/mobile.vorn"), std::string::npos) << r.out;
  for (const auto& e : fs::directory_iterator(tmp_.path()))
    EXPECT_EQ(e.path().filename().string().find(".hold"), std::string::npos) << e.path();
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string cmd = slurp(e.path().string() + "/cmdline");
    EXPECT_FALSE(cmd.find(std::string("_hold") + '\0') != std::string::npos &&
                 cmd.find(tmp_.path()) != std::string::npos)
        << cmd;
  }
}

// A test's downloads go into the run's artifacts, never the home folder,
// whether the test has a context of its worker's browser or a browser of
// its own.
TEST_F(RunnerTest, DownloadsGoIntoTheArtifacts) {
  write("page.html", "<!doctype html><a href=\"data.bin\" download=\"report.csv\">Export</a>");
  write("data.bin", "a,b\n");
  write("export.vorn",
        "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nclick Export\nwait --download report.csv\ndownloads\n");
  std::string home = tmp_.path() + "/home";
  fs::create_directories(home);
  for (const char* mode : {"-w", "--browser-per-test"}) {
    std::string out = tmp_.path() + "/artifacts-" + std::string(mode).substr(2);
    std::vector<std::string> args = {"test", "--headless", "--artifacts", out, suite_.path()};
    if (std::string(mode) == "-w") args.insert(args.begin() + 1, {"-w", "2"});
    else args.insert(args.begin() + 1, mode);
    RunResult r = runVorn(args, {{"TMPDIR", tmp_.path()}, {"HOME", home}}, 120s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(slurp(out + "/downloads/report.csv"), "a,b\n") << mode;
    EXPECT_FALSE(fs::exists(home + "/Downloads"));
  }
}

TEST_F(RunnerTest, ArtifactsShowEachFailureThatHadABrowser) {
  write("page.html", "<!doctype html><title>Shown</title><p>On screen</p>");
  std::string failing =
      write("failing.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nassert --timeout 0s text Missing\n");
  write("passing.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\nassert text screen\n");
  std::string noBrowser = write("no-browser.vorn", "exec false\n");
  // A named pipe among the tests is no test: reading it would never end.
  ASSERT_EQ(::mkfifo((suite_.path() + "/pipe.vorn").c_str(), 0600), 0);
  std::string out = tmp_.path() + "/artifacts";
  std::string name = failing.substr(1);  // the path without its leading slash, slashes as underscores
  std::replace(name.begin(), name.end(), '/', '_');
  std::string png = out + "/" + name + "-3.png";
  // What someone planted in a shared folder at the names the run writes:
  // a link to a file of ours, and a named pipe. Neither is written through.
  fs::create_directories(out);
  std::string victim = tmp_.path() + "/victim.txt";
  { std::ofstream(victim) << "keep me"; }
  fs::create_symlink(victim, png);
  ASSERT_EQ(::mkfifo((out + "/" + name + "-3.txt").c_str(), 0600), 0);
  std::string report = tmp_.path() + "/report.xml";
  RunResult r = vornTest({"test", "-w", "3", "--headless", "--artifacts", out, "--junit", report, suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("pipe.vorn"), std::string::npos) << r.out;
  // The report attaches the picture the way CI servers look for it.
  EXPECT_VALID_JUNIT(report);
  RunResult xml = runProgram("/usr/bin/python3", {"-c", junitReader, report});
  EXPECT_NE(xml.out.find("\nout [[ATTACHMENT|" + png + "]]\n"), std::string::npos) << xml.out << xml.err;
  EXPECT_EQ(xml.out.find("\nout ", xml.out.find("\nout ") + 1), std::string::npos) << "one attachment only";
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(png)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/" + name + "-3.txt")));
  EXPECT_NE(r.out.find("FAIL  " + failing + ":3 \u2014 assert text: \"Missing\" not found\n        screenshot: " +
                       png + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(slurp(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(slurp(out + "/" + name + "-3.txt"), "http://127.0.0.1:" + sitePort_ + "/page.html\n");
  EXPECT_NE(r.out.find("FAIL  " + noBrowser + ":1 \u2014 exec failed: exit status 1\n"), std::string::npos);
  size_t shots = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) shots++;
  EXPECT_EQ(shots, 2u) << "only the failure that had a browser leaves a picture and its address";
  expectNothingLeft();
}

TEST_F(RunnerTest, TestTimeoutStopsTheStepAndTheRunGoesOn) {
  write("page.html", "<!doctype html><title>Slow</title><p>Waiting</p>");
  std::string paused = write("a-paused.vorn", "{SERVE}\nopen http://127.0.0.1:{PORT}/page.html\npause 10m\n");
  std::string shell = write("b-shell.vorn", "pause 0\nexec sleep 600\n");
  std::string next = write("c-next.vorn", "pause 0\n");
  std::string out = tmp_.path() + "/artifacts";
  // Two slots: the last test runs only once a test that timed out has given
  // its slot back. The limit leaves a loaded machine time to start the
  // browser before the pause.
  RunResult r =
      vornTest({"test", "-w", "2", "--headless", "--test-timeout", "10s", "--artifacts", out, suite_.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAIL  " + paused + ":3 \u2014 test timed out after 10s\n        screenshot: " + out + "/"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FAIL  " + shell + ":2 \u2014 test timed out after 10s\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS  " + next + " ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\n3 tests, 1 passed, 2 failed ("), std::string::npos) << r.out;
  expectNothingLeft();

  RunResult bad = vornTest({"test", suite_.path(), "--test-timeout", "soon"});
  EXPECT_EQ(bad.err, "vorn: test: --test-timeout takes a time such as 500ms, 2s or 1m, not \"soon\"\nusage: vorn " +
                         std::string(findCommand("test")->synopsis) + "\n");
}

}  // namespace

// vorn from a folder: sh changes into it, then runs the binary there.
RunResult vornIn(const std::string& dir, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  std::vector<std::string> shArgs{"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir, VORN_BIN};
  shArgs.insert(shArgs.end(), args.begin(), args.end());
  return runProgram("/bin/sh", shArgs, env, 120s);
}

// A folder's setup and teardown, includes of includes, a base address and
// paths beside the test: the same suite passes whichever folder it runs
// from, with the base from the environment or from --base-url.
TEST_F(RunnerTest, SharedStepsAndRelativePathsHoldFromAnyFolder) {
  write("site/page.html",
        "<!doctype html><title>Shop</title><input type=file id=f aria-label=Photo><p id=n></p>"
        "<script>f.onchange = () => n.textContent = 'got ' + f.files[0].name</script>");
  write("e2e/files/photo.txt", "a photo\n");
  write("e2e/files/local.html", "<!doctype html><title>Local</title>");
  // The server's folder is the setup's: start runs there.
  write("e2e/setup.vorn", "start --timeout 60s :{PORT} python3 -m http.server {PORT} --bind 127.0.0.1 "
                          "--directory ../site\nexec test -f setup.vorn\nexec --as FROM echo setup\n");
  write("e2e/teardown.vorn", "exec echo \"${FROM} ${TEST}\" >> teardown.log\n");
  write("e2e/_steps/open-shop.vorn", "open /page.html\ninclude check/title.vorn\n");
  write("e2e/_steps/check/title.vorn", "assert title Shop\n");
  write("e2e/shop.vorn", "# Shop\nexec --as TEST echo shop\ninclude _steps/open-shop.vorn\n"
                         "upload #f files/photo.txt\nassert text \"got photo.txt\"\nscreenshot shop.png\n"
                         "exec test -f shop.vorn\n");
  write("e2e/local.vorn", "exec --as TEST echo local\nopen ./files/local.html\nassert title Local\n"
                          "navigate /page.html\nassert title Shop\n");
  std::string base = "http://127.0.0.1:" + sitePort_;
  struct {
    std::string cwd;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  } runs[] = {
      {suite_.path(), {"test", "--headless", "e2e"}, {{"VORN_BASE_URL", base}}},
      // A base's own path gives way to the test's.
      {"/", {"--headless", "test", suite_.path() + "/e2e", "--base-url", base + "/elsewhere/"}, {}},
  };
  for (auto& run : runs) {
    run.env["TMPDIR"] = tmp_.path();
    RunResult r = vornIn(run.cwd, run.args, run.env);
    EXPECT_EQ(r.status, 0) << run.cwd << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("\n\n2 tests, 2 passed, 0 failed ("), std::string::npos) << r.out;
    EXPECT_TRUE(waitUntil([&] { return !isPortOpen(std::stoll(sitePort_)); }, 5s));
  }
  // After each test of each run, in the order the tests finished.
  std::string log = slurp(suite_.path() + "/e2e/teardown.log");
  std::vector<std::string> ends;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) ends.push_back(log.substr(at, end - at));
  std::sort(ends.begin(), ends.end());
  EXPECT_EQ(ends, (std::vector<std::string>{"setup local", "setup local", "setup shop", "setup shop"})) << log;
  EXPECT_TRUE(fs::exists(suite_.path() + "/e2e/shop.png"));
  // The setup, the teardown and the steps kept for include are no tests.
  RunResult list = vornIn(suite_.path(), {"test", "--list", "e2e"}, {{"TMPDIR", tmp_.path()}});
  EXPECT_EQ(list.out, "e2e/local.vorn\ne2e/shop.vorn \u2014 Shop\n") << list.err;
  expectNothingLeft();
}

// A failure in another file's line names that file and line after the
// test's own; a teardown runs after a failure and fails a test that passed.
TEST_F(RunnerTest, FailuresInSharedStepsSayWhere) {
  std::string dir = suite_.path();
  write("inc/_steps/sign-in.vorn", "exec true\nexec echo nope; false\n");
  write("inc/_steps/all.vorn", "pause 0\ninclude sign-in.vorn\n");
  std::string inc = write("inc/inc.vorn", "# Included\nexec true\ninclude _steps/all.vorn\nexec touch never\n");
  write("down/teardown.vorn", "pause 0\nexec false\n");
  std::string passes = write("down/passes.vorn", "exec true\n");
  std::string fails = write("down/fails.vorn", "exec true\nexec false\n");
  write("up/setup.vorn", "exec false\n");
  std::string up = write("up/up.vorn", "exec touch never\n");

  RunResult r = vornTest({"test", "--headless", dir + "/inc", dir + "/down", dir + "/up"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const std::string& block : {
           "FAIL  " + inc + ":3 \u2014 " + dir + "/inc/_steps/all.vorn:2: " + dir +
               "/inc/_steps/sign-in.vorn:2: exec failed: exit status 1\nnope\n",
           "FAIL  " + passes + " \u2014 " + dir + "/down/teardown.vorn:2: exec failed: exit status 1\n",
           "FAIL  " + fails + ":2 \u2014 exec failed: exit status 1\n        note: the teardown failed too: " + dir +
               "/down/teardown.vorn:2: exec failed: exit status 1\n",
           "FAIL  " + up + " \u2014 " + dir + "/up/setup.vorn:1: exec failed: exit status 1\n",
       })
    EXPECT_NE(r.out.find(block), std::string::npos) << "missing:\n" << block << "\nin:\n" << r.out;
  EXPECT_NE(r.out.find("\n\n4 tests, 0 passed, 4 failed ("), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir + "/inc/never"));
  EXPECT_FALSE(fs::exists(dir + "/up/never"));
}

// What an include or a setup cannot be is found before any test runs: a
// cycle, a missing file, a wrong step in an included file or a setup, each
// named by the file and line that hold it.
TEST_F(RunnerTest, IncludesAreCheckedBeforeAnythingRuns) {
  std::string dir = suite_.path();
  const std::string pauseUsage = "pause: it takes a time such as 500ms, 2s or 1m, not \"soon\"\nusage: vorn pause <d>";
  struct {
    std::string folder;
    std::vector<std::pair<std::string, std::string>> files;  // the test first
    std::string error;
  } cases[] = {
      {"cycle",
       {{"a.vorn", "exec touch ran\ninclude _c/b.vorn\n"}, {"_c/b.vorn", "pause 0\ninclude ../a.vorn\n"}},
       "parse {D}/_c/b.vorn: line 2: include cycle: {D}/a.vorn -> {D}/_c/b.vorn -> {D}/a.vorn"},
      {"self",
       {{"self.vorn", "# me\nexec touch ran\ninclude ./self.vorn\n"}},
       "parse {D}/self.vorn: line 3: include cycle: {D}/self.vorn -> {D}/self.vorn"},
      {"missing",
       {{"m.vorn", "exec touch ran\ninclude _none.vorn\n"}},
       "parse {D}/m.vorn: line 2: include: open {D}/_none.vorn: No such file or directory"},
      {"step",
       {{"s.vorn", "exec touch ran\ninclude _bad.vorn\n"}, {"_bad.vorn", "exec true\nclikc Send\n"}},
       "parse {D}/_bad.vorn: line 2: unknown command: clikc"},
      {"variable",
       {{"v.vorn", "exec touch ran\nexec --as F echo x.vorn\ninclude ${F}\n"}},
       "parse {D}/v.vorn: line 3: include: the file is read before the test runs: write its path out, without "
       "variables"},
      {"words",
       {{"w.vorn", "exec touch ran\ninclude a.vorn b.vorn\n"}},
       "parse {D}/w.vorn: line 2: include: it takes one file\nusage: vorn include <file>"},
      {"setup",
       {{"t.vorn", "exec touch ran\n"}, {"setup.vorn", "include _p.vorn\n"}, {"_p.vorn", "pause 0\npause soon\n"}},
       "parse {D}/_p.vorn: line 2: " + pauseUsage},
  };
  for (const auto& c : cases) {
    std::string d = dir + "/" + c.folder;
    for (const auto& [name, text] : c.files) write(c.folder + "/" + name, text);
    RunResult r = vornTest({"test", "--headless", d + "/" + c.files.front().first});
    EXPECT_EQ(r.status, 1) << c.folder;
    EXPECT_EQ(r.out, "") << c.folder;
    EXPECT_EQ(r.err, "vorn: " + fill(c.error, {{"D", d}}) + "\n") << c.folder;
    EXPECT_FALSE(fs::exists(d + "/ran")) << c.folder;
  }
  EXPECT_TRUE(browserPids(true).empty());
}
