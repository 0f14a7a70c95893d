/*
 * Turns a style record into a text report: value lines first, then warnings. Two constant tables
 * fix which members appear and in what order, and formatStyles walks them, so members named in
 * neither table stay out of the text.
 */
#include "browser/styles.h"

#include <array>
#include <cstdio>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/output.h"
#include "base/text.h"
#include "browser/interact.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// The order here is the order of the printed lines, and each name is both the record's key and the
// label.
constexpr std::array<std::string_view, 14> valueLines = {
    "tag",      "classes", "box",      "text",  "display", "visibility", "opacity",
    "position", "zIndex",  "overflow", "align", "font",    "color",      "background",
};

struct warningLine {
  std::string_view member;
  std::string_view line;
};

constexpr std::array<warningLine, 4> warningLines = {{
    {"hidden", "hidden:    it is not painted at all"},
    {"empty", "empty:     its box is zero \u2014 nothing to see"},
    {"offScreen", "offScreen: it sits outside the viewport"},
    {"clipped", "clipped:   its content overflows the box and is being cut off"},
}};

}  // namespace

std::string formatStyles(const json::object& record) {
  std::string out;
  for (auto name : valueLines) {
    auto* v = record.if_contains(name);
    std::string text = v ? defaultText(*v) : std::string();
    // Labels are padded to 11 characters plus a space, so "tag" is followed by nine spaces.
    if (!text.empty()) out += fmt::format("{:<11} {}\n", name, oneLine(text));
  }
  for (const auto& w : warningLines) {
    auto* v = record.if_contains(w.member);
    // The kind is tested first because get_bool does not check it.
    if (v && v->is_bool() && v->get_bool()) out += fmt::format("{}\n", w.line);
  }
  return out;
}

void printStyles(const cliOptions& opts, const json::object& record) {
  // The full record goes along with the text.
  report(opts, formatStyles(record), {{"styles", record}});
}
