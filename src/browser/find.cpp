#include "browser/find.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <map>
#include <set>
#include <string_view>

#include "base/json_text.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/frames.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// A lookup that found nothing this time: worth another try.
std::unexpected<Error> miss(std::string text) { return fail(std::move(text), ErrorKind::notFoundYet); }

// Lower ranks are preferred; roles that are not listed come after all of them.
constexpr std::array<std::pair<std::string_view, int>, 13> rolePriority = {{
    {"button", 1},
    {"link", 2},
    {"menuitem", 3},
    {"tab", 4},
    {"checkbox", 5},
    {"radio", 6},
    {"switch", 7},
    {"combobox", 8},
    {"textbox", 9},
    {"searchbox", 10},
    {"option", 11},
    {"menuitemcheckbox", 12},
    {"menuitemradio", 13},
}};
constexpr int unranked = 999;

int roleRank(std::string_view role) {
  for (const auto& [name, rank] : rolePriority)
    if (name == role) return rank;
  return unranked;
}

constexpr std::array<std::string_view, 6> fieldRoles = {"slider",   "textbox",   "combobox",
                                                        "textarea", "searchbox", "spinbutton"};

const json::value* member(const json::object& o, std::string_view key) { return o.if_contains(key); }

int64_t backendId(const json::object& node) {
  auto* v = member(node, "backendDOMNodeId");
  return v && v->is_int64() ? v->as_int64() : 0;
}

std::string axText(const json::object& node, std::string_view key) { return axValueStr(member(node, key)); }

std::string_view cssMode(const std::string& text, int64_t index) {
  return index >= 0 ? "index" : !text.empty() ? "text" : "first";
}

// el itself, or its parent element when el is a text node. When the call
// cannot run, el stands as it is.
Result<ElementHandle> elementOfNode(PageHandle& page, const ElementHandle& el) {
  auto answer = page.callFunction(elementOfNodeJs, el.objectId, {}, false, callDeadline(), false);
  if (!answer) return el;
  auto* o = answer->if_object();
  auto* id = o ? o->if_contains("objectId") : nullptr;
  if (!id || !id->is_string()) return fail("failed to get parent of text node: it has no parent element");
  return ElementHandle{&page, std::string(id->as_string())};
}

}  // namespace

namespace {

// Reads the lookup option at args[i] (--in, --in-css, --timeout) when it is
// one, moving i past its value: true when it was.
Result<bool> takeLookupOption(const Words& args, size_t& i, lookupScope& scope,
                              std::optional<Clock::duration>& timeout) {
  const std::string& a = args[i];
  if (a != "--in" && a != "--in-css" && a != "--timeout") return false;
  if (i + 1 >= args.size()) {
    if (a == "--in") return fail("--in needs a text");
    if (a == "--in-css") return fail("--in-css needs a selector");
    return fail("--timeout needs a duration");
  }
  const std::string& value = args[++i];
  if (a == "--in") {
    scope.text = value;
  } else if (a == "--in-css") {
    scope.css = value;
  } else {
    auto d = parseDuration(value);
    if (!d) return fail("invalid timeout: " + value);
    timeout = std::chrono::duration_cast<Clock::duration>(*d);
  }
  return true;
}

}  // namespace

Result<lookupOptions> takeLookupOptions(const Words& args) {
  lookupOptions out;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); i++) {
    if (!optionsEnded) {
      if (args[i] == "--") optionsEnded = true;
      auto taken = takeLookupOption(args, i, out.scope, out.timeout);
      if (!taken) return std::unexpected(taken.error());
      if (*taken) continue;
    }
    out.words.push_back(args[i]);
  }
  return out;
}

Result<elementQuery> parseElementArgs(const Words& args) {
  elementQuery q;
  std::string text;
  bool anyWord = false;
  bool optionsEnded = false;  // after "--", every word is text
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded) {
      auto taken = takeLookupOption(args, i, q.scope, q.timeout);
      if (!taken) return std::unexpected(taken.error());
      if (*taken) continue;
    }
    if (!optionsEnded && a == "--exact") {
      q.exact = true;
      continue;
    }
    if (!optionsEnded && (a == "--css" || a == "--id" || a == "--index" || a == "--role")) {
      if (i + 1 >= args.size()) {
        if (a == "--css") return fail("--css needs a selector");
        if (a == "--id") return fail("--id needs an id");
        if (a == "--role") return fail("--role needs a role");
        return fail("--index needs a number");
      }
      const std::string& value = args[++i];
      if (a == "--css") {
        q.css = value;
      } else if (a == "--id") {
        q.id = value;
      } else if (a == "--role") {
        q.role = value;
      } else {
        auto n = parseInt(value);
        if (!n) return fail(fmt::format("--index: {} is not a number", quote(value)));
        if (*n < 0) return fail(fmt::format("--index: {} is below 0 (0 is the first match)", value));
        q.index = *n;
      }
      continue;
    }
    if (anyWord) text += ' ';
    text += a;
    anyWord = true;
  }
  q.text = std::move(text);
  return q;
}

std::string withKit(std::string_view script) {
  return fmt::format("function(...args) {{ const kit = ({})(); return ({}).call(this, kit, ...args); }}", lookupKitJs,
                     script);
}

namespace {

// Whether el lies inside scope (see lookupScope); true when the page
// cannot tell, so that a scope never hides what it cannot judge.
bool insideScope(const ElementHandle& el, const lookupScope& scope) {
  if (scope.empty()) return true;
  static const std::string inside =
      withKit("function(kit, inText, inCss) { return kit.inScope(this, kit.scopes(inText, inCss)); }");
  auto r = el.call(inside, callDeadline(), {json::value(scope.text), json::value(scope.css)});
  return !r || !r->is_bool() || r->as_bool();
}

}  // namespace

namespace {

// One try of a ranked lookup over the tab and its frames: the first exact
// match, the tab's own document first and then its frames in order; else
// the first containing match, in the same order. The frames are listed
// only when the tab has no exact match, and each is asked once: once a
// containing match is known, for an exact one only.
Result<ElementHandle> acrossDocumentsRanked(PageHandle& tab, const elementLookup& lookup, Deadline deadline) {
  auto own = lookup.ranked(tab, false);
  if (own && own->exact) return own->el;
  if (!own && own.error().kind != ErrorKind::notFoundYet) return std::unexpected(own.error());
  std::optional<ElementHandle> containing;
  if (own) containing = own->el;
  std::function<Result<elementLookup::match>(PageHandle&)> probe = [&](PageHandle& f) {
    return lookup.ranked(f, containing.has_value());
  };
  if (auto frames = listFrames(tab, callDeadline()))
    for (PageHandle* f : *frames) {
      auto found = probeFrame(*f, deadline, probe);
      if (found && found->exact) return found->el;
      if (found && !containing) containing = found->el;
    }
  if (containing) return *containing;
  return std::unexpected(own.error());
}

}  // namespace

Result<ElementHandle> findElement(PageHandle& page, const elementLookup& lookup) {
  Deadline deadline = after(lookup.timeout);
  std::function<Result<ElementHandle>(PageHandle&)> once = [&](PageHandle& doc) { return lookup.once(doc, deadline); };
  // Frames that do not answer cost the lookup no more than its own time.
  commandLimit limit(deadline);
  auto r = poll(deadline, lookupInterval, [&] {
    if (!lookup.frames && page.frameScope.empty()) return once(page);
    if (lookup.ranked && page.frameScope.empty()) return acrossDocumentsRanked(page, lookup, deadline);
    return acrossDocuments(page, callDeadline(), once);
  });
  if (r || !retryable(r.error())) return r;
  if (page.frameScope.empty()) {
    // What was not searched is said: the element may be there.
    std::string silent = silentFramesText(page);
    if (silent.empty()) return fail(lookup.missText(page), ErrorKind::notFound);
    std::string text = lookup.missText(page);
    text.insert(std::min(text.find('\n'), text.size()), "\n" + silent + ": it was not searched");
    return fail(std::move(text), ErrorKind::notFound);
  }
  auto frame = namedFrame(page, page.frameScope, callDeadline());
  if (!frame) return fail(frame.error().text);
  std::string text = lookup.missText(**frame);
  text.insert(std::min(text.find('\n'), text.size()), " in frame " + quote(page.frameScope));
  return fail(std::move(text), ErrorKind::notFound);
}

elementLookup byQuery(const elementQuery& q) {
  elementLookup lookup;
  if (!q.css.empty()) lookup = byCSS(q.css, q.text, q.index, q.scope);
  else if (!q.id.empty()) lookup = byID(q.id);
  else if (!q.text.empty()) lookup = byText(q.text, scanFromElements, q.textOpts());
  else
    return {[](PageHandle&, Deadline) -> Result<ElementHandle> { return fail("no selector or text provided"); },
            [](PageHandle&) { return std::string("no selector or text provided"); }};
  if (q.timeout) lookup.timeout = *q.timeout;
  return lookup;
}

std::string describeScope(const lookupScope& scope) {
  if (!scope.text.empty()) return " in " + quote(scope.text);
  if (!scope.css.empty()) return " in css " + quote(scope.css);
  return "";
}

std::string describeQuery(const elementQuery& q) {
  if (!q.css.empty() && !q.text.empty()) return fmt::format("css {} text {}", quote(q.css), quote(q.text));
  if (!q.css.empty()) return "css " + quote(q.css);
  if (!q.id.empty()) return "id " + quote(q.id);
  return quote(q.text);
}

json::object queryFields(const elementQuery& q) {
  json::object o;
  if (!q.text.empty()) {
    o["target"] = q.text;
    o["by"] = "text";
    if (!q.css.empty()) o["css"] = q.css;
  } else if (!q.css.empty()) {
    o["target"] = q.css;
    o["by"] = "css";
  } else {
    o["target"] = q.id;
    o["by"] = "id";
  }
  if (q.index >= 0) o["index"] = q.index;
  return o;
}

elementLookup byCSS(const std::string& selector, const std::string& text, int64_t index, const lookupScope& scope) {
  std::string mode(cssMode(text, index));
  static const std::string query = withKit(queryJs);
  return {[=](PageHandle& page, Deadline) -> Result<ElementHandle> {
            auto el = page.evaluateElement(query, callDeadline(),
                                           {json::value(selector), json::value(mode), json::value(text),
                                            json::value(index), json::value(scope.text), json::value(scope.css)});
            if (!el || !*el) return miss(fmt::format("no element matching {}", quote(selector)));
            return **el;
          },
          [=](PageHandle& page) {
            std::string in = describeScope(scope);
            if (mode == "index") return fmt::format("no element matching {} at index {}{}", quote(selector), index, in);
            if (mode == "text")
              return fmt::format("no element matching {} with text {}{}{}", quote(selector), quote(text), in,
                                 cssSampleTexts(page, selector));
            return fmt::format("no element matching {}{}", quote(selector), in);
          }};
}

elementLookup byID(const std::string& id) { return byCSS("#" + id); }

std::string cssSampleTexts(PageHandle& page, const std::string& selector) {
  auto r = page.evaluate(sampleTextsJs, callDeadline(), {json::value(selector)});
  if (!r || !r->is_string()) return {};
  return "\n  hint: " + std::string(r->as_string());
}

Result<json::array> fetchAXTree(PageHandle& page, Deadline deadline) {
  auto r = page.call("Accessibility.getFullAXTree", page.documentParams(), deadline);
  // A tree that cannot be had ends the lookup: it is not worth another try.
  if (!r) return fail("accessibility tree failed: " + r.error().text);
  auto* nodes = r->if_contains("nodes");
  if (!nodes || !nodes->is_array()) return json::array{};
  return std::move(nodes->as_array());
}

std::vector<size_t> findAXNodes(const json::array& nodes, std::string_view text, bool exact) {
  std::string lowerQuery = exact ? std::string() : lowerText(text);
  std::vector<size_t> best;
  int bestRank = unranked + 1;
  for (size_t i = 0; i < nodes.size(); i++) {
    auto* node = nodes[i].if_object();
    if (!node || axIgnored(*node) || backendId(*node) == 0) continue;
    std::string name = stripZeroWidth(axText(*node, "name"));
    if (name.empty()) continue;
    bool matches = exact ? equalFold(name, text) : lowerText(name).find(lowerQuery) != std::string::npos;
    if (!matches) continue;
    std::string role = axText(*node, "role");
    // The document is named by its title, and is nothing to press.
    if (role == "RootWebArea" || role == "WebArea") continue;
    int rank = roleRank(role);
    if (rank < bestRank) {
      best.clear();
      bestRank = rank;
    }
    if (rank == bestRank) best.push_back(i);
  }
  return best;
}

namespace {

Result<ElementHandle> resolveNodeOnce(PageHandle& page, const json::object& node) {
  int64_t id = backendId(node);
  if (id == 0) return fail(fmt::format("node {} has no DOM backing", quote(axText(node, "name"))));
  // The element belongs to our own world, where its methods are the
  // browser's own whatever the page did to them.
  auto world = page.world(callDeadline());
  if (!world) return wrap("failed to resolve DOM node", world.error());
  auto r = page.call("DOM.resolveNode", {{"backendNodeId", id}, {"executionContextId", *world}}, callDeadline());
  if (!r) return wrap("failed to resolve DOM node", r.error());
  auto* obj = r->if_contains("object");
  auto* oid = obj && obj->is_object() ? obj->as_object().if_contains("objectId") : nullptr;
  if (!oid || !oid->is_string()) return fail("failed to create element: the browser gave no object id");
  ElementHandle el{&page, std::string(oid->as_string())};
  return elementOfNode(page, el);
}

}  // namespace

Result<ElementHandle> resolveAXNode(PageHandle& page, const json::object& node) {
  auto el = resolveNodeOnce(page, node);
  // A node that cannot be turned into an element is not worth another try
  // of the lookup that found it.
  if (!el && retryable(el.error())) el.error().kind = ErrorKind::other;
  return el;
}

std::string stripZeroWidth(std::string_view text) {
  // U+200B, U+200C, U+200D are E2 80 8B..8D in UTF-8; U+FEFF is EF BB BF.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    if (rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80' &&
        (rest[2] == '\x8B' || rest[2] == '\x8C' || rest[2] == '\x8D')) {
      i += 3;
    } else if (rest.starts_with("\xEF\xBB\xBF")) {
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool matchesLabel(std::string_view name, std::string_view lowerLabel) {
  if (name.empty()) return false;
  std::string cleaned = lowerText(stripZeroWidth(name));
  while (!cleaned.empty() && (cleaned.back() == ' ' || cleaned.back() == '*')) cleaned.pop_back();
  return cleaned.find(lowerLabel) != std::string::npos;
}

namespace {

// What the page's own scan of names answered: the tree must answer, an
// element, a yes or no, or nothing found.
struct ScanAnswer {
  enum { tree, element, yes, no } kind = tree;
  std::optional<ElementHandle> el;
};

const std::string& nameLookupFunction() {
  // The scan chooses among equals as pressableFirst does, with its script.
  static const std::string function =
      fmt::format("function(text, mode, minElements, roles, fields) {{ const couldPress = {}; return ({})(text, "
                  "mode, minElements, roles, fields, couldPress); }}",
                  couldPressJs, nameLookupJs);
  return function;
}

// The role order and the field roles, for the scan to rank as we do.
const json::array& rankedRoles() {
  static const json::array roles = [] {
    json::array a;
    for (const auto& [name, rank] : rolePriority) a.emplace_back(name);
    return a;
  }();
  return roles;
}

const json::array& fieldRoleNames() {
  static const json::array roles(fieldRoles.begin(), fieldRoles.end());
  return roles;
}

ScanAnswer scanNames(PageHandle& page, const std::string& text, std::string_view mode, int64_t scanFrom,
                     Deadline deadline) {
  // A page known to be small goes to the tree without asking the page.
  if (auto count = page.elementCount(deadline); count && *count < scanFrom) return {};
  auto r = page.evaluateRemote(nameLookupFunction(), deadline,
                               {json::value(text), json::value(mode), json::value(scanFrom), rankedRoles(),
                                fieldRoleNames()});
  // A scan that cannot run leaves the answer to the tree.
  auto* o = r ? r->if_object() : nullptr;
  if (!o) return {};
  auto* sub = o->if_contains("subtype");
  auto* id = o->if_contains("objectId");
  if (sub && sub->is_string() && sub->as_string() == "node" && id && id->is_string())
    return {ScanAnswer::element, ElementHandle{&page, std::string(id->as_string())}};
  auto* value = o->if_contains("value");
  if (value && value->is_bool()) return {value->as_bool() ? ScanAnswer::yes : ScanAnswer::no, {}};
  if (sub && sub->is_string() && sub->as_string() == "null") return {ScanAnswer::no, {}};
  return {};
}

// One try of byLabel: the accessibility tree (or the scan), then what else
// a person reads as the field's label, then the name attribute.
Result<ElementHandle> tryInput(PageHandle& page, const std::string& label, const std::string& lowerLabel,
                               int64_t scanFrom, const lookupScope& scope) {
  auto scan = scope.empty() ? scanNames(page, label, "field", scanFrom, callDeadline()) : ScanAnswer{};
  if (scan.kind == ScanAnswer::element) return *scan.el;
  if (scan.kind == ScanAnswer::tree) {
    auto nodes = fetchAXTree(page, callDeadline());
    if (!nodes) return std::unexpected(nodes.error());
    for (const auto& v : *nodes) {
      auto* node = v.if_object();
      if (!node || axIgnored(*node)) continue;
      std::string role = axText(*node, "role");
      if (std::find(fieldRoles.begin(), fieldRoles.end(), role) == fieldRoles.end()) continue;
      if (!matchesLabel(axText(*node, "name"), lowerLabel)) continue;
      auto el = resolveAXNode(page, *node);
      if (!el || insideScope(*el, scope)) return el;
    }
  }
  static const std::string byNamers = withKit(fieldByLabelJs);
  auto el = page.evaluateElement(byNamers, callDeadline(),
                                 {json::value(label), json::value(scope.text), json::value(scope.css)});
  if (el && *el) return **el;
  return miss(fmt::format("input with label {} not found", quote(label)));
}

// Equals are asked in turn whether a person could press them, up to a
// bound: a responsive page's hidden copy of a link (an off-canvas menu)
// often comes before the one on screen. When none could, the first stands.
Result<ElementHandle> pressableFirst(PageHandle& page, const json::array& nodes, const std::vector<size_t>& found) {
  constexpr size_t maxAsked = 20;
  auto first = resolveAXNode(page, nodes[found.front()].as_object());
  if (!first || found.size() == 1) return first;
  for (size_t k = 0; k < found.size() && k < maxAsked; k++) {
    auto el = k == 0 ? first : resolveAXNode(page, nodes[found[k]].as_object());
    if (!el) continue;
    auto could = el->call(couldPressJs, callDeadline());
    if (could && could->is_bool() && could->as_bool()) return el;
  }
  return first;
}

}  // namespace

std::optional<bool> scanHolds(PageHandle& page, const std::string& text, bool values, Deadline deadline,
                              int64_t scanFrom) {
  auto scan = scanNames(page, text, values ? "values" : "names", scanFrom, deadline);
  if (scan.kind == ScanAnswer::yes) return true;
  if (scan.kind == ScanAnswer::no) return false;
  return std::nullopt;
}

namespace {

// White space runs as one space, none at the ends: how --exact compares.
std::string collapseSpace(std::string_view s) {
  std::string out;
  for (char c : s) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The node that stands for nodes[i] in a lookup: itself, or for text the
// tree gives no element (generated by CSS), its nearest ancestor that has
// one.
std::optional<size_t> backedNode(const json::array& nodes, size_t i) {
  std::map<std::string, size_t> byId;
  for (size_t guard = 0; guard < 64; guard++) {
    auto& node = nodes[i].as_object();
    if (backendId(node) != 0) return i;
    auto* p = node.if_contains("parentId");
    if (!p || !p->is_string()) return std::nullopt;
    std::string parent(p->as_string());
    if (byId.empty())
      for (size_t k = 0; k < nodes.size(); k++)
        if (auto* o = nodes[k].if_object(); o && o->if_contains("nodeId") && o->at("nodeId").is_string())
          byId.emplace(std::string(o->at("nodeId").as_string()), k);
    auto at = byId.find(parent);
    if (at == byId.end()) return std::nullopt;
    i = at->second;
  }
  return std::nullopt;
}

// The nodes a narrowed text lookup (textOptions) may take, best first:
// equal names (with exact, only those, letter case and all) before
// containing ones, then by role rank, then in tree order; each with
// whether its name equals the text.
std::vector<std::pair<size_t, bool>> narrowedAXNodes(const json::array& nodes, const std::string& text,
                                                     const textOptions& opts, bool exactOnly) {
  std::string wanted = collapseSpace(stripZeroWidth(text));
  struct hit {
    size_t index;
    bool exact;
    int rank;
  };
  std::vector<hit> hits;
  std::set<size_t> taken;
  for (size_t i = 0; i < nodes.size(); i++) {
    auto* node = nodes[i].if_object();
    if (!node || axIgnored(*node)) continue;
    std::string role = axText(*node, "role");
    if (role == "RootWebArea" || role == "WebArea") continue;
    if (!opts.role.empty() && !equalFold(role, opts.role)) continue;
    // Without --exact, names compare as the scan of large pages compares
    // them: white space as the tree gives it.
    std::string name = stripZeroWidth(axText(*node, "name"));
    if (opts.exact) name = collapseSpace(name);
    if (name.empty()) continue;
    bool equal = opts.exact ? name == wanted : equalFold(name, text);
    if (!equal && (opts.exact || exactOnly || lowerText(name).find(lowerText(text)) == std::string::npos)) continue;
    auto backed = backedNode(nodes, i);
    if (!backed || !taken.insert(*backed).second) continue;
    hits.push_back({*backed, equal, roleRank(role)});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const hit& a, const hit& b) {
    if (a.exact != b.exact) return a.exact;
    return a.rank < b.rank;
  });
  std::vector<std::pair<size_t, bool>> out;
  for (const auto& h : hits) out.emplace_back(h.index, h.exact);
  return out;
}

// The innermost element whose shown text holds text (exact: is text), in
// scope, the first a person could use: what a person reads when no
// accessible name holds the text (split across elements, or in a shadow
// root).
Result<std::optional<ElementHandle>> shownHolder(PageHandle& page, const std::string& text, bool exact,
                                                 const lookupScope& scope) {
  static const std::string holder = withKit(
      "function(kit, text, exact, inText, inCss) { const scoped = kit.scopes(inText, inCss); "
      "return kit.preferUsable(kit.holders(document, text, exact).filter(el => kit.inScope(el, scoped))); }");
  return page.evaluateElement(holder, callDeadline(),
                              {json::value(text), json::value(exact), json::value(scope.text), json::value(scope.css)});
}

}  // namespace

Result<int64_t> countByRole(PageHandle& page, const std::string& text, const textOptions& opts, Deadline deadline) {
  auto nodes = fetchAXTree(page, deadline);
  if (!nodes) return std::unexpected(nodes.error());
  std::vector<size_t> found;
  if (text.empty()) {
    // Every element of the role, named or not (a list item has no name).
    std::set<size_t> taken;
    for (size_t i = 0; i < nodes->size(); i++) {
      auto* node = (*nodes)[i].if_object();
      if (!node || axIgnored(*node) || !equalFold(axText(*node, "role"), opts.role)) continue;
      if (auto backed = backedNode(*nodes, i); backed && taken.insert(*backed).second) found.push_back(*backed);
    }
  } else {
    for (const auto& [i, equal] : narrowedAXNodes(*nodes, text, opts, false)) found.push_back(i);
  }
  if (opts.scope.empty()) return static_cast<int64_t>(found.size());
  int64_t n = 0;
  for (size_t i : found) {
    auto el = resolveAXNode(page, nodes->at(i).as_object());
    if (el && insideScope(*el, opts.scope)) n++;
  }
  return n;
}

elementLookup byText(const std::string& text, int64_t scanFrom, const textOptions& opts) {
  using match = elementLookup::match;
  // The scan of large pages knows no --exact, --role or --in: the tree
  // answers those.
  bool narrowed = opts.exact || !opts.role.empty() || !opts.scope.empty();
  auto fromNames = [=](PageHandle& page, bool exactOnly) -> Result<std::optional<match>> {
    if (!narrowed) {
      // The scan answers the best match, without saying how it matched: an
      // exact one is asked for first.
      auto scan = scanNames(page, text, "pressExact", scanFrom, callDeadline());
      if (scan.kind == ScanAnswer::element) return match{*scan.el, true};
      if (scan.kind != ScanAnswer::tree) {
        if (exactOnly) return std::nullopt;
        scan = scanNames(page, text, "press", scanFrom, callDeadline());
        if (scan.kind == ScanAnswer::element) return match{*scan.el, false};
        if (scan.kind != ScanAnswer::tree) return std::nullopt;
      }
    }
    auto nodes = fetchAXTree(page, callDeadline());
    if (!nodes) return std::unexpected(nodes.error());
    auto found = narrowedAXNodes(*nodes, text, opts, exactOnly);
    if (found.empty()) return std::nullopt;
    if (!narrowed) {
      // Among the best (the same equality and role rank), the first a
      // person could press.
      std::vector<size_t> best;
      int rank = roleRank(axText(nodes->at(found.front().first).as_object(), "role"));
      for (const auto& [i, exact] : found)
        if (exact == found.front().second && roleRank(axText(nodes->at(i).as_object(), "role")) == rank)
          best.push_back(i);
      auto el = pressableFirst(page, *nodes, best);
      if (!el) return std::unexpected(el.error());
      return match{*el, found.front().second};
    }
    constexpr size_t maxAsked = 50;
    for (size_t k = 0; k < found.size() && k < maxAsked; k++) {
      auto el = resolveAXNode(page, nodes->at(found[k].first).as_object());
      if (el && insideScope(*el, opts.scope)) return match{*el, found[k].second};
    }
    return std::nullopt;
  };
  auto ranked = [=](PageHandle& page, bool exactOnly) -> Result<match> {
    auto named = fromNames(page, exactOnly);
    if (!named) return std::unexpected(named.error());
    if (*named) return **named;
    // A role is a matter of names: what no name holds has none to ask.
    if (!opts.role.empty()) return miss("not found");
    auto held = shownHolder(page, text, opts.exact, opts.scope);
    if (held && *held) return match{**held, opts.exact};
    return miss("not found");
  };
  elementLookup lookup{[=](PageHandle& page, Deadline) -> Result<ElementHandle> {
                         auto m = ranked(page, false);
                         if (!m) return std::unexpected(m.error());
                         return m->el;
                       },
                       [=](PageHandle&) {
                         return fmt::format("element with text {} not found{}", quote(text), describeScope(opts.scope));
                       }};
  lookup.ranked = ranked;
  return lookup;
}

namespace {

// How many single-character edits turn a into b, letter case aside.
size_t editDistance(const std::string& a, const std::string& b) {
  std::string x = lowerText(a), y = lowerText(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); j++) row[j] = j;
  for (size_t i = 1; i <= x.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); j++) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The fields the page shows, nearest to label first (at most five), as a
// second line of a miss: what a person may have meant.
std::string nearestFields(PageHandle& page, const std::string& label) {
  auto names = page.evaluate(fieldNamesJs, callDeadline());
  if (!names || !names->is_array() || names->as_array().empty()) return "\n  fields: none a person could type into";
  std::vector<std::pair<size_t, std::string>> ranked;
  for (const auto& n : names->as_array())
    if (n.is_string()) ranked.emplace_back(editDistance(label, std::string(n.as_string())), std::string(n.as_string()));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "\n  fields:";
  for (size_t i = 0; i < ranked.size() && i < 5; i++) out += (i ? ", " : " ") + quote(ranked[i].second);
  return out;
}

}  // namespace

elementLookup byLabel(const std::string& label, int64_t scanFrom, const lookupScope& scope) {
  std::string lower = lowerText(label);
  return {[=](PageHandle& page, Deadline) { return tryInput(page, label, lower, scanFrom, scope); },
          [=](PageHandle& page) {
            return fmt::format("input with label {} not found{}{}", quote(label), describeScope(scope),
                               nearestFields(page, label));
          }};
}

elementLookup byFieldName(const std::string& name, const lookupScope& scope) {
  static const std::string script = withKit(inputByNameJs);
  return {[=](PageHandle& page, Deadline) -> Result<ElementHandle> {
            auto el = page.evaluateElement(script, callDeadline(),
                                           {json::value(name), json::value(scope.text), json::value(scope.css)});
            if (!el || !*el) return miss("not found");
            return **el;
          },
          [=](PageHandle&) {
            return fmt::format("no element matching {}{}",
                               quote(fmt::format("input[name={0}], textarea[name={0}]", quote(name))),
                               describeScope(scope));
          }};
}

elementLookup bySelectLabel(const std::string& label, const lookupScope& scope) {
  static const std::string script = withKit(selectLabelJs);
  std::string missText = fmt::format("no select widget for label {}{}", quote(label), describeScope(scope));
  return {[=](PageHandle& page, Deadline) -> Result<ElementHandle> {
            auto el = page.evaluateElement(script, callDeadline(),
                                           {json::value(label), json::value(scope.text), json::value(scope.css)});
            if (!el || !*el) return miss(missText);
            return **el;
          },
          [=](PageHandle&) { return missText; }};
}

elementLookup firstOf(std::vector<elementLookup> lookups, std::string missText) {
  return {[lookups = std::move(lookups)](PageHandle& page, Deadline deadline) -> Result<ElementHandle> {
            for (const auto& l : lookups)
              if (auto el = l.once(page, deadline)) return el;
            return miss("not found");
          },
          [missText = std::move(missText)](PageHandle&) { return missText; }};
}
