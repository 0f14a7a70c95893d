// styles: the report of how one element is drawn.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "base/options.h"

// The report's text for a style record (what the style script returns): the
// value lines, "%-11s %s" each, in a fixed order and only when the value's
// text is not empty; then one line per warning whose member is true.
std::string formatStyles(const boost::json::object& record);

// Prints formatStyles(record) on standard output.
void printStyles(const cliOptions& opts, const boost::json::object& record);
