// screenshot: what lands in the file (format by its magic bytes, size by its
// header, and for regions the colour of what was captured), the default
// paths, the argument errors and their order.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "browser_env.h"

namespace {

struct imageInfo {
  std::string format;  // "png", "jpeg" or "" for anything else
  int width = 0, height = 0;
};

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int bigEndian16(const std::string& b, size_t at) {
  return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}

// The format by its signature, the size from the PNG header or the JPEG
// frame header.
imageInfo inspectImage(const std::string& b) {
  imageInfo info;
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    info.format = "png";
    info.width = bigEndian16(b, 18);
    info.height = bigEndian16(b, 22);
    return info;
  }
  if (b.size() < 4 || b.compare(0, 3, "\xff\xd8\xff") != 0) return info;
  info.format = "jpeg";
  for (size_t at = 2; at + 9 < b.size();) {
    if (static_cast<unsigned char>(b[at]) != 0xff) break;
    auto marker = static_cast<unsigned char>(b[at + 1]);
    bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      info.height = bigEndian16(b, at + 5);
      info.width = bigEndian16(b, at + 7);
      break;
    }
    at += 2 + bigEndian16(b, at + 2);
  }
  return info;
}

std::string describe(const imageInfo& i) {
  return i.format + " " + std::to_string(i.width) + "x" + std::to_string(i.height);
}

// The window, the part of it that the page's scroll bar leaves, and the
// device pixels per CSS pixel.
constexpr const char* windowSize =
    "[innerWidth, innerHeight, document.documentElement.clientWidth, devicePixelRatio]";

class ScreenshotTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    tab_ = openTab(server().url("/screenshot/shots.html"));
    RunResult r = vorn("js", windowSize);
    ASSERT_EQ(r.status, 0) << r.err;
    window_ = r.out;
    ASSERT_EQ(sscanf(r.out.c_str(), "[%d,%d,%d,%lf]", &width_, &height_, &clientWidth_, &ratio_), 4) << r.out;
  }

  int px(double css) const { return static_cast<int>(css * ratio_); }
  std::string path(const std::string& name) const { return tmpDir() + "/" + name; }

  // The colour "r,g,b" of the image's pixel at x,y, as the browser decodes it.
  std::string pixel(const std::string& bytes, int x, int y) {
    std::string url = "/screenshot/shot-" + std::to_string(++shots_);
    server().serve(url, bytes, "image/png");
    auto v = evaluate(tab_, "(async () => { const img = new Image(); img.src = " + quote(url) +
                                "; await img.decode(); const c = document.createElement('canvas');"
                                " c.width = img.width; c.height = img.height;"
                                " const g = c.getContext('2d'); g.drawImage(img, 0, 0);"
                                " const d = g.getImageData(" + std::to_string(x) + ", " + std::to_string(y) +
                                ", 1, 1).data; return d[0] + ',' + d[1] + ',' + d[2]; })()");
    if (!v || !v->is_string()) return "?";
    return std::string(v->as_string());
  }

  std::string tab_;
  std::string window_;
  int width_ = 0, height_ = 0, clientWidth_ = 0;
  double ratio_ = 1;

 private:
  int shots_ = 0;
};

TEST_F(ScreenshotTest, WritesTheFormatAndSizeAsked) {
  struct {
    std::vector<std::string> args;
    std::string path;
    std::string format;
    double width = 0, height = 0;  // CSS pixels; 0: the window's
  } cases[] = {
      // By default in the temporary directory, as vorn's other files.
      {{}, tmpDir() + "/vorn.jpg", "jpeg", 0, 0},
      {{"--png"}, tmpDir() + "/vorn.png", "png", 0, 0},
      {{"--quality", "30", "--png", path("q.png")}, path("q.png"), "png", 0, 0},
      // Any scale is region mode, which writes PNG; 1 sends no clip at all.
      {{"--scale", "+1"}, tmpDir() + "/vorn.png", "png", 0, 0},
      // A scaled view leaves the scroll bar out.
      {{"--scale", "2"}, tmpDir() + "/vorn.png", "png", 2.0 * clientWidth_, 2.0 * height_},
      // A region's format follows its file's name too.
      {{path("box.jpg"), "--css", "#top"}, path("box.jpg"), "jpeg", 100, 50},
      {{"--css", "#top", "--scale", "2", path("big.png")}, path("big.png"), "png", 200, 100},
      {{"--clip", " 10 , 20 ,30, 40 ", path("clip.png")}, path("clip.png"), "png", 30, 40},
      {{"--clip", "+0,0,+30,40", "--scale", "2.5", path("clip2.png")}, path("clip2.png"), "png", 75, 100},
      // The last of two paths is the one used.
      {{path("first.jpg"), path("second.jpg")}, path("second.jpg"), "jpeg", 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"screenshot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::remove(c.path.c_str());
    RunResult r = vornWith(args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.path + "\n") << shown;
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_EQ(r.status, 0) << shown;
    int w = px(c.width ? c.width : width_);
    int h = px(c.height ? c.height : height_);
    imageInfo want{c.format, w, h};
    EXPECT_EQ(describe(inspectImage(readBytes(c.path))), describe(want)) << shown;
  }
  EXPECT_FALSE(std::ifstream(path("first.jpg")).good());
}

TEST_F(ScreenshotTest, RegionsShowWhatTheyName) {
  RunResult r = vorn("ss", "--clip", "0,0,100,50", path("corner.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pixel(readBytes(path("corner.png")), px(50), px(25)), "0,0,255");

  // The red box (x 40 to 160) lies far below the window: the capture must
  // follow it there, and the page stays scrolled with the box in the middle.
  r = vorn("ss", "--css", "#far", path("far.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string far = readBytes(path("far.png"));
  EXPECT_EQ(describe(inspectImage(far)), describe({"png", px(120), px(60)}));
  EXPECT_EQ(pixel(far, px(60), px(30)), "255,0,0");

  // The visible area and a rectangle are where the page is scrolled to.
  r = vorn("ss", "--scale", "2", path("scrolled.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string scrolled = readBytes(path("scrolled.png"));
  ASSERT_EQ(describe(inspectImage(scrolled)), describe({"png", px(2 * clientWidth_), px(2 * height_)}));
  EXPECT_EQ(pixel(scrolled, px(2 * 100), px(height_)), "255,0,0");
  r = vorn("ss", "--clip", "50," + std::to_string(height_ / 2 - 10) + ",20,20", path("middle.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pixel(readBytes(path("middle.png")), px(10), px(10)), "255,0,0");
}

TEST_F(ScreenshotTest, FullPageLeavesTheViewportAsItWas) {
  RunResult r = vorn("screenshot", "--full", path("full.jpg"));
  EXPECT_EQ(r.out, path("full.jpg") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(describe(inspectImage(readBytes(path("full.jpg")))), describe({"jpeg", px(clientWidth_), px(3000)}));
  r = vorn("js", windowSize);
  EXPECT_EQ(r.out, window_);
}

TEST_F(ScreenshotTest, ArgumentErrorsWriteNothing) {
  std::string out = path("never.png");
  struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--css"}, "screenshot: --css needs a value (<sel>)\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--clip"}, "screenshot: --clip needs a value (<x,y,w,h>)\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--scale"}, "screenshot: --scale needs a value (<n>)\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--quality"}, "screenshot: --quality needs a value (<n>)\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--scale", "0"}, "screenshot: --scale takes a number above zero such as 2, not \"0\"\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--scale", "-2"}, "screenshot: --scale takes a number above zero such as 2, not \"-2\"\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--scale", "2x"}, "screenshot: --scale takes a number above zero such as 2, not \"2x\"\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--quality", "high"}, "screenshot: --quality takes a whole number from 0 to 100, not \"high\"\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--quality", "9.5"}, "screenshot: --quality takes a whole number from 0 to 100, not \"9.5\"\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--quality", "1000"}, "screenshot: --quality takes a whole number from 0 to 100, not \"1000\"\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] [--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"--bogus", "--css"},
       "screenshot: unknown option --bogus\nusage: vorn screenshot [path] [--full] [--png] [--quality <n>] "
       "[--css <sel> | --clip <x,y,w,h>] [--scale <n>]"},
      {{"-"}, "unknown flag: -"},
      // The combinations are judged once every argument has been read.
      {{"--css", "#top", "--clip", "0,0,1,1"}, "--css and --clip are exclusive"},
      {{"--full", "--css", "#top", "--clip", "0,0,1,1"}, "--css and --clip are exclusive"},
      {{"--full", "--scale", "2"}, "--full takes the whole page; --css, --clip and --scale zoom into part of it"},
      {{"--clip", "0,0,5,5", "--full"}, "--full takes the whole page; --css, --clip and --scale zoom into part of it"},
      {{"--clip", "1,2,3"}, "--clip wants x,y,w,h, got \"1,2,3\""},
      {{"--clip", "1,2,3,4,5"}, "--clip wants x,y,w,h, got \"1,2,3,4,5\""},
      {{"--clip", "1,2, x ,4"}, "--clip: \" x \" is not a number"},
      {{"--clip", "1,2,0,4"}, "--clip needs a positive width and height"},
      {{"--clip", "-5,-5,10,-1"}, "--clip needs a positive width and height"},
      {{"--css", "#gone"}, "#gone has no visible box"},
      {{"--css", "#missing"}, "no element matching \"#missing\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"screenshot", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "vorn: " + c.error + "\n") << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_FALSE(std::ifstream(out).good()) << shown;
  }
}

// The file's name says what it holds: .png a PNG and .jpg or .jpeg a JPEG,
// whatever the flags; a name without an extension leaves it to them; any
// other extension, or --png for a JPEG's name, is refused and writes nothing.
TEST_F(ScreenshotTest, TheFormatFollowsTheFileName) {
  struct {
    std::vector<std::string> args;
    std::string path, format;
  } cases[] = {
      {{path("window.png")}, path("window.png"), "png"},
      {{path("upper.PNG")}, path("upper.PNG"), "png"},
      {{"--png", path("both.png")}, path("both.png"), "png"},
      {{path("window.jpg")}, path("window.jpg"), "jpeg"},
      {{path("long.jpeg"), "--full"}, path("long.jpeg"), "jpeg"},
      {{"--scale", "2", path("scaled.JPG")}, path("scaled.JPG"), "jpeg"},
      {{path("plain")}, path("plain"), "jpeg"},
      {{"--png", path("plain-png")}, path("plain-png"), "png"},
      {{"--css", "#top", path("plain-region")}, path("plain-region"), "png"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"screenshot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.path + "\n") << shown;
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_EQ(r.status, 0) << shown;
    std::string bytes = readBytes(c.path);
    if (c.format == "png")
      EXPECT_TRUE(bytes.starts_with("\x89PNG")) << shown;
    else
      EXPECT_TRUE(bytes.starts_with("\xff\xd8\xff")) << shown;
  }

  struct {
    std::vector<std::string> args;
    std::string written, err;
  } refused[] = {
      {{path("shot.gif")}, path("shot.gif"),
       "screenshot: " + path("shot.gif") + ": the file name must end in .png or .jpg (or .jpeg)"},
      {{"--css", "#top", path("shot.webp")}, path("shot.webp"),
       "screenshot: " + path("shot.webp") + ": the file name must end in .png or .jpg (or .jpeg)"},
      {{"--png", path("shot.jpg")}, path("shot.jpg"),
       "screenshot: --png and " + path("shot.jpg") + " disagree: a .jpg file is a JPEG"},
      {{path("shot.jpeg"), "--png"}, path("shot.jpeg"),
       "screenshot: --png and " + path("shot.jpeg") + " disagree: a .jpeg file is a JPEG"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"screenshot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = vornWith(args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "vorn: " + c.err + "\n") << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_FALSE(std::ifstream(c.written).good()) << shown;
  }

  // In a test file the name is judged before any browser starts.
  std::string file = path("gif.vorn");
  std::ofstream(file) << "screenshot shot.gif\n";
  RunResult r = vornWith({"test", "--headless", file});
  EXPECT_EQ(r.err, "vorn: parse " + file +
                       ": line 1: screenshot: shot.gif: the file name must end in .png or .jpg (or .jpeg)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
}

// A value of the wrong kind is refused before any browser is asked; a
// combination of options is judged once the browser answers.
TEST_F(ScreenshotTest, ValuesAreCheckedBeforeTheConnection) {
  // Port 1 has no browser; the later --port wins over the shared browser's.
  RunResult r = vornWith({"--port", "1", "screenshot", "--full", "--scale", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("vorn: screenshot: --scale takes a number above zero such as 2, not \"0\"\n")) << r.err;
  r = vornWith({"--port", "1", "screenshot", "--full", "--scale", "2"});
  EXPECT_TRUE(r.err.starts_with("vorn: cannot connect to Chrome on port 1: ")) << r.err;
}

// A tab that another one has covered (a link opened a new tab) is not
// painted while it stays behind: the capture brings it to the front.
TEST_F(ScreenshotTest, ATabBehindAnotherIsBroughtToTheFront) {
  openTab(server().url("/hello.html"), false);
  RunResult hidden = vorn("js", "document.visibilityState");
  ASSERT_EQ(hidden.out, "hidden\n") << "the tab in use should be behind the new one";
  RunResult r = vorn("screenshot", "--png", path("behind.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(inspectImage(readBytes(path("behind.png"))).format, "png");
  EXPECT_EQ(vorn("js", "document.visibilityState").out, "visible\n");
}

TEST_F(ScreenshotTest, UnwritablePathFailsAfterTheCapture) {
  std::string missing = path("no/such/dir.png");
  RunResult r = vorn("screenshot", "--png", missing);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: failed to write " + missing + ": No such file or directory\n");
}

TEST_F(ScreenshotTest, DefaultPathReplacesALinkInsteadOfFollowingIt) {
  std::string victim = path("victim.txt");
  std::ofstream(victim) << "keep";
  std::string shot = tmpDir() + "/vorn.png";
  std::remove(shot.c_str());
  ASSERT_EQ(::symlink(victim.c_str(), shot.c_str()), 0);
  RunResult r = vorn("screenshot", "--png");
  EXPECT_EQ(r.out, shot + "\n");
  EXPECT_EQ(readBytes(victim), "keep");
  struct stat st {};
  ASSERT_EQ(::lstat(shot.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(inspectImage(readBytes(shot)).format, "png");
}

}  // namespace
