// Moving the pointer: hover (events synthesised in the page, after the reach
// check), drag (the browser's own mouse input between two boxes) and upload
// (a file from disk into a file input, after a bounded wait for it).
#include <filesystem>
#include <fstream>

#include "browser_env.h"

namespace {

namespace fs = std::filesystem;

const std::string dash = " \u2014 ";

class PointerTest : public TabTest {
 protected:
  // What a page expression gives, as vorn js prints it.
  std::string js(const std::string& expression) {
    RunResult r = vorn("js", expression);
    EXPECT_EQ(r.status, 0) << expression << ": " << r.err;
    return r.out;
  }

  // vorn run from the directory dir, as a person runs it from a shell there.
  RunResult vornIn(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"-c", "cd \"$0\" && exec \"$@\"", dir, VORN_BIN, "--port",
                                        std::to_string(browserPort())};
    command.insert(command.end(), args.begin(), args.end());
    return runProgram("/bin/sh", command, {{"TMPDIR", tmpDir()}});
  }
};

void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(PointerTest, UsageErrors) {
  struct {
    std::vector<std::string> args;
    std::string usage;
  } cases[] = {
      {{"hover"}, "usage: vorn hover [--css <sel>] [--id <id>] [text]"},
      {{"drag", "Card"}, "usage: vorn drag <from-text> <to-text>"},
      {{"drag", "", "Trash"}, "usage: vorn drag <from-text> <to-text>"},
      {{"upload", "#photo"}, "usage: vorn upload <selector> <filepath>"},
      {{"upload", "#photo", ""}, "usage: vorn upload <selector> <filepath>"},
  };
  for (const auto& c : cases) {
    RunResult r = vornWith(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: " + c.usage + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(PointerTest, HoverShowsThePointerToThePageHandlers) {
  openTab(server().url("/pointer/hover.html"));
  const std::string events = "pointerover@{} mouseover@{} pointermove@{} mousemove@{}\n";
  auto seenOn = [&](const std::string& id) {
    std::string s = events;
    for (size_t at; (at = s.find("{}")) != std::string::npos;) s.replace(at, 2, id);
    return s;
  };
  struct {
    std::vector<std::string> args;
    std::string out, id;
  } cases[] = {
      {{"Products"}, "hovering \"Products\"\n", "products"},
      // A disabled control is hovered (its tooltip still shows).
      {{"--id", "archive"}, "hovering id \"archive\"\n", "archive"},
      {{"--css", "span", "styled"}, "hovering css \"span\" text \"styled\"\n", "csstrigger"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(js("seen = []; 0"), "0\n");
    std::vector<std::string> args = {"hover"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(js("seen.join(' ')"), seenOn(c.id)) << c.out;
  }
  // A handler opened its menu; the browser's own hover state never changed,
  // so a menu that only a style rule opens stays shut.
  EXPECT_EQ(js("menu.hidden"), "false\n");
  EXPECT_EQ(js("csstrigger.matches(':hover') + ' ' + getComputedStyle(cssmenu).display"), "false none\n");
}

TEST_F(PointerTest, HoverRefusesWhatNobodyCouldPointAt) {
  openTab(server().url("/pointer/hover.html"));
  ASSERT_EQ(js("seen = []; 0"), "0\n");
  RunResult r = vorn("hover", "--id", "ghost");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: id \"ghost\" is invisible (visibility:hidden)" + dash + "nobody could hover it\n");
  EXPECT_EQ(r.status, 1);

  ASSERT_EQ(js("cover.style.display = 'block'; 0"), "0\n");
  r = vorn("hover", "Under");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: \"Under\" is behind div \"Please wait\"" + dash + "the pointer would be over that instead\n");
  EXPECT_EQ(r.status, 1);

  // Lookup errors come back unchanged.
  r = vorn("hover", "--css", "#nowhere");
  EXPECT_EQ(r.err, "vorn: no element matching \"#nowhere\"\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(js("seen.join(' ')"), "\n");
}

TEST_F(PointerTest, DragPressesMovesAndReleasesWithRealInput) {
  openTab(server().url("/pointer/drag.html"));
  // The button is preferred to the heading that reads the same; the points
  // are the centres of the two boxes.
  RunResult r = vorn("drag", "Card", "Trash");
  EXPECT_EQ(r.out, "dragged \"Card\" -> \"Trash\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(js("seen()"),
            "mousemove@card:70,40:0 mousedown@card:70,40:1 mousemove@bin:350,230:1 mouseup@bin:350,230:0 "
            // The press and the release were on different elements: the
            // browser clicks the nearest element that holds both.
            "click@body:350,230:0\n");

  // An inline element that wraps has one box per line: the first is pressed.
  ASSERT_EQ(js("log = []; 0"), "0\n");
  r = vorn("drag", "stretched over two", "Trash");
  EXPECT_EQ(r.out, "dragged \"stretched over two\" -> \"Trash\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(js("(() => {"
               "  const lines = wrap.getClientRects(), first = lines[0];"
               "  const down = log.find((e) => e.type === 'mousedown');"
               "  const near = (a, b) => Math.abs(a - b) <= 1;"
               "  return (lines.length > 1) + ' ' + down.id + ' ' + (near(down.x, first.left + first.width / 2) &&"
               "         near(down.y, first.top + first.height / 2));"
               "})()"),
            "true wrap true\n");
}

TEST_F(PointerTest, DragFailsBeforeAnyMouseEvent) {
  openTab(server().url("/pointer/drag.html"));
  struct {
    std::string from, to, err;
  } cases[] = {
      {"Flat", "Trash", "from shape: no visible box"},
      {"Card", "Pear", "to shape: no visible box"},
      {"Nowhere", "Trash", "from element: element with text \"Nowhere\" not found"},
      {"Card", "Nowhere", "to element: element with text \"Nowhere\" not found"},
  };
  for (const auto& c : cases) {
    RunResult r = vorn("drag", c.from, c.to);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: " + c.err + "\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(js("seen()"), "\n");
}

TEST_F(PointerTest, UploadPathsAbsoluteAndRelative) {
  openTab(server().url("/pointer/upload.html"));
  TempDir work;
  fs::path dir = work.path();
  writeBytes(dir / "files/a.png", "hello");
  writeBytes(dir / "files/b.txt", "abc");
  // hop/.. is the working directory by name, but deep/ on disk: the path is
  // resolved by name.
  writeBytes(dir / "deep/files/a.png", "not this one");
  fs::create_directories(dir / "deep/inner");
  fs::create_symlink(dir / "deep/inner", dir / "hop");

  struct {
    std::string selector, path, got;
  } cases[] = {
      {"#photo", "files/a.png", "photo:a.png/5"},
      {"#photo", "./files/../files/b.txt", "photo:b.txt/3"},
      {"#photo", "hop/../files/a.png", "photo:a.png/5"},
      {"#photo", (dir / "files/b.txt").string(), "photo:b.txt/3"},
      // The selector reaches the page as a value, whatever it holds.
      {"[data-x=\"\\\"'\\\\</script>\u2028\"]", "files/a.png", "odd:a.png/5"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(js("got = ''"), "\n");
    RunResult r = vornIn(dir, {"upload", c.selector, c.path});
    EXPECT_EQ(r.out, "uploaded " + c.path + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(js("got"), c.got + "\n") << c.path;
  }
}

TEST_F(PointerTest, UploadWaitsForItsElement) {
  openTab(server().url("/pointer/upload.html"));
  TempDir work;
  writeBytes(fs::path(work.path()) / "a.png", "hello");
  std::string file = work.path() + "/a.png";

  ASSERT_EQ(js("addLater(1000); 0"), "0\n");
  RunResult r = vorn("upload", "#late", file);
  EXPECT_EQ(r.out, "uploaded " + file + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(js("got"), "late:a.png/5\n");

  // A file that cannot be read is refused: the browser would upload nothing
  // and say nothing.
  for (const auto& [path, why] : {std::pair{work.path() + "/missing.png", std::string("No such file or directory")},
                                  std::pair{work.path(), std::string("it is a directory")}}) {
    r = vorn("upload", "#photo", path);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn: upload failed: cannot read " + path + ": " + why + "\n");
    EXPECT_EQ(r.status, 1);
  }

  // The browser refuses anything but a file input.
  r = vorn("upload", "#name", file);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: upload failed: Node is not a file input element\n");
  EXPECT_EQ(r.status, 1);

  // A selector the page rejects ends the wait at once.
  auto start = std::chrono::steady_clock::now();
  r = vorn("upload", "input[", file);
  EXPECT_TRUE(r.err.starts_with("vorn: element not found: eval js error: SyntaxError: ")) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // Nothing ever matches: the wait gives up after 10 s.
  start = std::chrono::steady_clock::now();
  r = vorn("upload", "#nowhere", file);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: element not found: no element matching \"#nowhere\"\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
