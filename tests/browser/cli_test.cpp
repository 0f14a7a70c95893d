// The command line of the real binary: usage text, option errors and unknown
// commands, none of which needs a browser.
#include "commands/commands.h"
#include "commands/help.h"
#include "process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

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
  for (const auto& h : commandTable()) {
    if (h.word.starts_with('_')) continue;  // started by open, never by a person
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
  EXPECT_EQ(runVorn({"help", "ss"}).out, helpText(*findCommand("screenshot")));
  // The usage, asked for, is no error; and it names every command.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    RunResult r = runVorn(args);
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.status, 0);
  }
  for (const auto& h : commandTable()) {
    if (h.word.starts_with('_')) continue;
    EXPECT_NE(usageText().find("  " + std::string(h.word)), std::string::npos) << h.word;
  }
  // The manual page comes from the same help.
  RunResult man = runVorn({"_man"});
  EXPECT_EQ(man.status, 0);
  EXPECT_TRUE(man.out.starts_with(".TH VORN 1 ")) << man.out.substr(0, 200);
  for (const auto& h : commandTable()) {
    if (h.word.starts_with('_')) continue;
    EXPECT_NE(man.out.find(".SS " + std::string(h.word) + "\n"), std::string::npos) << h.word;
  }
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"-V"}}) {
    RunResult r = runVorn(args);
    EXPECT_EQ(r.out, std::string("vorn ") + VORN_VERSION + "\n");
    EXPECT_EQ(r.status, 0);
  }
}

// Every option that takes a value of a kind refuses a value of another
// before anything runs: a command's on the command line, a step's when the
// test file is read (no browser starts, as port 1 has none). Every row's
// alias finds the row.
TEST(CommandLine, EveryTypedOptionRefusesAWrongValue) {
  const std::map<valueKind, std::string> wanted = {
      {valueKind::duration, "a time such as 500ms, 2s or 1m"},
      {valueKind::count, "a whole number, 0 or more"},
      {valueKind::percent, "a whole number from 0 to 100"},
      {valueKind::factor, "a number above zero such as 2"},
  };
  TempDir dir;
  int typed = 0;
  for (const auto& row : commandTable()) {
    if (!row.alias.empty()) {
      EXPECT_EQ(findCommand(row.alias), &row) << row.alias;
    }
    for (const auto& o : row.options) {
      if (o.kind == valueKind::text) continue;
      typed++;
      std::string word(row.word), option(o.word);
      std::string err = word + ": " + option + " takes " + wanted.at(o.kind) + ", not \"-1\"\nusage: vorn " +
                        std::string(row.synopsis) + "\n";
      if (row.run) {
        RunResult r = runVorn({"--port", "1", word, option, "-1", "x"});
        EXPECT_EQ(r.err, "vorn: " + err) << word << " " << option;
        EXPECT_EQ(r.status, 1) << word << " " << option;
      }
      if (row.step != testStep::none) {
        std::string file = dir.path() + "/" + word + ".vorn";
        std::ofstream(file) << word << " " << option << " -1 x\n";
        RunResult r = runVorn({"test", "--headless", file});
        EXPECT_EQ(r.err, "vorn: parse " + file + ": line 1: " + err) << word << " " << option;
        EXPECT_EQ(r.status, 1) << word << " " << option;
      }
    }
  }
  EXPECT_GT(typed, 0);
}

// An option that a command does not know is named with the command's
// synopsis; "--" ends the options, and the global options may follow the
// command word.
TEST(CommandLine, OptionsAreChecked) {
  auto unknown = [](const std::string& command, const std::string& option) {
    return "vorn: " + command + ": unknown option " + option + "\nusage: vorn " +
           std::string(findCommand(command)->synopsis) + "\n";
  };
  auto badValue = [](const std::string& command, const std::string& option, const std::string& kind,
                     const std::string& value) {
    return "vorn: " + command + ": " + option + " takes " + kind + ", not \"" + value + "\"\nusage: vorn " +
           std::string(findCommand(command)->synopsis) + "\n";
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
      // A value is checked for its kind before anything runs; an option at
      // the end without its value is no text.
      {{"--port", "1", "click", "--index", "-1", "Send"}, {}, badValue("click", "--index", "a whole number, 0 or more", "-1")},
      {{"--port", "1", "texts", "--css", "li", "--limit", "-1"}, {}, badValue("texts", "--limit", "a whole number, 0 or more", "-1")},
      {{"--port", "1", "ss", "--quality", "1000"}, {}, badValue("screenshot", "--quality", "a whole number from 0 to 100", "1000")},
      {{"--port", "1", "ss", "--scale", "0"}, {}, badValue("screenshot", "--scale", "a number above zero such as 2", "0")},
      {{"--port", "1", "wait", "x", "--timeout", "-5s"}, {}, badValue("wait", "--timeout", "a time such as 500ms, 2s or 1m", "-5s")},
      {{"--port", "1", "js", "--timeout=soon", "1"}, {}, badValue("js", "--timeout", "a time such as 500ms, 2s or 1m", "soon")},
      {{"--port", "1", "click", "Save", "--frame"}, {}, "vorn: --frame requires a value\n"},
      {{"--port", "1", "texts", "--css", "li", "--limit"}, {}, "vorn: texts: --limit needs a value (<n>)\nusage: vorn " +
                                                         std::string(findCommand("texts")->synopsis) + "\n"},
      {{"--port", "1", "wait", "--gone=yes", "x"}, {}, "vorn: wait: --gone takes no value\nusage: vorn " +
                                                         std::string(findCommand("wait")->synopsis) + "\n"},
      // --name=value is --name value.
      {{"--port", "1", "wait", "--timeout=1s", "x"}, {}, "vorn: timeout waiting for \"x\": cannot connect ..."},
      // A step of test files is not a command, but has its help.
      {{"--port", "1", "assert", "url", "x"}, {}, "vorn: assert is a step of test files, not a command (vorn help assert)\n"},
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

namespace {

// What bash offers for the words typed so far (the last one being
// completed), with vorn's completion script loaded as the install puts it.
std::string completions(const std::vector<std::string>& typed) {
  std::string words;
  for (const auto& w : typed) words += " '" + w + "'";
  std::string script = std::string("source <('") + VORN_BIN + "' _completion) && COMP_WORDS=(vorn" + words +
                       ") && COMP_CWORD=" + std::to_string(typed.size()) + " && _vorn; echo \"${COMPREPLY[*]}\"";
  RunResult r = runProgram("/bin/bash", {"-c", script});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

}  // namespace

// The completion comes from the command table: commands and aliases, each
// command's own options (and the global ones), times for a --timeout, file
// names for a path.
TEST(CommandLine, BashCompletesFromTheTable) {
  TempDir dir;
  std::ofstream(dir.path() + "/login.vorn") << "pause 0\n";
  struct {
    std::vector<std::string> typed;
    std::string offered;
  } cases[] = {
      {{"scr"}, "screenshot\n"},
      {{"--port", "9222", "rc"}, "rclick\n"},
      {{"click", "--i"}, "--id --index --in --in-css\n"},
      {{"rclick", "--fr"}, "--frame\n"},
      {{"wait", "--timeout", "1"}, "1s 10s 1m\n"},
      {{"click", "--css", ""}, "\n"},
      {{"help", "dbl"}, "dblclick\n"},
      {{"test", dir.path() + "/lo"}, dir.path() + "/login.vorn\n"},
      {{"test", "--report", dir.path() + "/lo"}, "\n"},
      {{"--js"}, "--json\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(completions(c.typed), c.offered) << testing::PrintToString(c.typed);
}
