// styles: the value lines exactly as laid out, and the four warnings at
// their boundaries (opacity, a zero box, the window's edges, one pixel of
// overflow).
#include "browser_env.h"

namespace {

class StylesTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    openTab(server().url("/screenshot/styles.html"));
  }
};

// The warning lines of a report: those whose first word ends with a colon.
std::string warnings(const std::string& report) {
  std::string out;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    std::string line = report.substr(start, end - start);
    size_t space = line.find(' ');
    if (space != std::string::npos && space > 0 && line[space - 1] == ':') out += line + "\n";
    start = end == std::string::npos ? report.size() : end + 1;
  }
  return out;
}

const std::string hiddenLine = "hidden:    it is not painted at all\n";
const std::string emptyLine = "empty:     its box is zero \u2014 nothing to see\n";
const std::string offScreenLine = "offScreen: it sits outside the viewport\n";
const std::string clippedLine = "clipped:   its content overflows the box and is being cut off\n";

TEST_F(StylesTest, PrintsTheValueLinesInOrder) {
  RunResult r = vorn("styles", "--css", "#card");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The text's line break is written as an escape, so that the report keeps
  // one line per value; the font is the first family, quotes included.
  EXPECT_EQ(r.out,
            "tag         p\n"
            "classes     abs card wide\n"
            "box         120x32 at 16,200\n"
            "text        Hello\\nworld\n"
            "display     block\n"
            "visibility  visible\n"
            "opacity     1\n"
            "position    absolute\n"
            "zIndex      3\n"
            "overflow    visible\n"
            "align       center\n"
            "font        16px 400 \"Fira Code\"\n"
            "color       rgb(0, 0, 0)\n"
            "background  rgb(255, 255, 0)\n");

  // No classes and no text: neither line; the alias and a text lookup work.
  r = vorn("style", "--id", "plain");
  EXPECT_EQ(r.out,
            "tag         div\n"
            "box         50x20 at 200,200\n"
            "display     block\n"
            "visibility  visible\n"
            "opacity     1\n"
            "position    absolute\n"
            "zIndex      auto\n"
            "overflow    visible\n"
            "align       start\n"
            "font        16px 400 Arial\n"
            "color       rgb(0, 0, 0)\n"
            "background  rgba(0, 0, 0, 0)\n");
  r = vorn("style", "world");
  EXPECT_TRUE(r.out.starts_with("tag         p\nclasses     abs card wide\n")) << r.out << r.err;

  // 120 characters of the text, no more.
  std::string first120;
  for (int i = 0; i < 6; i++) first120 += "0123456789abcdefghij";
  r = vorn("styles", "--css", "#long");
  EXPECT_NE(r.out.find("\ntext        " + first120 + "\ndisplay "), std::string::npos) << r.out;
}

TEST_F(StylesTest, WarnsWhenNobodyCouldSeeIt) {
  struct {
    std::string id, warnings;
  } cases[] = {
      {"card", ""},
      {"none", hiddenLine + emptyLine},
      {"invisible", hiddenLine},
      {"zero", hiddenLine},
      {"half", ""},
      {"flat", emptyLine},
      {"above", offScreenLine},
      {"left", offScreenLine},
      // Top edge exactly at the window's inner height: still inside.
      {"edge", ""},
      {"below", offScreenLine},
      // Overflow that spills out stays readable; a hidden one is cut off
      // from 2 pixels on, along either axis.
      {"spills", ""},
      {"cut1", ""},
      {"cut2", clippedLine},
      {"cuty", clippedLine},
  };
  for (const auto& c : cases) {
    RunResult r = vorn("styles", "--id", c.id);
    EXPECT_EQ(r.status, 0) << c.id << r.err;
    EXPECT_EQ(warnings(r.out), c.warnings) << c.id << "\n" << r.out;
  }
  RunResult r = vorn("styles", "--id", "none");
  EXPECT_NE(r.out.find("\nbox         0x0 at 0,0\n"), std::string::npos) << r.out;
}

TEST_F(StylesTest, LookupFailuresPrintNothing) {
  RunResult r = vorn("styles", "--css", "#nope");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: no element matching \"#nope\"\n");
  EXPECT_EQ(r.status, 1);
  r = vorn("styles", "--css");
  EXPECT_EQ(r.err, "vorn: styles: --css needs a value (<sel>)\nusage: vorn styles [--css <sel>] [--id <id>] [--index <n>] [--exact] [--role <role>] [--in <text>] [--in-css <sel>] [--timeout <d>] [text]\n");
}

}  // namespace
