/*
 * Hovers an element by running a page script on it, and drags by handing prepared mouse events to
 * a sender that the caller supplies. boxCentre turns an element's quads into a point, passing over
 * malformed ones and those under one square pixel. dragMouse walks a fixed table of events and
 * remembers what was sent successfully, so that a failure midway can still let the button go.
 */
#include "browser/pointer.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "browser/browser.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// Shoelace formula: each pass adds one edge's cross product, and the sum is twice the area.
// Corners (0,0), (10,0), (10,5), (0,5) sum to 100, so 50. The sign depends on the winding, hence
// abs. Expects eight numbers, as wellFormedQuad checks.
double quadArea(const json::array& q) {
  double twice = 0;
  for (size_t i = 0; i < 4; i++) {
    size_t j = (i + 1) % 4;
    twice += q[2 * i].to_number<double>() * q[2 * j + 1].to_number<double>() -
             q[2 * j].to_number<double>() * q[2 * i + 1].to_number<double>();
  }
  return std::abs(twice) / 2;
}

bool wellFormedQuad(const json::value& v) {
  auto* q = v.if_array();
  if (!q || q->size() != 8) return false;
  return std::all_of(q->begin(), q->end(), [](const json::value& n) { return n.is_number(); });
}

json::object mouseEvent(std::string_view type, pagePoint at, std::string_view button, int64_t buttons,
                        int64_t clickCount) {
  json::object e{{"type", type}, {"x", at.x},           {"y", at.y},
                 {"modifiers", 0}, {"button", button}, {"buttons", buttons}};
  if (clickCount > 0) e["clickCount"] = clickCount;
  return e;
}

}  // namespace

Result<void> hoverElement(const ElementHandle& el) {
  auto r = el.call(hoverElementJs, callDeadline());
  if (!r) return wrap("hover failed", r.error());
  return {};
}

std::optional<pagePoint> boxCentre(const json::array& quads) {
  for (const auto& v : quads) {
    if (!wellFormedQuad(v)) continue;
    const auto& q = v.as_array();
    if (quadArea(q) < 1) continue;
    pagePoint c;
    for (size_t i = 0; i < 4; i++) {
      c.x += q[2 * i].to_number<double>() / 4;
      c.y += q[2 * i + 1].to_number<double>() / 4;
    }
    return c;
  }
  return std::nullopt;
}

Result<void> dragMouse(pagePoint from, pagePoint to, const mouseSender& send) {
  struct step {
    std::string_view type;
    bool atTarget;
    std::string_view button;
    int64_t buttons;
    int64_t clickCount;  // 0: not sent
  };
  static constexpr step steps[] = {
      {"mouseMoved", false, "none", 0, 0},
      {"mousePressed", false, "left", 1, 1},
      {"mouseMoved", true, "left", 1, 0},
      {"mouseReleased", true, "left", 0, 1},
  };
  bool pressed = false;
  pagePoint last = from;
  for (const auto& s : steps) {
    pagePoint at = s.atTarget ? to : from;
    auto r = send(mouseEvent(s.type, at, s.button, s.buttons, s.clickCount));
    if (!r) {
      // The browser would otherwise keep the left button down for every
      // later command on this tab.
      if (pressed) (void)send(mouseEvent("mouseReleased", last, "left", 0, 1));
      return r;
    }
    if (s.type == "mousePressed") pressed = true;
    // Advances only after a successful send, so a failed move to the target releases at from. A
    // failed release finds pressed still true and is sent once more at to.
    last = at;
  }
  return {};
}
