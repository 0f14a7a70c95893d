// styles: how one element is drawn, and why a person might not see it.
#include <array>
#include <cstdio>
#include <fmt/format.h>

#include "click.h"
#include "commands.h"
#include "json_text.h"
#include "page_scripts.h"
#include "styles.h"

namespace json = boost::json;

namespace {

// Both the members read from the record and the order of their lines. The array's size is fixed,
// so adding a name means raising the 14 as well.
constexpr std::array<std::string_view, 14> valueLines = {
    "tag",      "classes", "box",      "text",  "display", "visibility", "opacity",
    "position", "zIndex",  "overflow", "align", "font",    "color",      "background",
};

struct warningLine {
  std::string_view member;
  std::string_view line;
};

// Each member is a flag in the page's record; its line is printed only when the flag is true.
constexpr std::array<warningLine, 4> warningLines = {{
    {"hidden", "hidden:    it is not painted at all"},
    {"empty", "empty:     its box is zero \u2014 nothing to see"},
    {"offScreen", "offScreen: it sits outside the viewport"},
    {"clipped", "clipped:   its content overflows the box and is being cut off"},
}};

}  // namespace

// Values come first, then warnings. A member that is missing or has empty text gets no line. Names
// are padded to 11 characters plus a space, so "tag" and "background" have their values start in
// the same column.
std::string formatStyles(const json::object& record) {
  std::string out;
  for (auto name : valueLines) {
    auto* v = record.if_contains(name);
    std::string text = v ? defaultText(*v) : std::string();
    if (!text.empty()) out += fmt::format("{:<11} {}\n", name, text);
  }
  for (const auto& w : warningLines) {
    auto* v = record.if_contains(w.member);
    if (v && v->is_bool() && v->get_bool()) out += fmt::format("{}\n", w.line);
  }
  return out;
}

void printStyles(const json::object& record) {
  std::string text = formatStyles(record);
  // Written by length, so a null byte in the page's text does not cut the output short.
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Unlike the click commands, this does not refuse an element that is hidden or covered, since
// explaining such elements is what the warnings are for.
Result<void> cmdStyles(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn styles [--css <sel>] [--id <id>] [text]");
  auto target = connectAndFind(opts, words);
  if (!target) return std::unexpected(target.error());
  auto r = target->element.call(styleRecordJs, after(connectTimeout));
  if (!r) return wrap("cannot inspect " + target->description, r.error());
  auto* record = r->if_object();
  if (!record) return fail("cannot read the computed style of " + target->description);
  printStyles(*record);
  return {};
}
