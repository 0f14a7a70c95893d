#include "browser/screenshot.h"
#include "base/limits.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <fmt/format.h>
#include <optional>

#include "base/base64.h"
#include "base/files.h"
#include "base/json_text.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {


const json::object* objectMember(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v ? v->if_object() : nullptr;
}

double numberMember(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v ? asFloat(*v) : 0;
}

// The page's visible area: its size and where the page is scrolled to.
Result<json::object> visualViewport(PageHandle& page) {
  auto metrics = page.call("Page.getLayoutMetrics", {}, after(connectTimeout));
  if (!metrics) return wrap("cannot read the viewport", metrics.error());
  auto* vp = objectMember(*metrics, "cssVisualViewport");
  if (!vp) return fail("cannot read the viewport");
  return *vp;
}

json::object clipParams(const clipRect& c) {
  return {{"x", c.x}, {"y", c.y}, {"width", c.width}, {"height", c.height}, {"scale", c.scale}};
}

Result<std::string> captureOnce(PageHandle& page, const screenshotRequest& req,
                                const std::optional<clipRect>& clip, Deadline deadline = after(captureTimeout)) {
  json::object params{{"format", req.format}, {"quality", req.quality}};
  if (clip) params["clip"] = clipParams(*clip);
  auto r = page.call("Page.captureScreenshot", std::move(params), deadline);
  if (!r) return std::unexpected(r.error());
  auto* data = r->if_contains("data");
  if (!data || !data->is_string()) return fail("the browser sent no image");
  auto bytes = decodeBase64(data->get_string());
  if (!bytes) return fail("the browser sent an image that is not base64");
  return bytes;
}

// The whole page laid out in one viewport as tall and wide as its content.
Result<std::string> captureFull(PageHandle& page, const screenshotRequest& req) {
  auto metrics = page.call("Page.getLayoutMetrics", {}, after(connectTimeout));
  if (!metrics) return std::unexpected(metrics.error());
  auto* size = objectMember(*metrics, "cssContentSize");
  if (!size) return fail("failed to get css content size");
  json::object override{{"width", static_cast<int64_t>(numberMember(*size, "width"))},
                        {"height", static_cast<int64_t>(numberMember(*size, "height"))},
                        {"deviceScaleFactor", 0},
                        {"mobile", false}};
  auto set = page.call("Emulation.setDeviceMetricsOverride", std::move(override), after(connectTimeout));
  Result<std::string> image =
      set ? captureOnce(page, req, std::nullopt) : Result<std::string>(std::unexpected(set.error()));
  // The override must not outlive the command, whatever became of the capture.
  auto cleared = page.call("Emulation.clearDeviceMetricsOverride", {}, after(connectTimeout));
  if (image && !cleared) return std::unexpected(cleared.error());
  return image;
}

// A tab behind another one (a link opened a new tab over it) is not
// painted, and its capture waits for a frame that comes late or never. The
// tab comes to the front first; the browser takes a session's calls in
// order, so the capture can be sent along without waiting. front is the
// call's id: its answer is read before the capture's, so that its failure
// is the one reported.
template <class Capture>
Result<std::string> captureInFront(PageHandle& page, Deadline deadline, Capture capture) {
  auto front = page.send("Page.bringToFront");
  if (!front) return std::unexpected(front.error());
  auto image = capture();
  if (auto r = page.conn().reply(*front, deadline); !r) return std::unexpected(r.error());
  return image;
}

}  // namespace

Result<std::string> captureWindow(PageHandle& page, const std::string& format, Deadline deadline) {
  screenshotRequest req;
  req.format = format;
  return captureInFront(page, deadline, [&] { return captureOnce(page, req, std::nullopt, deadline); });
}

namespace {

// What follows the last dot of the path's file name; none for a name
// without a dot, or whose only dot starts it (a hidden file's).
std::optional<std::string_view> fileExtension(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

Result<screenshotRequest> parseScreenshotArgs(const Words& args) {
  screenshotRequest req;
  bool optionsEnded = false;  // after "--", a word is the path
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    bool hasNext = i + 1 < args.size();
    if (optionsEnded) {
      if (!a.empty()) req.path = a;
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--css") {
      if (!hasNext) return fail("--css needs a selector");
      req.selector = args[++i];
      req.region = true;
    } else if (a == "--png") {
      req.format = "png";
    } else if (a == "--clip") {
      if (!hasNext) return fail("--clip needs x,y,w,h");
      req.clipText = args[++i];
      req.region = true;
    } else if (a == "--full") {
      req.full = true;
    } else if (a == "--scale") {
      if (!hasNext) return fail("--scale needs a factor");
      auto v = parseDecimal(args[++i]);
      if (!v || *v <= 0) return fail("invalid scale: " + args[i]);
      req.scale = *v;
      req.region = true;
    } else if (a == "--quality") {
      if (!hasNext) return fail("--quality needs a number");
      auto v = parseInt(args[++i]);
      if (!v) return fail("--quality: " + quote(args[i]) + " is not a number");
      req.quality = *v;
    } else if (a.starts_with("-")) {
      return fail("unknown flag: " + a);
    } else if (!a.empty()) {  // an empty word is no path, and keeps an earlier one
      req.path = a;
    }
  }
  bool pngAsked = req.format == "png";
  if (req.region) req.format = "png";
  req.pathGiven = !req.path.empty();
  // By default in the folder where vorn keeps its other files.
  if (!req.pathGiven) req.path = joinPath(tempDir(), req.format == "png" ? "vorn.png" : "vorn.jpg");
  // A file's name says what it holds, and programs that open it believe the
  // name: the format follows it, whatever the flags.
  if (auto ext = fileExtension(req.path)) {
    std::string low = lowerText(*ext);
    if (low == "png") {
      req.format = "png";
    } else if (low == "jpg" || low == "jpeg") {
      if (pngAsked)
        return fail(fmt::format("screenshot: --png and {} disagree: a .{} file is a JPEG", shownWord(req.path), *ext));
      req.format = "jpeg";
    } else {
      return fail(fmt::format("screenshot: {}: the file name must end in .png or .jpg (or .jpeg)", shownWord(req.path)));
    }
  }
  if (req.selector && req.clipText) return fail("--css and --clip are exclusive");
  if (req.full && req.region)
    return fail("--full takes the whole page; --css, --clip and --scale zoom into part of it");
  return req;
}

Result<clipRect> parseClip(std::string_view text, double scale) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (pieces.size() != 4) return fail("--clip wants x,y,w,h, got " + quote(text));
  double v[4];
  for (size_t i = 0; i < 4; i++) {
    auto n = parseDecimal(trimSpace(pieces[i]));
    if (!n) return fail("--clip: " + quote(pieces[i]) + " is not a number");
    v[i] = *n;
  }
  if (v[2] <= 0 || v[3] <= 0) return fail("--clip needs a positive width and height");
  return clipRect{v[0], v[1], v[2], v[3], scale};
}

Result<clipRect> elementClip(PageHandle& page, const std::string& selector, double scale) {
  // A region of the tab's own document: a frame's boxes are measured from
  // the frame.
  auto lookup = byCSS(selector);
  lookup.frames = false;
  auto el = findElement(page, lookup);
  if (!el) return std::unexpected(el.error());
  auto box = el->call(elementBoxJs, after(connectTimeout));
  if (!box) return wrap("cannot measure " + selector, box.error());
  auto* a = box->if_array();
  if (!a || a->size() != 4) return fail(selector + " has no visible box");
  clipRect c{asFloat((*a)[0]), asFloat((*a)[1]), asFloat((*a)[2]), asFloat((*a)[3]), scale};
  if (c.width <= 0 || c.height <= 0) return fail(selector + " has no visible box");
  return c;
}

Result<clipRect> viewportClip(PageHandle& page, double scale) {
  auto vp = visualViewport(page);
  if (!vp) return std::unexpected(vp.error());
  // The clip is measured from the document's corner: the visible area
  // starts where the page is scrolled to.
  return clipRect{numberMember(*vp, "pageX"), numberMember(*vp, "pageY"), numberMember(*vp, "clientWidth"),
                  numberMember(*vp, "clientHeight"), scale};
}

Result<std::string> takeScreenshot(PageHandle& page, const screenshotRequest& req) {
  std::optional<clipRect> clip;
  if (req.selector) {
    auto r = elementClip(page, *req.selector, req.scale);
    if (!r) return std::unexpected(r.error());
    clip = *r;
  } else if (req.clipText) {
    auto r = parseClip(*req.clipText, req.scale);
    if (!r) return std::unexpected(r.error());
    // A rectangle is read the way the user sees it, from the corner of the
    // visible area; the browser measures from the document's corner, and
    // paints nothing outside the visible area.
    auto vp = visualViewport(page);
    if (!vp) return std::unexpected(vp.error());
    clip = *r;
    clip->x += numberMember(*vp, "pageX");
    clip->y += numberMember(*vp, "pageY");
  } else if (req.scale != 1) {
    auto r = viewportClip(page, req.scale);
    if (!r) return std::unexpected(r.error());
    clip = *r;
  }

  auto image = captureInFront(page, after(captureTimeout),
                              [&] { return req.full ? captureFull(page, req) : captureOnce(page, req, clip); });
  if (!image) return wrap("screenshot failed", image.error());
  return image;
}
