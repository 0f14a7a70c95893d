// hover, drag and upload.
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/frames.h"
#include "browser/interact.h"
#include "browser/pointer.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {


// The first element of the document that matches selector, for up to
// uploadWait. Unlike the selector lookups of other commands, a selector the
// page rejects ends the wait at once, with the page's error. Misses with
// "no element matching "sel"".
elementLookup fileInput(const std::string& selector) {
  std::string missText = fmt::format("no element matching {}", quote(selector));
  return {[=](PageHandle& page, Deadline) -> Result<ElementHandle> {
            auto el = page.evaluateElement(firstMatchJs, callDeadline(), {json::value(selector)});
            if (!el) return std::unexpected(el.error());
            if (!*el) return fail(missText, ErrorKind::notFoundYet);
            return **el;
          },
          [=](PageHandle&) { return missText; }, uploadWait};
}

// The point of one element: its content boxes, asked for with request
// (already sent), and the centre of the first visible one. which is "from
// shape" or "to shape".
Result<pagePoint> shapePoint(PageHandle& page, const Result<int64_t>& request, std::string_view which) {
  if (!request) return wrap(which, request.error());
  auto r = page.conn().reply(*request, callDeadline());
  if (!r) return wrap(which, r.error());
  auto* quads = r->if_contains("quads");
  std::optional<pagePoint> centre = quads && quads->is_array() ? boxCentre(quads->as_array()) : std::nullopt;
  if (!centre) return fail(std::string(which) + ": no visible box");
  return *centre;
}

// The centre of an element of a frame, as a point of the tab.
Result<pagePoint> framedPoint(const ElementHandle& el, std::string_view which) {
  auto centre = el.call(boxCentreJs, callDeadline());
  auto* xy = centre ? centre->if_array() : nullptr;
  if (!xy || xy->size() != 2 || !(*xy)[0].is_number() || !(*xy)[1].is_number())
    return fail(std::string(which) + ": no visible box");
  auto onTab = pointOnTab(*el.page, (*xy)[0].to_number<double>(), (*xy)[1].to_number<double>(), callDeadline());
  if (!onTab) return wrap(which, onTab.error());
  return pagePoint{onTab->x, onTab->y};
}

}  // namespace

Result<void> cmdHover(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn hover [--css <sel>] [--id <id>] [text]");
  auto target = connectAndFind(opts, words);
  if (!target) return std::unexpected(target.error());
  const std::string& description = target->description;
  auto reach = checkReach(target->element);
  if (!reach) return std::unexpected(reach.error());
  // A disabled control still shows its tooltip or menu: only what nobody
  // could point at is refused.
  if (!reach->unseen.empty())
    return fail(fmt::format("{} is {} \u2014 nobody could hover it", description, reach->unseen));
  if (!reach->covered.empty())
    return fail(fmt::format("{} is behind {} \u2014 the pointer would be over that instead", description,
                            reach->covered));
  if (auto r = hoverElement(target->element); !r) return r;
  report(opts, fmt::format("hovering {}\n", description), target->fields);
  return {};
}

Result<void> cmdDrag(cliOptions& opts, const Words& given) {
  auto taken = takeLookupOptions(given);
  if (!taken) return std::unexpected(taken.error());
  const Words& words = taken->words;
  // An empty text would be contained in every name and pick an arbitrary
  // element: it names nothing.
  if (words.size() < 2 || words[0].empty() || words[1].empty())
    return fail("usage: vorn drag <from-text> <to-text>");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  PageHandle& page = *c->page;
  auto lookup = [&](const std::string& text) {
    return taken->limited(byText(text, scanFromElements, textOptions{false, "", taken->scope}));
  };
  auto from = findElement(page, lookup(words[0]));
  if (!from) return wrap("from element", from.error());
  auto to = findElement(page, lookup(words[1]));
  if (!to) return wrap("to element", to.error());

  // Both questions travel together; the answers are read in order. An
  // element of a frame is measured in the frame and followed out to the
  // tab.
  auto quadsOf = [&](const ElementHandle& el) -> Result<int64_t> {
    if (el.page != &page) return 0;  // not asked: measured in its frame
    return page.send("DOM.getContentQuads", {{"objectId", el.objectId}});
  };
  auto fromQuads = quadsOf(*from);
  auto toQuads = quadsOf(*to);
  auto fromPoint = from->page == &page ? shapePoint(page, fromQuads, "from shape") : framedPoint(*from, "from shape");
  if (!fromPoint) return std::unexpected(fromPoint.error());
  auto toPoint = to->page == &page ? shapePoint(page, toQuads, "to shape") : framedPoint(*to, "to shape");
  if (!toPoint) return std::unexpected(toPoint.error());

  auto r = dragMouse(*fromPoint, *toPoint, [&](json::object params) -> Result<void> {
    auto sent = page.call("Input.dispatchMouseEvent", std::move(params), callDeadline());
    if (!sent) return std::unexpected(sent.error());
    return {};
  });
  if (!r) return r;
  report(opts, fmt::format("dragged {} -> {}\n", quote(words[0]), quote(words[1])),
         {{"from", words[0]}, {"to", words[1]}});
  return {};
}

Result<void> cmdUpload(cliOptions& opts, const Words& given) {
  auto taken = takeLookupOptions(given);
  if (!taken) return std::unexpected(taken.error());
  const Words& words = taken->words;
  // An empty path would name the working directory itself.
  if (words.size() < 2 || words[1].empty()) return fail("usage: vorn upload <selector> <filepath>");
  const std::string& selector = words[0];
  // In a test, a relative path is the test file's folder's.
  const std::string path = inFolder(opts.fileDir, words[1]);
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  // The browser takes any path and uploads nothing for one it cannot read:
  // the file is asked for here, when the browser's machine is this one.
  // Only after the browser is reached: a test may make the file in a step
  // before. A browser reached by address reads the path on its own machine.
  bool remote = !opts.cdp.empty();
  if (!remote)
    if (auto r = readableFile(path); !r) return wrap("upload failed", r.error());
  PageHandle& page = *c->page;
  auto input = taken->limited(fileInput(selector));
  auto el = findElement(page, input);
  if (!el) return wrap("element not found", el.error());
  auto abs = absolutePath(path);
  if (!abs) return wrap("upload failed", abs.error());
  auto r = el->page->call("DOM.setFileInputFiles",
                          {{"files", json::array{json::value(*abs)}}, {"objectId", el->objectId}},
                     callDeadline());
  if (!r) return wrap("upload failed", r.error());
  if (remote) {
    report(opts,
           fmt::format("uploaded {} (a path that the browser at {} reads on its own machine)\n", *abs,
                       shownAddress(opts.cdp)),
           {{"uploaded", path}, {"path", *abs}, {"remote", true}});
    return {};
  }
  report(opts, fmt::format("uploaded {}\n", path), {{"uploaded", path}, {"path", *abs}});
  return {};
}
