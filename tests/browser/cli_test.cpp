// The command line of the real binary: usage text, option errors and unknown
// commands, none of which needs a browser.
#include "commands/commands.h"
#include "commands/help.h"
#include "process.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, UsageGoesToStandardOutputWithStatusOne) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--port", "9300"}, {"--headless", "-w", "2"}}) {
    RunResult r = runVorn(args);
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(CommandLine, ErrorsAreOneLineOnStandardError) {
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"URL"}, "vorn: unknown command: URL\n"},
      {{"help", "clik"}, "vorn: unknown command: clik\n"},
      {{"url", "--port", "70000"}, "vorn: invalid port: 70000 (1 to 65535)\n"},
      {{"--port=9300"}, "vorn: unknown command: --port=9300\n"},
      {{"Snapshot"}, "vorn: unknown command: Snapshot\n"},
      {{"--port"}, "vorn: --port requires a value\n"},
      {{"-w"}, "vorn: --workers requires a value\n"},
      {{"--port", "abc", "url"}, "vorn: invalid port: abc\n"},
      {{"--port", "--headless", "url"}, "vorn: invalid port: --headless\n"},
      {{"--workers", "x", "url"}, "vorn: invalid workers: x\n"},
  };
  for (const auto& c : cases) {
    RunResult r = runVorn(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

// Help asks for no browser: every command's help comes out the same three
// ways, with status 0. Port 1 has no browser, so a command that tried to
// reach one would fail.
TEST(CommandLine, EveryCommandHasItsHelp) {
  for (const auto& h : helpTable()) {
    std::string word(h.word);
    std::string want = helpText(h);
    EXPECT_TRUE(want.starts_with("usage: vorn " + word)) << want;
    // After an option of its own, with its value.
    std::vector<std::string> afterOption = {"--port", "1", word};
    if (!h.options.empty()) {
      afterOption.push_back(std::string(h.options[0].word));
      if (!h.options[0].value.empty()) afterOption.push_back("x");
    }
    afterOption.push_back("--help");
    for (std::vector<std::string> args : {std::vector<std::string>{"help", word},
                                          {"--port", "1", word, "--help"},
                                          {word, "-h", "--port", "1"},
                                          afterOption}) {
      RunResult r = runVorn(args);
      EXPECT_EQ(r.out, want) << testing::PrintToString(args);
      EXPECT_EQ(r.err, "") << testing::PrintToString(args);
      EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
    }
  }
  // An alias has its command's help.
  EXPECT_EQ(runVorn({"help", "ss"}).out, helpText(*findHelp("screenshot")));
  // The usage, asked for, is no error; and it names every command.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    RunResult r = runVorn(args);
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.status, 0);
  }
  for (const auto& h : helpTable())
    EXPECT_NE(usageText().find("  " + std::string(h.word)), std::string::npos) << h.word;
  // The manual page comes from the same help.
  RunResult man = runVorn({"_man"});
  EXPECT_EQ(man.status, 0);
  EXPECT_TRUE(man.out.starts_with(".TH VORN 1 ")) << man.out.substr(0, 200);
  for (const auto& h : helpTable())
    EXPECT_NE(man.out.find(".SS " + std::string(h.word) + "\n"), std::string::npos) << h.word;
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"-V"}}) {
    RunResult r = runVorn(args);
    EXPECT_EQ(r.out, std::string("vorn ") + VORN_VERSION + "\n");
    EXPECT_EQ(r.status, 0);
  }
}

// An option that a command does not know is named with the command's
// synopsis; "--" ends the options, and the global options may follow the
// command word.
TEST(CommandLine, OptionsAreChecked) {
  auto unknown = [](const std::string& command, const std::string& option) {
    return "vorn: " + command + ": unknown option " + option + "\nusage: vorn " +
           std::string(findHelp(command)->synopsis) + "\n";
  };
  const std::string noBrowser = "vorn: cannot connect to Chrome on port 1: Connection refused\nRun: vorn --port 1 open\n";
  struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;  // its start when it ends in "..."
  } cases[] = {
      {{"--port", "1", "click", "--bogus", "Send"}, {}, unknown("click", "--bogus")},
      {{"--port", "1", "url", "--verbose"}, {}, unknown("url", "--verbose")},
      {{"--port", "1", "snapshot", "--full"}, {}, unknown("snapshot", "--full")},
      {{"--port", "1", "fill", "--label", "Email", "x"}, {}, unknown("fill", "--label")},
      {{"--port", "1", "type", "-x"}, {}, unknown("type", "-x")},
      {{"test", "--bogus", "x.vorn"}, {}, unknown("test", "--bogus")},
      {{"--port", "1", "ss", "--bogus"}, {}, unknown("screenshot", "--bogus")},
      // An index counts from 0.
      {{"--port", "1", "click", "--index", "-1", "Send"}, {}, "vorn: --index: -1 is below 0 (0 is the first match)\n"},
      // After "--" every word is text, and a number is no option.
      {{"--port", "1", "type", "--", "--help"}, {}, noBrowser},
      {{"--port", "1", "click", "--", "--css"}, {}, noBrowser},
      {{"--port", "1", "js", "-1"}, {}, noBrowser},
      // The value of an option is its value, whatever it looks like.
      {{"--port", "1", "wait", "--css", "--x", "--timeout", "1s"}, {}, "vorn: timeout waiting for --x: cannot connect ..."},
      // Global options after the command word, and VORN_PORT.
      {{"url", "--port", "1"}, {}, noBrowser},
      {{"url"}, {{"VORN_PORT", "1"}}, noBrowser},
      {{"url", "--port", "1"}, {{"VORN_PORT", "2"}}, noBrowser},
      {{"url"}, {{"VORN_PORT", "0"}}, "vorn: invalid VORN_PORT: 0 (1 to 65535)\n"},
      {{"url", "--", "--port", "2"}, {{"VORN_PORT", "1"}}, noBrowser},
  };
  for (const auto& c : cases) {
    RunResult r = runProgram(VORN_BIN, c.args, c.env);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.status, 1) << what;
    if (c.err.ends_with("...")) {
      EXPECT_TRUE(r.err.starts_with(c.err.substr(0, c.err.size() - 3))) << what << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << what;
    }
  }
}

}  // namespace
