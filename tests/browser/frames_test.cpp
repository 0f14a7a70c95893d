// Frames: the commands find, press, fill, read and wait for what is inside
// a page's frames, same-site and of another site (localhost where the page
// is 127.0.0.1, which the browser runs in a process of its own), at any
// depth; --frame narrows a command to one frame; the reach check follows a
// press out through every frame; a frame's records are read and named.
#include <fstream>

#include "base/text.h"
#include "browser_env.h"

namespace {

class FramesTest : public TabTest {
 protected:
  // A page of its own for one case, loaded in the tab in use.
  void load(const std::string& body) {
    std::string path = "/frames/case-" + std::to_string(++pages_) + ".html";
    server().serve(path, "<!DOCTYPE html><html><head><title>Case</title></head><body>" + body + "</body></html>");
    RunResult r = vorn("navigate", server().url(path));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The value of expression in the frame that --frame names (the tab's own
  // document for an empty frame), as js prints it.
  std::string js(const std::string& frame, const std::string& expression) {
    RunResult r = frame.empty() ? vorn("js", expression) : vorn("js", "--frame", frame, expression);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

 private:
  int pages_ = 0;
};

TEST_F(FramesTest, ActsInsideFramesOfTheSameSiteAndOfAnother) {
  openTab(server().url("/frames/index.html"));
  struct {
    std::vector<std::string> args;
    std::string out;
  } steps[] = {
      // Of another site, in a process of its own.
      {{"fill", "Password", "hunter2"}, "filled \"Password\" = 7 characters\n"},
      {{"click", "Sign in now"}, "clicked \"Sign in now\"\n"},
      // Of the same site.
      {{"fill", "Email", "ada@example.com"}, "filled \"Email\" = \"ada@example.com\"\n"},
      {{"select", "Plan", "Pro"}, "selected \"Plan\" = \"Pro\"\n"},
      {{"click", "Save profile"}, "clicked \"Save profile\"\n"},
      // Two frames deep.
      {{"click", "Deep button"}, "clicked \"Deep button\"\n"},
      {{"wait", "Signed in with 7 characters"}, "found \"Signed in with 7 characters\"\n"},
      {{"wait", "--css", "#saved", "Saved ada"}, "found \"Saved ada\" inside #saved\n"},
  };
  for (const auto& s : steps) {
    RunResult r = vornWith(s.args);
    EXPECT_EQ(r.out, s.out) << s.args[0] << " " << s.args[1];
    EXPECT_EQ(r.err, "") << s.args[0] << " " << s.args[1];
    EXPECT_EQ(r.status, 0) << s.args[0] << " " << s.args[1];
  }
  EXPECT_EQ(js("profile", "document.querySelector('select').value"), "Pro\n");
  EXPECT_EQ(js("inner", "document.querySelector('button').textContent"), "Deep pressed\n");
  EXPECT_EQ(js("Sign in", "location.origin"), server().localhostUrl("") + "\n");
  // What the tab's own document runs is untouched.
  EXPECT_EQ(js("", "document.getElementById('said').textContent"), "\n");
}

TEST_F(FramesTest, TheTopDocumentRanksFirstThenFramesInDocumentOrder) {
  openTab(server().url("/hello.html"));
  const std::string frame = R"(<iframe srcdoc="<button onclick='parent.hit=&quot;{}&quot;'>Save</button>"></iframe>)";
  auto framed = [&](const std::string& name) {
    std::string out = frame;
    out.replace(out.find("{}"), 2, name);
    return out;
  };
  struct {
    std::string body, query, chosen;
  } cases[] = {
      {framed("first") + framed("second"), "Save", "first"},
      // An exact name in a frame beats a partial one on the page itself,
      // and an exact one on the page beats an exact one in a frame.
      {framed("frame") + R"(<button onclick="hit='top'">Save draft</button>)", "Save", "frame"},
      {framed("frame") + R"(<button onclick="hit='top'">Save</button>)", "Save", "top"},
      {framed("frame") + R"(<button onclick="hit='top'">Other</button>)", "Save", "frame"},
      // A frame inside a component's shadow root, before one after it.
      {R"(<div id="host"></div><script>document.getElementById('host').attachShadow({mode: 'open'}).innerHTML = )"
       R"(`<iframe srcdoc="<button onclick='parent.hit=&quot;shadow&quot;'>Save</button>"></iframe>`;</script>)" +
           framed("after"),
       "Save", "shadow"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(load(c.body));
    RunResult r = vorn("click", c.query);
    EXPECT_EQ(r.out, "clicked " + quote(c.query) + "\n") << c.body << r.err;
    EXPECT_EQ(js("", "window.hit"), c.chosen + "\n") << c.body;
  }
}

TEST_F(FramesTest, FrameNarrowsACommandToOneFrame) {
  openTab(server().url("/frames/index.html"));
  // By name, title and selector of the frame's element.
  for (const std::string frame : {"profile", "#profile-frame", "iframe[name=profile]"}) {
    RunResult r = vorn("texts", "--css", "label", "--frame", frame);
    EXPECT_EQ(r.out, "{\"total\":1,\"texts\":[\"Email\"]}\n") << frame << r.err;
  }
  RunResult r = vorn("texts", "--frame", "Sign in", "--css", "label");
  EXPECT_EQ(r.out, "{\"total\":1,\"texts\":[\"Password\"]}\n") << r.err;
  // The option may come before the command word too.
  r = vorn("--frame", "inner", "html");
  EXPECT_NE(r.out.find("<title>Inner</title>"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("<title>Frames</title>"), std::string::npos);

  struct {
    std::vector<std::string> args;
    std::string err;
  } misses[] = {
      {{"click", "Top button", "--frame", "profile"}, "vorn: element with text \"Top button\" not found in frame \"profile\"\n"},
      {{"click", "--frame", "nowhere", "Top button"}, "vorn: no frame \"nowhere\" in the page\n"},
      {{"js", "--frame", "nowhere", "1"}, "vorn: no frame \"nowhere\" in the page\n"},
      {{"url", "--frame", "profile"}, "vorn: url: --frame does not apply to it\nusage: vorn url\n"},
      {{"--frame", "profile", "url"}, "vorn: url: --frame does not apply to it\nusage: vorn url\n"},
  };
  for (const auto& m : misses) {
    RunResult miss = vornWith(m.args);
    EXPECT_EQ(miss.err, m.err) << m.args[0];
    EXPECT_EQ(miss.status, 1) << m.args[0];
  }
}

TEST_F(FramesTest, TheReachCheckFollowsAPressOutThroughTheFrames) {
  openTab(server().url("/frames/overlay.html"));
  RunResult r = vorn("click", "Deep button");
  EXPECT_EQ(r.err, "vorn: \"Deep button\" is behind div \"Cookie banner\" \u2014 a user pressing there would hit that "
                   "instead\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(js("covered", "document.querySelector('button').textContent"), "Deep button\n");

  // A button far down a frame that is far down the page: both are scrolled.
  ASSERT_EQ(vorn("navigate", server().url("/frames/scrolled.html")).status, 0);
  r = vorn("click", "Far button");
  EXPECT_EQ(r.out, "clicked \"Far button\"\n") << r.err;
  EXPECT_EQ(js("long", "document.querySelector('button').textContent"), "Far pressed\n");
  EXPECT_NE(js("", "scrollY"), "0\n");
}

TEST_F(FramesTest, UploadsAndHoversInsideAFrame) {
  openTab(server().url("/hello.html"));
  ASSERT_NO_FATAL_FAILURE(load(
      R"(<iframe name="files" srcdoc="<input type=file><button onmouseover='this.textContent=&quot;Hovered&quot;'>Hover me</button>"></iframe>)"));
  std::string file = tmpDir() + "/notes.txt";
  std::ofstream(file) << "notes";
  RunResult r = vorn("upload", "input[type=file]", file);
  EXPECT_EQ(r.out, "uploaded " + file + "\n") << r.err;
  EXPECT_EQ(js("files", "document.querySelector('input').files[0].name"), "notes.txt\n");
  r = vorn("hover", "Hover me");
  EXPECT_EQ(r.out, "hovering \"Hover me\"\n") << r.err;
  EXPECT_EQ(js("files", "document.querySelector('button').textContent"), "Hovered\n");
}

TEST_F(FramesTest, DragsWithTheMouseInsideAFrameOfAnotherSite) {
  openTab(server().url("/frames/dragging.html"));
  RunResult r = vorn("drag", "Card", "Trash");
  EXPECT_EQ(r.out, "dragged \"Card\" -> \"Trash\"\n") << r.err;
  // The browser's own input, at the centres of the boxes as the frame's
  // page measures them, past the page's margin and the frame's border and
  // padding.
  EXPECT_EQ(js("board", "seen()"),
            "mousemove@card:70,40:0 mousedown@card:70,40:1 mousemove@bin:350,230:1 mouseup@bin:350,230:0 "
            "click@body:350,230:0\n");
}

TEST_F(FramesTest, SnapshotPrintsEachFrameUnderItsIframe) {
  openTab(server().url("/frames/index.html"));
  // Until the frame of another site has loaded, it shows as its Iframe line.
  ASSERT_EQ(vorn("wait", "Sign in now").status, 0);
  RunResult r = vorn("snapshot");
  ASSERT_EQ(r.status, 0) << r.err;
  // The ids are the browser's own: only roles, names and indentation are
  // compared.
  std::string lines;
  for (size_t start = 0; start < r.out.size();) {
    size_t end = r.out.find('\n', start);
    std::string_view line = std::string_view(r.out).substr(start, end - start);
    size_t indent = line.find_first_not_of(' ');
    size_t close = line.find("] ");
    if (close != std::string_view::npos) lines += std::string(indent, ' ') + std::string(line.substr(close + 2)) + "\n";
    start = end == std::string::npos ? r.out.size() : end + 1;
  }
  EXPECT_EQ(lines,
            "RootWebArea \"Frames\"\n"
            "heading \"Frames\"\n"
            "button \"Top button\"\n"
            "Iframe\n"
            "  RootWebArea \"Profile\"\n"
            "  combobox \"Plan\" value=\"Free\"\n"
            "  button \"Save profile\"\n"
            "  textbox \"Email\"\n"
            "  option \"Free\"\n"
            "  option \"Pro\"\n"
            "Iframe \"Sign in\"\n"
            "  RootWebArea \"Sign in widget\"\n"
            "  button \"Sign in now\"\n"
            "  textbox \"Password\"\n"
            "Iframe\n"
            "  RootWebArea \"Outer\"\n"
            "  Iframe\n"
            "    RootWebArea \"Inner\"\n"
            "    button \"Deep button\"\n");
  r = vorn("snapshot", "--frame", "outer");
  EXPECT_EQ(r.out.find("Top button"), std::string::npos);
  EXPECT_NE(r.out.find("  ["), std::string::npos) << r.out;
}

TEST_F(FramesTest, WaitsForAFrameThatReloadsOrComesLate) {
  openTab(server().url("/frames/reloading.html"));
  RunResult r = vorn("click", "Late button");
  EXPECT_EQ(r.out, "clicked \"Late button\"\n") << r.err;
  EXPECT_EQ(js("late", "document.querySelector('button').textContent"), "Late pressed\n");

  // A frame that is added after a while, then removed.
  ASSERT_NO_FATAL_FAILURE(load(
      R"(<script>setTimeout(() => { const f = document.createElement('iframe'); f.name = 'later';
         f.srcdoc = '<button>Later button</button>'; document.body.append(f);
         setTimeout(() => f.remove(), 1500); }, 700);</script>)"));
  r = vorn("click", "--frame", "later", "Later button");
  EXPECT_EQ(r.out, "clicked \"Later button\"\n") << r.err;
  r = vorn("wait", "--gone", "Later button");
  EXPECT_EQ(r.out, "gone \"Later button\"\n") << r.err;
}

TEST_F(FramesTest, RecordsOfFramesSayWhichFrameTheyCameFrom) {
  // Loaded by vorn, whose capture script is in place before the frame's
  // own scripts run.
  openTab(server().url("/hello.html"));
  ASSERT_EQ(vorn("navigate", server().url("/frames/erring.html")).status, 0);
  ASSERT_EQ(vorn("wait", "Broken widget").status, 0);
  RunResult r = vorn("console");
  std::string frame = server().localhostUrl("/frames/broken.html");
  EXPECT_EQ(r.out, "warn: widget warning (in frame " + frame +
                       ")\n"
                       "error: uncaught: Error: widget failed to start\\n    at " +
                       frame + ":6:9 (in frame " + frame + ")\n");

  // A frame's dialogs are answered by the tab's policy, and listed.
  ASSERT_EQ(vorn("dialog", "accept").status, 0);
  ASSERT_NO_FATAL_FAILURE(load(
      R"(<iframe name="asking" srcdoc="<button onclick='this.textContent = confirm(&quot;Sure?&quot;)'>Ask</button>"></iframe>)"));
  r = vorn("click", "Ask");
  EXPECT_EQ(r.out, "clicked \"Ask\"\n") << r.err;
  EXPECT_EQ(js("asking", "document.querySelector('button').textContent"), "true\n");
  r = vorn("dialog");
  EXPECT_EQ(r.out, "confirm: Sure? \u2192 accepted (in frame about:srcdoc)\n") << r.err;
}

}  // namespace
