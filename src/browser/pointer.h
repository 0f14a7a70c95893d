// Moving the pointer: hovering with events synthesised in the page, and
// dragging with the browser's own mouse input.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <optional>

#include "base/errors.h"
#include "browser/page.h"

// Dispatches pointerover, mouseover, pointermove and mousemove on the element,
// at the centre of its box. The browser's own hover state does not change:
// only the page's handlers see the pointer. Fails with "hover failed: ...".
Result<void> hoverElement(const ElementHandle& el);

// A point of the page in the browser's CSS pixels.
struct pagePoint {
  double x = 0;
  double y = 0;
};

// The centre (the mean of the four corners) of the first quad, in the given
// order, whose area is at least one square pixel; none when there is no such
// quad. quads is DOM.getContentQuads' list of eight-number quads.
std::optional<pagePoint> boxCentre(const boost::json::array& quads);

// Sends one Input.dispatchMouseEvent with these parameters.
using mouseSender = std::function<Result<void>(boost::json::object params)>;

// Presses the left button at from, moves to to and releases it there: four
// mouse events, each sent only when the one before succeeded. The first
// failure is returned; when the button was already down, one release at the
// last position reached goes out first, so the browser's button is not left
// pressed.
Result<void> dragMouse(pagePoint from, pagePoint to, const mouseSender& send);
