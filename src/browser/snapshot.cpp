#include "browser/snapshot.h"

#include <algorithm>
#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdio>

#include "base/json_text.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/find.h"

namespace json = boost::json;

namespace {

// The roles a person works with or reads as landmarks; a plain snapshot
// prints only these. Compared exactly: the browser spells them this way.
constexpr std::array<std::string_view, 15> usefulRoles = {
    "button", "link",   "textbox", "searchbox", "combobox",   "checkbox", "radio",      "switch",
    "tab",    "menuitem", "option", "slider",   "spinbutton", "heading",  "RootWebArea",
};

const json::value* member(const json::object& o, std::string_view key) { return o.if_contains(key); }

}  // namespace

bool isUsefulRole(std::string_view role) {
  return std::find(usefulRoles.begin(), usefulRoles.end(), role) != usefulRoles.end();
}

void appendSnapshotLine(std::string& out, const json::object& node, bool verbose) {
  if (axIgnored(node)) return;
  std::string role = axValueStr(member(node, "role"));
  if (!verbose && !isUsefulRole(role)) return;
  std::string name = axValueStr(member(node, "name"));
  std::string value = axValueStr(member(node, "value"));

  out += '[';
  if (auto* id = member(node, "nodeId")) out += defaultText(*id);
  out += "] ";
  out += role;
  if (!name.empty()) {
    out += ' ';
    out += quote(name);
  }
  if (!value.empty()) {
    out += " value=";
    out += quote(value);
  }
  if (verbose) {
    auto* props = member(node, "properties");
    if (props && props->is_array()) {
      for (const auto& p : props->get_array()) {
        auto* prop = p.if_object();
        if (!prop) continue;
        auto* v = member(*prop, "value");
        if (!v || v->is_null()) continue;
        auto* n = member(*prop, "name");
        out += ' ';
        if (n) out += defaultText(*n);
        out += '=';
        out += axValueStr(v);
      }
    }
  }
  out += '\n';
}

std::string renderSnapshot(const json::array& nodes, bool verbose) {
  std::string out;
  for (const auto& v : nodes)
    if (auto* node = v.if_object()) appendSnapshotLine(out, *node, verbose);
  return out;
}

Result<std::string> getAccessibilityTree(PageHandle& page, bool verbose) {
  auto nodes = fetchAXTree(page, after(connectTimeout));  // fails with "accessibility tree failed: ..."
  if (!nodes) return std::unexpected(nodes.error());
  return renderSnapshot(*nodes, verbose);
}
