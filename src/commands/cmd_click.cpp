// click, rightclick and dblclick: pressing one element, once a person could.
#include <fmt/format.h>

#include "base/output.h"
#include "base/words.h"
#include "browser/interact.h"

namespace {

// The three click commands differ only in their kind, words and usage.
struct clickKind {
  std::string_view kind;
  std::string_view usage;
  // Serves twice: as the first word of the printed line and as the "action" field of the JSON
  // result.
  std::string_view done;
};

// The commands below pick their row by position, so a row put in front or moved would make a
// command press in the wrong way.
constexpr clickKind clickKinds[] = {
    {"click", "usage: vorn click [--css <sel>] [--id <id>] [text]", "clicked"},
    {"rightclick", "usage: vorn rightclick [--css <sel>] [--id <id>] [text]", "right-clicked"},
    {"dblclick", "usage: vorn dblclick [--css <sel>] [--id <id>] [text]", "double-clicked"},
};

// The refusal check comes before the press, so an element it turns down is never pressed, and
// nothing is reported unless the press succeeded.
Result<void> clickCommand(cliOptions& opts, const Words& words, const clickKind& k) {
  if (words.empty()) return fail(std::string(k.usage));
  auto target = connectAndFind(opts, words);
  if (!target) return std::unexpected(target.error());
  if (auto r = refuseUnclickable(target->element, target->description); !r) return r;
  if (auto r = pressElement(target->element, k.kind); !r) return r;
  // Starts from a copy of the fields gathered while finding the element and adds the action to
  // them.
  boost::json::object fields = target->fields;
  fields["action"] = k.done;
  report(opts, fmt::format("{} {}\n", k.done, target->description), std::move(fields));
  return {};
}

}  // namespace

Result<void> cmdClick(cliOptions& opts, const Words& words) { return clickCommand(opts, words, clickKinds[0]); }
Result<void> cmdRightClick(cliOptions& opts, const Words& words) {
  return clickCommand(opts, words, clickKinds[1]);
}
Result<void> cmdDblClick(cliOptions& opts, const Words& words) { return clickCommand(opts, words, clickKinds[2]); }
