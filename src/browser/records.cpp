/*
 * Turns JSON records read from a page into printable text for network requests, console messages
 * and dialogs. networkRecords parses a page's answer and drops the browser's own icon requests;
 * networkReport lays out records of that shape, one row per request, and counts the failures. The
 * console and dialog reports share one row printer. Missing members read as JSON null and rows of
 * the wrong shape are skipped, so odd input shortens a report rather than ending it.
 */
#include "browser/records.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>
#include <cstdint>
#include <vector>
#include <fmt/format.h>
#include <utf8proc.h>

#include "base/json_text.h"
#include "base/text.h"

namespace json = boost::json;

namespace {

// A JSON number as a whole number, truncated toward zero and held within
// 64 bits; anything else is 0.
int64_t wholeNumber(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) return v.get_uint64() > INT64_MAX ? INT64_MAX : static_cast<int64_t>(v.get_uint64());
  if (!v.is_double() || std::isnan(v.get_double())) return 0;
  double d = std::trunc(v.get_double());
  // 2^63 is about 9.223e18, and casting a double beyond the range of int64_t is undefined, so
  // values from 9.2e18 up are pinned first.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// The length of the UTF-8 character at pos; 1 for a byte that does not
// start one.
size_t charLength(std::string_view s, size_t pos) {
  utf8proc_int32_t c = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &c);
  // utf8proc_iterate answers a negative number for invalid bytes; counting those as 1 keeps
  // cutName's loop advancing.
  return n > 0 ? static_cast<size_t>(n) : 1;
}

// Returns a shared null for a missing key, so callers can dereference without a check; being
// static, it outlives the call.
const json::value* member(const json::object& o, std::string_view key) {
  static const json::value null;
  auto* v = o.if_contains(key);
  return v ? v : &null;
}

}  // namespace

statusVerdict describeStatus(const json::value& status) {
  // wholeNumber makes 0 of a missing or non-numeric status, which therefore reads as BLOCKED and
  // failed. 304 gives "304", 404 gives "404 !", and a negative number is unknown, not failed.
  int64_t n = wholeNumber(status);
  if (n < 0) return {"?", false};
  if (n == 0) return {"BLOCKED", true};
  if (n < 400) return {std::to_string(n), false};
  return {fmt::format("{} !", n), true};
}

std::string formatBytes(const json::value& size) {
  if (!size.is_number()) return "?";
  double v = asFloat(size);
  // Units are powers of 1024: 1536 prints as 1.5KB.
  if (v >= 1048576) return fmt::format("{:.1f}MB", v / 1048576);
  if (v >= 1024) return fmt::format("{:.1f}KB", v / 1024);
  return fmt::format("{:.0f}B", v);
}

std::string cutName(std::string_view name) {
  if (name.size() <= 80) return std::string(name);
  // Whole characters only: a cut inside one would print a broken character.
  size_t end = 0;
  // Sizes are in bytes: 77 and the three dots make 80. With two-byte characters it stops at 76, as
  // the next would reach 78.
  while (end < name.size()) {
    size_t n = charLength(name, end);
    if (end + n > 77) break;
    end += n;
  }
  return std::string(name.substr(0, end)) + "...";
}

std::string networkReport(const json::value& result) {
  const json::array* entries = nullptr;
  if (result.is_object())
    if (auto* e = result.as_object().if_contains("entries"); e && e->is_array()) entries = &e->as_array();
  if (!entries || entries->empty()) return "(no network entries)\n";

  std::string out;
  // Non-null entries prove that result is an object. A missing total reads as 0 and prints no
  // notice.
  int64_t total = wholeNumber(*member(result.as_object(), "total"));
  if (total > static_cast<int64_t>(entries->size()))
    out += fmt::format("(showing the last {} of {} requests)\n", entries->size(), total);

  int failed = 0;
  for (const auto& e : *entries) {
    if (!e.is_object()) continue;
    const auto& o = e.as_object();
    statusVerdict status = describeStatus(*member(o, "status"));
    if (status.failed) failed++;
    out += fmt::format("{:<9} {:<6} {:<8} {}  {}\n", status.text,
                       fmt::format("{:.0f}ms", asFloat(*member(o, "duration"))),
                       oneLine(defaultText(*member(o, "type"))), formatBytes(*member(o, "size")),
                       cutName(oneLine(defaultText(*member(o, "name")))));
  }
  if (failed > 0)
    out += fmt::format("\n{} of these requests FAILED \u2014 a screen can render perfectly on failed data\n",
                       failed);
  else
    out += "\nall requests succeeded\n";
  return out;
}

// The answer is JSON inside a string; null stands for both a non-string and text that does not
// parse.
json::value parseRecords(const json::value& answer) {
  if (!answer.is_string()) return nullptr;
  boost::system::error_code ec;
  json::value v = parseJsonText(answer.get_string(), ec);
  return ec ? json::value(nullptr) : v;
}

bool browsersOwnIcon(const std::string& url) {
  auto u = boost::urls::parse_uri(url);
  // Only the path is compared, so a query after /favicon.ico still matches; an address that does
  // not parse does not.
  return u && u->path() == "/favicon.ico";
}

json::value networkRecords(const json::value& answer) {
  const json::array* pair = answer.if_array();
  // A pair is expected: the records as JSON text, then the addresses of the page's icon links.
  // Without an entries array, whatever was parsed is returned as it is.
  if (!pair || pair->size() != 2) return nullptr;
  json::value records = parseRecords((*pair)[0]);
  auto* o = records.if_object();
  auto* entries = o ? o->if_contains("entries") : nullptr;
  if (!entries || !entries->is_array()) return records;
  // The browser asks for a site's icon on its own, and its request shows in
  // the document's resource timing as one that nobody in the page made. A
  // page whose icon link names the same address asked for it itself: its
  // failure is the page's.
  std::vector<std::string_view> linked;
  if (auto* icons = (*pair)[1].if_array())
    for (const auto& icon : *icons)
      if (icon.is_string()) linked.push_back(icon.get_string());
  auto browsers = [&](const json::value& e) {
    auto* entry = e.if_object();
    if (!entry) return false;
    auto* name = entry->if_contains("name");
    auto* type = entry->if_contains("type");
    if (!name || !name->is_string() || !type || !type->is_string() || type->get_string() != "other") return false;
    std::string url(name->get_string());
    return browsersOwnIcon(url) && std::find(linked.begin(), linked.end(), url) == linked.end();
  };
  json::array& list = entries->as_array();
  size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(), browsers), list.end());
  // total can exceed the list, so it is lowered by the number removed, not set to the list's size:
  // 300 with one icon dropped from 250 becomes 299.
  if (auto* total = o->if_contains("total"); total && total->is_number() && list.size() < before)
    *total = wholeNumber(*total) - static_cast<int64_t>(before - list.size());
  return records;
}

namespace {

// One line per row of fields, joined as format says; a row with one field
// more is a frame's, and says so after it.
template <class Format>
std::string rows(const json::value& records, size_t fields, Format format) {
  std::string out;
  if (!records.is_array()) return out;
  for (const auto& row : records.as_array()) {
    if (!row.is_array() || (row.as_array().size() != fields && row.as_array().size() != fields + 1)) continue;
    std::vector<std::string> f;
    for (const auto& v : row.as_array()) f.push_back(oneLine(v.is_string() ? std::string(v.as_string()) : defaultText(v)));
    out += format(f);
    // With fields 2, the row ["error", "x", "F"] prints "error: x (in frame F)".
    if (f.size() > fields) out += " (in frame " + f[fields] + ")";
    out += "\n";
  }
  return out;
}

}  // namespace

std::string consoleReport(const json::value& records) {
  return rows(records, 2, [](const std::vector<std::string>& f) { return f[0] + ": " + f[1]; });
}

std::string dialogReport(const json::value& records) {
  return rows(records, 3, [](const std::vector<std::string>& f) { return f[0] + ": " + f[1] + " \u2192 " + f[2]; });
}
