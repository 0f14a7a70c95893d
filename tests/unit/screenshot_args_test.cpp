/*
 * Checks three steps of taking a screenshot without a browser: reading the command's words into
 * options, reading a clip rectangle, and decoding base64 text into bytes. Each test walks a table
 * whose rows hold an input and either the expected result or the exact error text, so a change of
 * wording in an error has to be made here too. The rows are independent of each other.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/words.h"
#include "browser/screenshot.h"

namespace {

// Rows differ in what decides the format: a known extension comes first, then --png or a region
// flag, and JPEG is left when none of these is present.
TEST(ScreenshotArgs, FormatPathAndRegion) {
  struct {
    Words args;
    // A later path replaces an earlier one and brings its own format: a.png followed by b.jpg
    // gives jpeg.
    std::string format, path;
    // Kept as parsed, with no range applied: -3 stays -3, and a quality given beside --png is
    // stored all the same.
    int64_t quality;
    double scale;
    // The presence of --css, --clip or --scale sets region, whatever the value: an empty selector
    // and a scale of 1 both count. That is why {"--scale", "1"} ends at /tmp/vorn.png.
    bool full, region;
  } cases[] = {
      {{}, "jpeg", "/tmp/vorn.jpg", 80, 1, false, false},
      {{"--png"}, "png", "/tmp/vorn.png", 80, 1, false, false},
      {{"--full", "--quality", "-3"}, "jpeg", "/tmp/vorn.jpg", -3, 1, true, false},
      {{"--scale", "1"}, "png", "/tmp/vorn.png", 80, 1, false, true},
      {{"--clip", "1,2,3,4"}, "png", "/tmp/vorn.png", 80, 1, false, true},
      // The format follows the file's name, whatever the flags.
      {{"shot.png"}, "png", "shot.png", 80, 1, false, false},
      {{"dir.d/SHOT.PNG"}, "png", "dir.d/SHOT.PNG", 80, 1, false, false},
      {{"shot.jpg"}, "jpeg", "shot.jpg", 80, 1, false, false},
      {{"shot.Jpeg", "--full"}, "jpeg", "shot.Jpeg", 80, 1, true, false},
      {{"--png", "shot.png"}, "png", "shot.png", 80, 1, false, false},
      {{"--scale", "0.5", "shot.jpg"}, "jpeg", "shot.jpg", 80, 0.5, false, true},
      {{"a.png", "--css", "", "b.jpg"}, "jpeg", "b.jpg", 80, 1, false, true},
      // A name without an extension: the flags decide, as without a path.
      {{"shot"}, "jpeg", "shot", 80, 1, false, false},
      {{"--png", "dir.d/shot"}, "png", "dir.d/shot", 80, 1, false, false},
      {{"--css", "p", ".hidden"}, "png", ".hidden", 80, 1, false, true},
      // An empty word is no path and does not undo an earlier one.
      {{"a.png", ""}, "png", "a.png", 80, 1, false, false},
      {{""}, "jpeg", "/tmp/vorn.jpg", 80, 1, false, false},
      {{"--quality", "30", "--png"}, "png", "/tmp/vorn.png", 30, 1, false, false},
  };
  for (const auto& c : cases) {
    auto r = parseScreenshotArgs(c.args);
    std::string shown = ::testing::PrintToString(c.args);
    // The streamed error is evaluated only when the assertion fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(r.has_value()) << shown << r.error().text;
    EXPECT_EQ(r->format, c.format) << shown;
    EXPECT_EQ(r->path, c.path) << shown;
    EXPECT_EQ(r->quality, c.quality) << shown;
    EXPECT_EQ(r->scale, c.scale) << shown;
    EXPECT_EQ(r->full, c.full) << shown;
    EXPECT_EQ(r->region, c.region) << shown;
  }
}

// Exclusive flags are told by their presence: --css and --clip with two empty values report the
// conflict, not the unreadable clip. A scale must be finite, above zero and free of leading
// spaces.
TEST(ScreenshotArgs, Errors) {
  struct {
    Words args;
    std::string error;
  } cases[] = {
      {{"--css"}, "--css needs a selector"},
      {{"--clip"}, "--clip needs x,y,w,h"},
      {{"--scale"}, "--scale needs a factor"},
      {{"--quality"}, "--quality needs a number"},
      {{"--scale", "0"}, "invalid scale: 0"},
      {{"--scale", "-0.5"}, "invalid scale: -0.5"},
      {{"--scale", " 2"}, "invalid scale:  2"},
      {{"--scale", "inf"}, "invalid scale: inf"},
      {{"--scale", "nan"}, "invalid scale: nan"},
      {{"--quality", ""}, "--quality: \"\" is not a number"},
      {{"--quality", "1e2"}, "--quality: \"1e2\" is not a number"},
      {{"--full", "--bogus"}, "unknown flag: --bogus"},
      {{"--css", "a", "--clip", "1,2,3,4"}, "--css and --clip are exclusive"},
      {{"--css", "", "--clip", ""}, "--css and --clip are exclusive"},
      {{"--scale", "1", "--full"}, "--full takes the whole page; --css, --clip and --scale zoom into part of it"},
      {{"shot.gif"}, "screenshot: shot.gif: the file name must end in .png or .jpg (or .jpeg)"},
      {{"--png", "shot."}, "screenshot: shot.: the file name must end in .png or .jpg (or .jpeg)"},
      {{"my shot.webp"}, "screenshot: \"my shot.webp\": the file name must end in .png or .jpg (or .jpeg)"},
      {{"--png", "shot.jpg"}, "screenshot: --png and shot.jpg disagree: a .jpg file is a JPEG"},
      {{"shot.JPEG", "--png"}, "screenshot: --png and shot.JPEG disagree: a .JPEG file is a JPEG"},
  };
  for (const auto& c : cases) {
    auto r = parseScreenshotArgs(c.args);
    std::string shown = ::testing::PrintToString(c.args);
    ASSERT_FALSE(r.has_value()) << shown;
    EXPECT_EQ(r.error().text, c.error) << shown;
  }
}

// The number of fields is checked before the numbers, and the numbers before the size. "1,2,3,4,"
// has five fields and fails on the count; "1,,3,4" has four and fails on the empty one. Blanks
// around a number are accepted, but the error quotes the field with them.
TEST(ParseClip, RectanglesAndErrors) {
  struct {
    std::string text;
    // Empty when the text must parse; want is then compared.
    std::string error;
    clipRect want;
  } cases[] = {
      {"10,20,30,40", "", {10, 20, 30, 40, 2}},
      {" -5 ,\t-0.5, 1.25 ,7 ", "", {-5, -0.5, 1.25, 7, 2}},
      {"1,2,3", "--clip wants x,y,w,h, got \"1,2,3\"", {}},
      {"1,2,3,4,", "--clip wants x,y,w,h, got \"1,2,3,4,\"", {}},
      {"", "--clip wants x,y,w,h, got \"\"", {}},
      {"1,,3,4", "--clip: \"\" is not a number", {}},
      {"1,2, 3px ,4", "--clip: \" 3px \" is not a number", {}},
      {"1,2,3,inf", "--clip: \"inf\" is not a number", {}},
      {"1,2,0,4", "--clip needs a positive width and height", {}},
      {"1,2,4,-1", "--clip needs a positive width and height", {}},
  };
  for (const auto& c : cases) {
    // The 2 is the scale, which is not part of the text and must come back unchanged in the
    // rectangle.
    auto r = parseClip(c.text, 2);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.text << r.error().text;
    EXPECT_EQ(r->x, c.want.x) << c.text;
    EXPECT_EQ(r->y, c.want.y) << c.text;
    EXPECT_EQ(r->width, c.want.width) << c.text;
    EXPECT_EQ(r->height, c.want.height) << c.text;
    EXPECT_EQ(r->scale, 2) << c.text;
  }
}

// Rejected texts include a length that is no multiple of four, data after padding, three padding
// signs, a line feed, and the "-" and "_" of the URL alphabet.
TEST(DecodeBase64, PaddingAndBadInput) {
  struct {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
      {"AP8A", std::string("\0\xff\0", 3)},
      {"+/+/", "\xfb\xff\xbf"},
      {"TWF", std::nullopt},
      {"TQ=A", std::nullopt},
      {"T===", std::nullopt},
      {"TW\nF", std::nullopt},
      {"TW-_", std::nullopt},
      {"TW\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = decodeBase64(c.text);
    // Stops on a mismatch, since the lines below dereference both sides once r holds a value.
    ASSERT_EQ(r.has_value(), c.bytes.has_value()) << c.text;
    if (r) EXPECT_EQ(*r, *c.bytes) << c.text;
    else EXPECT_EQ(r.error().text, "invalid base64 data");
    // What decodes encodes back to the same text.
    if (c.bytes) {
      EXPECT_EQ(encodeBase64(*c.bytes), c.text);
    }
  }
}

}  // namespace
