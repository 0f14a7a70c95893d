#include "browser/snapshot.h"

#include <algorithm>
#include <array>
#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_stack.hpp>
#include <cstdio>

#include "base/json_text.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/frames.h"

namespace json = boost::json;
using boost::system::error_code;

namespace {

// The roles a person works with or reads as landmarks; a plain snapshot
// prints only these. Compared exactly: the browser spells them this way.
// A frame's nodes are printed under its Iframe node.
constexpr std::array<std::string_view, 16> usefulRoles = {
    "button", "link",   "textbox", "searchbox", "combobox",   "checkbox", "radio",      "switch",
    "tab",    "menuitem", "option", "slider",   "spinbutton", "heading",  "RootWebArea", "Iframe",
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

namespace {

// Reads the answer of Accessibility.getFullAXTree as a stream of parse
// events and prints each node as soon as it is whole: only one node is ever
// held as a value, however large the page.
class NodeLines {
 public:
  constexpr static std::size_t max_object_size = std::size_t(-1);
  constexpr static std::size_t max_array_size = std::size_t(-1);
  constexpr static std::size_t max_key_size = std::size_t(-1);
  constexpr static std::size_t max_string_size = std::size_t(-1);

  // Where in out each frame's lines go (right after its Iframe node's
  // line), and the element of that node.
  struct framePlace {
    size_t at = 0;
    int64_t backendNodeId = 0;
  };

  NodeLines(std::string& out, bool verbose, std::vector<framePlace>& frames)
      : out_(out), verbose_(verbose), frames_(frames) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  // The stack builds values from the inside out: an object or array is
  // made at its end from what was pushed since its start.
  bool on_object_begin(error_code&) {
    depth_++;
    if (inNode() && depth_ == nodeDepth) stack_.reset();
    return true;
  }
  bool on_object_end(std::size_t n, error_code&) {
    if (inNode()) {
      stack_.push_object(n);
      if (depth_ == nodeDepth) {
        json::value node = stack_.release();
        if (auto* o = node.if_object()) {
          size_t before = out_.size();
          appendSnapshotLine(out_, *o, verbose_);
          auto* backend = o->if_contains("backendDOMNodeId");
          if (out_.size() > before && axValueStr(member(*o, "role")) == "Iframe" && backend && backend->is_int64())
            frames_.push_back({out_.size(), backend->as_int64()});
        }
      }
    }
    depth_--;
    return true;
  }
  bool on_array_begin(error_code&) {
    depth_++;
    // The nodes: the array under "nodes" in the result.
    if (depth_ == nodeDepth - 1 && key_ == "nodes") nodes_ = true;
    return true;
  }
  bool on_array_end(std::size_t n, error_code&) {
    if (inNode()) stack_.push_array(n);
    if (depth_ == nodeDepth - 1) nodes_ = false;
    depth_--;
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, error_code&) {
    if (inNode()) stack_.push_chars(s);
    else part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, error_code&) {
    if (inNode()) {
      stack_.push_key(s);
    } else {
      part_.append(s.data(), s.size());
      key_ = std::move(part_);
      part_.clear();
    }
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, error_code&) {
    if (inNode()) stack_.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, error_code&) {
    if (inNode()) stack_.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view, error_code&) { return true; }
  bool on_int64(int64_t v, json::string_view, error_code&) {
    if (inNode()) stack_.push_int64(v);
    return true;
  }
  bool on_uint64(uint64_t v, json::string_view, error_code&) {
    if (inNode()) stack_.push_uint64(v);
    return true;
  }
  bool on_double(double v, json::string_view, error_code&) {
    if (inNode()) stack_.push_double(v);
    return true;
  }
  bool on_bool(bool v, error_code&) {
    if (inNode()) stack_.push_bool(v);
    return true;
  }
  bool on_null(error_code&) {
    if (inNode()) stack_.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, error_code&) { return true; }
  bool on_comment(json::string_view, error_code&) { return true; }

 private:
  // The message, its result, the nodes array, a node.
  static constexpr int nodeDepth = 4;
  bool inNode() const { return nodes_ && depth_ >= nodeDepth; }

  std::string& out_;
  bool verbose_;
  std::vector<framePlace>& frames_;
  int depth_ = 0;
  bool nodes_ = false;
  std::string key_;   // the last key read outside the nodes
  std::string part_;  // a key read in parts
  json::value_stack stack_;
};

}  // namespace

namespace {

// Each line of text with two more spaces in front.
std::string indented(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    out += "  ";
    out += text.substr(start, end - start);
    start = end;
  }
  return out;
}

Result<std::string> documentTree(PageHandle& page, bool verbose, int depth);

// The lines of the frames at places, each under its Iframe line.
void addFrames(PageHandle& page, std::string& out, const std::vector<NodeLines::framePlace>& places, bool verbose,
               int depth) {
  if (places.empty() || depth > 16) return;
  auto frames = listFrames(page, callDeadline());
  if (!frames) return;
  // From the last place back, so that the places before stay where they are.
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    for (PageHandle* f : *frames) {
      if (f->parent() != &page || f->owner.backendNodeId != place->backendNodeId) continue;
      // A frame whose tree cannot be had (it went away, is loading, or does
      // not answer) shows as its Iframe line alone.
      std::function<Result<std::string>(PageHandle&)> tree = [&](PageHandle& frame) {
        return documentTree(frame, verbose, depth + 1);
      };
      if (auto lines = probeFrame(*f, after(connectTimeout), tree)) out.insert(place->at, indented(*lines));
      break;
    }
  }
}

Result<std::string> documentTree(PageHandle& page, bool verbose, int depth) {
  auto id = page.send("Accessibility.getFullAXTree", page.documentParams());
  if (!id) return wrap("accessibility tree failed", id.error());
  std::string out;
  std::vector<NodeLines::framePlace> places;
  json::basic_parser<NodeLines> parser(json::parse_options{}, out, verbose, places);
  error_code ec;
  // Each part of the answer is parsed as it arrives; nothing of it is kept
  // but the node under way.
  auto read = page.conn().replyStream(*id, after(connectTimeout), [&](std::string_view part) {
    if (!ec) parser.write_some(true, part.data(), part.size(), ec);
  });
  if (!read) return wrap("accessibility tree failed", read.error());
  if (!ec) parser.write_some(false, nullptr, 0, ec);
  if (ec) return fail("accessibility tree failed: " + ec.message());
  addFrames(page, out, places, verbose, depth);
  return out;
}

}  // namespace

Result<std::string> getAccessibilityTree(PageHandle& page, bool verbose) {
  auto doc = scopedDocument(page, after(lookupTimeout));
  if (!doc) return std::unexpected(doc.error());
  return documentTree(**doc, verbose, 0);
}
