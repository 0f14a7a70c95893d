// What a command prints on standard output when it succeeds: text for a
// person, or, with --json, fields of the one JSON object that the program
// prints at its end.
#pragma once

#include <boost/json/object.hpp>
#include <string_view>

#include "base/options.h"

// Prints text as it is, or with --json adds fields (a later field of the
// same name replaces an earlier one) and prints nothing.
void report(const cliOptions& opts, std::string_view text, const boost::json::object& fields);

// Tells a person what a command did beside its result (such as a tab put
// in the place of one that did not answer): "vorn: " and text on standard
// error, or, in a test, among the test's notices, which its result shows.
void notice(const cliOptions& opts, std::string_view text);
