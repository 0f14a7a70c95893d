// The answers that route gives a tab's requests instead of their servers:
// fixed data, a status, a delay, a failure. Kept in the tab's hold record
// (see holder.h) as a list, newest last; the holder answers each request
// that a route's pattern matches while the route has answers left.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/words.h"

// Whether url matches a glob pattern: "**" any characters, "*" any but
// "/", "?" one character but "/", everything else itself. The whole address
// must match.
bool globMatches(std::string_view pattern, std::string_view url);

// The words of route (after the pattern) read into a route of the record:
// {"pattern", "status", "body" (base64), "headers" [[name, value]...],
// "delay" (ms), "times" (0: no end), "abort" (the browser's reason, when
// it fails the request)}. fileDir is where a relative --file is read from.
// Fails with what is wrong with a word.
Result<boost::json::object> routeWords(const std::string& pattern, const Words& words, const std::string& fileDir);

// A route as a line of routes: "**/api/users* -> 200 application/json, 27
// bytes, after 2s, 1 of 3 answers given".
std::string describeRoute(const boost::json::object& route, int64_t answered);

// The browser's request patterns ("*" any characters) that let through at
// least what the routes' globs match: the requests worth pausing.
boost::json::array fetchPatterns(const boost::json::array& routes);

// The route of routes that answers url, newest first, among those with
// answers left (answered counts what each has given); -1 for none.
int routeFor(const boost::json::array& routes, const std::vector<int64_t>& answered, std::string_view url);
