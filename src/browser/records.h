// Wording of what the capture script recorded: the network table's columns
// and verdict, for the console, network and dialog commands.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A response status as the network table shows it.
struct statusVerdict {
  std::string text;
  bool failed = false;
};

// status read as a number (an integer, or a double truncated toward zero;
// anything else is 0): negative "?", 0 "BLOCKED" (failed), 1 to 399 the
// number, 400 and above the number and " !" (failed).
statusVerdict describeStatus(const boost::json::value& status);

// A byte count: "?" for a value that is not a number, else "%.1fMB" from
// 1048576 up, "%.1fKB" from 1024 up, "%.0fB" below.
std::string formatBytes(const boost::json::value& size);

// name unchanged up to 80 bytes; a longer one cut to its whole UTF-8
// characters within the first 77 bytes, then "...". Bytes that are not UTF-8
// count as characters of their own.
std::string cutName(std::string_view name);

// The records that the capture script hands out as JSON text (what its
// reader returned): the parsed value, null when there is none.
boost::json::value parseRecords(const boost::json::value& answer);

// Whether url is the icon that the browser asks every site for (its root's
// /favicon.ico), whether the page names one or not.
bool browsersOwnIcon(const std::string& url);

// The network record that the network entries script answered ([the
// records as JSON text, the addresses of the icons that the document's
// markup names]), parsed, without the browser's own request for the site's
// icon: an entry for its /favicon.ico that no script or element of the page
// asked for (initiator type "other") and that no icon link of the page
// names. The total counts one fewer for each entry left out. Null when there
// is no record.
boost::json::value networkRecords(const boost::json::value& answer);

// The lines of `console` for the [level, text] pairs of records, "level:
// text" each, on one line each; empty when there is none.
std::string consoleReport(const boost::json::value& records);

// The lines of `dialog` for the [kind, message, answer] triples of records,
// "kind: message → answer" each, on one line each, " (in frame URL)" after
// a frame's [kind, message, answer, URL]; empty when there is none.
std::string dialogReport(const boost::json::value& records);

// The whole output of `network` for what the page evaluation returned (an
// object with total and entries): the showing-line when entries are fewer
// than total, one line per entry that is an object, an empty line and the
// verdict; "(no network entries)" when there is no entry to show.
std::string networkReport(const boost::json::value& result);
