// Acting on one element as a person would, after checking that a person
// could: finding it from a command's words, the reach check, the refusal
// sentences and the synthesised press.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/page.h"

// What the reach check saw: whether the element is disabled, why it cannot
// be seen (empty when it can), and what covers its centre (empty when free).
struct reachReport {
  bool disabled = false;
  std::string unseen;
  std::string covered;
  double x = 0;  // where a press lands, in the tab's viewport
  double y = 0;
};

// Scrolls the element to the middle of the viewport and examines it; an
// element in a frame is followed out through each frame that holds it
// (each brought into view), so that what covers the frame covers the
// element, and its point is the tab's. Fails
// with "cannot check whether the element is reachable: ..." or "cannot read
// the element's state".
Result<reachReport> checkReach(const ElementHandle& el);

// checkReach, then the first reason why nobody could press the element, as
// the error; description names the element in the sentence.
Result<void> refuseUnclickable(const ElementHandle& el, const std::string& description);

// Dispatches the press sequence of kind ("click", "dblclick" or
// "rightclick"; anything else is a click) on the element. Fails with
// "<kind> failed: ...".
Result<void> pressElement(const ElementHandle& el, std::string_view kind);

// The start of every command that acts on one element: connect, read the
// element arguments, find the element. The element's page lives in conn.
struct namedElement {
  Connected conn;
  ElementHandle element;
  std::string description;  // describeQuery of the arguments
  boost::json::object fields;  // queryFields of the arguments, for --json
};
Result<namedElement> connectAndFind(cliOptions& opts, const Words& words);
