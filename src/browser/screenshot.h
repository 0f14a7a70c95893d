// Screenshots: reading the arguments, working out the region to capture,
// and capturing the tab.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/words.h"
#include "browser/page.h"

// A region of the page in CSS pixels, rendered at scale.
struct clipRect {
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
};

// What the arguments ask for. The format follows the path's name (.png,
// .jpg or .jpeg in any letter case); for a name without an extension,
// region mode (any of --css, --clip, --scale) or --png makes a PNG, else a
// JPEG. path holds the default (vorn.jpg, or vorn.png for a PNG) when no
// path was given.
struct screenshotRequest {
  std::string path;
  bool pathGiven = false;
  std::string format = "jpeg";
  int64_t quality = 80;
  double scale = 1;
  std::optional<std::string> selector;  // --css
  std::optional<std::string> clipText;  // --clip
  bool full = false;
  bool region = false;
};

// The tab's window as an image ("png" or "jpeg"), the tab brought to the
// front first.
Result<std::string> captureWindow(PageHandle& page, const std::string& format, Deadline deadline);

// Reads the arguments from left to right and then checks their combination.
// Fails with "--css needs a selector", "--clip needs x,y,w,h", "--scale
// needs a factor", "invalid scale: S", "--quality needs a number",
// "--quality: "Q" is not a number", "unknown flag: F", "--css and --clip are
// exclusive", "--full takes the whole page; --css, --clip and --scale zoom
// into part of it", "screenshot: P: the file name must end in .png or .jpg
// (or .jpeg)" for another extension, or "screenshot: --png and P disagree:
// a .jpg file is a JPEG" (the extension as written).
Result<screenshotRequest> parseScreenshotArgs(const Words& args);

// The rectangle "x,y,w,h" (pieces may have white space around them; x and y
// may be negative) with scale. Fails with "--clip wants x,y,w,h, got "T"",
// "--clip: "P" is not a number" or "--clip needs a positive width and
// height".
Result<clipRect> parseClip(std::string_view text, double scale);

// The box of the first element that selector matches, after scrolling it to
// the middle of the viewport, measured from the document's top left corner
// (where a capture's clip is measured from). Fails with the
// lookup's "no element matching "S"", "cannot measure S: ..." or "S has no
// visible box".
Result<clipRect> elementClip(PageHandle& page, const std::string& selector, double scale);

// The visible area of the page (without scroll bars), where it is scrolled
// to. Fails with "cannot
// read the viewport: ..." or "cannot read the viewport".
Result<clipRect> viewportClip(PageHandle& page, double scale);

// The image that req asks for (the window, the whole page, or a region),
// in req's format, the tab brought to the front first. Fails with the
// region's own errors or "screenshot failed: ...".
Result<std::string> takeScreenshot(PageHandle& page, const screenshotRequest& req);
