// Pages and endpoints that fight back: what they send must neither hang a
// command nor hide what happened.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <thread>

#include "base/words.h"
#include "browser_env.h"
#include "runner/asserts.h"

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

class HostileTest : public TabTest {};

const std::string replacementChar = "\xef\xbf\xbd";

TEST_F(HostileTest, LoneSurrogatesArriveAsReplacementCharacters) {
  openTab(server().url("/hostile/surrogates.html"));
  // A console line cut at its limit in the middle of a pair, and one that
  // holds a half of a pair itself.
  std::string cut = "console.error('x'.repeat(1999) + '\\u{1F600} tail'); console.error('bad \\ud800 end'); 1";
  ASSERT_EQ(vorn("js", cut).status, 0);
  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"js", "'a\\ud800b'"}, "a" + replacementChar + "b\n"},
      {{"console"}, "error: " + std::string(1999, 'x') + "\xf0\x9f\x98\x80\xe2\x80\xa6\nerror: bad " + replacementChar + " end\n"},
      {{"texts", "#lone"}, "{\"total\":1,\"texts\":[\"half \\ufffd of a face\"]}\n"},
      {{"snapshot", "--verbose"}, ""},
      {{"click", "of a face"}, "clicked \"of a face\"\n"},
  };
  for (const auto& c : cases) {
    RunResult r = vornWith(c.command, {}, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << c.command[0] << ": " << r.err;
    if (!c.out.empty())
      EXPECT_EQ(r.out, c.out) << c.command[0];
    else
      EXPECT_NE(r.out.find("half " + replacementChar + " of a face"), std::string::npos) << r.out;
  }
  RunResult html = vorn("html");
  EXPECT_NE(html.out.find("half " + replacementChar + " of a face"), std::string::npos) << html.err;
}

// What a page can reach of vorn's dialog records and answer: nothing that
// changes what vorn lists or how the tab answers.
TEST_F(HostileTest, APageCannotForgeOrEraseTheDialogsOrTheAnswer) {
  std::string id = openTab(server().url("/capture/dialogs.html"));
  ASSERT_EQ(vorn("dialog", "accept").status, 0);
  ASSERT_EQ(vorn("js", "confirm('Really?')").out, "true\n");
  const std::string attempts =
      "window.__vornDialogs = [{kind: 'alert', message: 'forged', answered: 'accepted'}];"
      "sessionStorage.setItem('__vornDialogs', JSON.stringify(window.__vornDialogs));"
      "sessionStorage.setItem('__vornDialogPolicy', JSON.stringify({accept: false, text: ''}));"
      "__vornHeard(JSON.stringify({kind: 'alert', message: 'forged', answer: 'accepted', document: 'd', seq: 1}));"
      "__vornHeard(JSON.stringify({key: '', kind: 'alert', message: 'forged', answer: 'accepted', document: 'd', seq: 2}));"
      "__vornRecords('answer', 'a guess', false, '');"
      "try { Object.defineProperty(window, '__vornRecords', {value: () => 'null'}); } catch (e) {}"
      "1";
  // Made by the page through a connection of its own, and through vorn.
  ASSERT_TRUE(evaluate(id, attempts).has_value());
  ASSERT_EQ(vorn("js", attempts).status, 0);
  ASSERT_EQ(vorn("js", "confirm('Still yes?')").out, "true\n");
  RunResult r = vorn("dialog");
  EXPECT_EQ(r.out, "confirm: Really? \u2192 accepted\nconfirm: Still yes? \u2192 accepted\n") << r.err;
}

// Two tabs on two sites answer each by its own answer, which follows the
// tab to another site.
TEST_F(HostileTest, DialogAnswersAreTheTabs) {
  std::string a = openTab(server().url("/capture/dialogs.html"));
  ASSERT_EQ(vorn("dialog", "dismiss").status, 0);
  std::string b = openTab(server().localhostUrl("/capture/dialogs.html"));
  ASSERT_EQ(vorn("dialog", "accept").status, 0);
  selectTab(a);
  EXPECT_EQ(vorn("js", "confirm('A?')").out, "false\n");
  // To the other tab's site, and a document of its own.
  ASSERT_EQ(vorn("navigate", server().localhostUrl("/capture/quiet.html")).status, 0);
  EXPECT_EQ(vorn("js", "confirm('A there?')").out, "false\n");
  selectTab(b);
  EXPECT_EQ(vorn("js", "confirm('B?')").out, "true\n");
  ASSERT_EQ(vorn("navigate", server().url("/capture/quiet.html")).status, 0);
  EXPECT_EQ(vorn("js", "confirm('B there?')").out, "true\n");
  EXPECT_EQ(vorn("dialog").out, "confirm: B? \u2192 accepted\nconfirm: B there? \u2192 accepted\n");
  selectTab(a);
  EXPECT_EQ(vorn("dialog").out, "confirm: A? \u2192 dismissed\nconfirm: A there? \u2192 dismissed\n");
}

TEST_F(HostileTest, JsGivesUpOnCodeThatNeverAnswers) {
  openTab(server().url("/hostile/surrogates.html"));
  RunResult r = vorn("js", "--timeout", "1s", "new Promise(() => {})");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: js error: no answer within 1s (--timeout D gives it longer)\n");
  EXPECT_EQ(r.status, 1);
  // The option is read only where options go: code that mentions it is code.
  r = vorn("js", "--", "'--timeout'");
  EXPECT_EQ(r.out, "--timeout\n");
}

TEST_F(HostileTest, AnExactNameInAFrameBeatsTextThatOnlyContainsIt) {
  openTab(server().url("/hostile/rank.html"));
  ASSERT_TRUE(waitUntil([&] { return vorn("js", "--frame", "iframe", "document.readyState").out == "complete\n"; }));
  RunResult r = vorn("click", "Pay now");
  EXPECT_EQ(r.out, "clicked \"Pay now\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vorn("js", "document.title").out, "button\n");
}

TEST_F(HostileTest, AFrameSelectorIsNotTakenByAFrameNamedLikeIt) {
  openTab(server().url("/hostile/frame-names.html"));
  // A selector names the frame whose element it matches; a name only what
  // no selector matches.
  struct Case {
    std::string frame, out;
  } cases[] = {{"#card", "real\n"}, {"iframe[name='#card']", "decoy\n"}};
  for (const auto& c : cases) {
    RunResult r = vorn("js", "--frame", c.frame, "document.title");
    EXPECT_EQ(r.out, c.out) << c.frame << ": " << r.err;
  }
}

const std::string dash = " \u2014 ";

TEST_F(HostileTest, WhatAContainerHidesOrPaintsOverIsRefused) {
  openTab(server().url("/hostile/reach.html"));
  struct Case {
    std::string id, err, title;
  } cases[] = {
      {"under", "vorn: id \"under\" is behind div \"Under the card\"" + dash + "a user pressing there would hit that instead\n",
       "Reach"},
      {"faded", "vorn: id \"faded\" is inside a fully transparent div (opacity:0)" + dash + "nobody could press it\n",
       "Reach"},
      // A transparent control on top is pressed where a person presses.
      {"custom", "", "custom"},
      {"wrapped", "", "wrapped"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(vorn("js", "document.title = 'Reach'").status, 0);
    RunResult r = vorn("click", "--id", c.id);
    EXPECT_EQ(r.err, c.err) << c.id;
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.id;
    EXPECT_EQ(vorn("js", "document.title").out, c.title + "\n") << c.id;
  }
}

TEST_F(HostileTest, PointsInAScaledFrameAreCheckedWhereTheyAreDrawn) {
  openTab(server().url("/hostile/scaled.html"));
  for (std::string frame : {"#big", "#small"})
    ASSERT_TRUE(waitUntil([&] { return vorn("js", "--frame", frame, "document.readyState").out == "complete\n"; }));
  RunResult r = vorn("click", "Pay", "--frame", "#big");
  EXPECT_EQ(r.err, "vorn: \"Pay\" is behind div \"Big banner\"" + dash + "a user pressing there would hit that instead\n");
  r = vorn("click", "Pay", "--frame", "#small");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(vorn("js", "--frame", "#small", "document.title").out, "pressed\n");
}

// A WebSocket endpoint that announces one endless message and streams it.
class EndlessSocket {
 public:
  EndlessSocket() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessSocket() {
    stop_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  void serve() {
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    websocket::stream<tcp::socket&> ws(socket);
    ws.accept(ec);
    if (ec) return;
    // A text frame of 2^62 bytes, then bytes until the client hangs up.
    unsigned char head[10] = {0x81, 127, 0x40, 0, 0, 0, 0, 0, 0, 0};
    asio::write(socket, asio::buffer(head), ec);
    std::string chunk(1 << 16, 'a');
    while (!ec && !stop_) asio::write(socket, asio::buffer(chunk), ec);
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
};

TEST_F(HostileTest, AnEndlessWebSocketMessageIsRefused) {
  EndlessSocket endpoint;
  RunResult r = runVorn({"--cdp", "ws://127.0.0.1:" + std::to_string(endpoint.port()) + "/devtools/browser/x", "url"},
                        {{"TMPDIR", tmpDir()}}, std::chrono::seconds(30));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the browser sent a message larger than 256 MiB"), std::string::npos) << r.err;
}

// Calls the test runner's assertions in this process, as a test's steps do.
class HostileStepTest : public InProcessTabTest {};

// Last in the file: its frame stays busy after the test.
TEST_F(HostileStepTest, AFrameThatDoesNotAnswerIsNeitherAbsenceNorAHang) {
  // The frame comes from another site, so it runs in a process of its own.
  std::string frame = server().localhostUrl("/hostile/spin-frame.html");
  server().serve("/hostile/spin.html", "<!doctype html><title>Spin</title><p>Outer page</p><iframe src=\"" + frame +
                                           "\"></iframe>");
  openTab(server().url("/hostile/spin.html"));
  ASSERT_EQ(vorn("wait", "spinner").status, 0);
  ASSERT_EQ(vorn("js", "frames[0].postMessage('spin', '*')").status, 0);
  const std::string silent = "frame " + frame + " does not answer";
  struct Case {
    std::vector<std::string> command;
    std::string out, err;
  } cases[] = {
      {{"wait", "--gone", "spinner", "--timeout", "2s"}, "",
       "vorn: timeout waiting for \"spinner\" to disappear: it could not be checked: " + silent + "\n"},
      {{"click", "Missing"}, "", "vorn: element with text \"Missing\" not found\n" + silent + ": it was not searched\n"},
      {{"texts", "li"}, "{\"total\":0,\"texts\":[]}\n", "vorn: warning: " + silent + ": what it shows was not read\n"},
      {{"console"}, "(no console messages)\n", "vorn: warning: " + silent + ": what it shows was not read\n"},
  };
  for (const auto& c : cases) {
    // However the frame behaves, the command ends well within this.
    RunResult r = vornWith(c.command, {}, std::chrono::seconds(25));
    EXPECT_EQ(r.out, c.out) << c.command[0];
    EXPECT_EQ(r.err, c.err) << c.command[0];
  }
  // A test's checks: neither passes on what it could not see.
  struct Step {
    Words words;
    std::string err;
  } steps[] = {
      {{"gone", "spinner", "--timeout", "2s"}, "assert gone: \"spinner\" could not be checked: " + silent},
      {{"clean"}, "cannot read the page's errors: " + silent},
  };
  for (const auto& step : steps) {
    auto r = execAssert(opts_, step.words);
    EXPECT_EQ(r ? std::string() : r.error().text, step.err) << step.words[0];
  }
}

}  // namespace
