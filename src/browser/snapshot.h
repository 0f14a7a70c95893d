// Rendering the accessibility snapshot: pure functions over the nodes that
// Accessibility.getFullAXTree returns, so they can be tested without a browser.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "browser/page.h"

// Whether a plain snapshot prints a node of this role (exact, case-sensitive).
bool isUsefulRole(std::string_view role);

// Appends the line of one node, or nothing when the node is ignored or (in
// plain mode) its role is not a useful one: "[id] role", then the quoted
// name and value= quoted value when they are not empty, then in verbose mode
// " name=value" for every property whose value object is present.
void appendSnapshotLine(std::string& out, const boost::json::object& node, bool verbose);

// Every node's line in list order, flat.
std::string renderSnapshot(const boost::json::array& nodes, bool verbose);

// Fetches the tree once and renders it, with each frame's lines under its
// Iframe node, two spaces further in; only the frame that --frame names
// when it named one. Fails with "accessibility tree failed: ..." (or
// namedFrame's miss).
Result<std::string> getAccessibilityTree(PageHandle& page, bool verbose);
