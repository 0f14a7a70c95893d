/*
 * Turns JSON values into text and back, and reads single fields without failing on a missing or
 * mistyped one. There are two ways out: indentJson writes real JSON through appendIndented and
 * appendString, and defaultText writes a plain form for reading that cannot be parsed back. Both
 * sort object members by key, so the same data gives the same text whatever order it arrived in.
 * parseJsonText and mendUtf8 deal with text whose surrogates or bytes are not well formed.
 */
#include "base/json_text.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "base/surrogates.h"
#include "base/text.h"
#include "base/utf8.h"

namespace json = boost::json;

namespace {

// Integers pass through double, so beyond 2^53 they may be rounded: 9007199254740993 becomes
// 9007199254740992. A value that is no number gives 0.
double numberOf(const json::value& v) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return 0;
}

// A JSON string literal with HTML-sensitive characters and the JavaScript
// line separators escaped, so the text is safe to paste anywhere.
void appendString(std::string& out, std::string_view s) {
  out += '"';
  forEachCodePoint(s, [&](int32_t r, std::string_view bytes) {
    switch (r) {
      // Bytes that are not valid UTF-8 become the replacement character, so the literal stays
      // valid whatever s holds.
      case invalidUtf8: out += "\\ufffd"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (r < 0x20 || r == '<' || r == '>' || r == '&' || r == 0x2028 || r == 0x2029)
          out += fmt::format("\\u{:04x}", r);
        else
          out += bytes;
    }
  });
  out += '"';
}

// The pointers lead into o, so they hold only while o lives and is not changed. Keys compare by
// bytes, which puts "B" before "a".
std::vector<const json::key_value_pair*> sortedMembers(const json::object& o) {
  std::vector<const json::key_value_pair*> members;
  for (const auto& kv : o) members.push_back(&kv);
  std::sort(members.begin(), members.end(),
            [](auto* a, auto* b) { return std::string_view(a->key()) < std::string_view(b->key()); });
  return members;
}

// The caller has already placed the cursor where v begins; depth is the level of that line and
// sets where the closing bracket goes. For {"a":[true]} the member is indented by 2 spaces, true
// by 4, the "]" by 2 and the "}" by none.
void appendIndented(std::string& out, const json::value& v, int depth) {
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<size_t>(d) * 2, ' ');
  };
  switch (v.kind()) {
    case json::kind::null: out += "null"; break;
    case json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: out += formatJsonNumber(numberOf(v)); break;
    case json::kind::string: appendString(out, v.get_string()); break;
    case json::kind::array: {
      const auto& a = v.get_array();
      if (a.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (size_t i = 0; i < a.size(); i++) {
        if (i) out += ',';
        newline(depth + 1);
        appendIndented(out, a[i], depth + 1);
      }
      newline(depth);
      out += ']';
      break;
    }
    case json::kind::object: {
      const auto& o = v.get_object();
      if (o.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto* kv : sortedMembers(o)) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        appendString(out, kv->key());
        out += ": ";
        appendIndented(out, kv->value(), depth + 1);
      }
      newline(depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string jsString(std::string_view s) {
  std::string out;
  appendString(out, s);
  return out;
}

std::string indentJson(const json::value& v) {
  std::string out;
  appendIndented(out, v, 0);
  return out;
}

json::value parseJsonText(std::string_view text, boost::system::error_code& ec, json::storage_ptr storage) {
  // storage is copied here because the second parse may still need it. Text that parses is taken
  // as it is, and mending is tried only after a failure.
  json::value v = json::parse(text, ec, storage);
  if (!ec || !needsMending(text)) return v;
  // From here ec tells how the mended text parsed; the first error is dropped.
  ec = {};
  return json::parse(mendSurrogates(text), ec, std::move(storage));
}

double asFloat(const json::value& v) { return v.is_number() ? numberOf(v) : 0; }

// Strings stand without quotes and items are parted by spaces: {"b":["x",true],"a":null} gives
// "map[a:<nil> b:[x true]]".
std::string defaultText(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: return "<nil>";
    case json::kind::bool_: return v.get_bool() ? "true" : "false";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: return formatNumber(numberOf(v));
    case json::kind::string: return std::string(v.get_string());
    case json::kind::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) out += ' ';
        first = false;
        out += defaultText(item);
      }
      return out + "]";
    }
    case json::kind::object: {
      std::string out = "map[";
      bool first = true;
      for (auto* kv : sortedMembers(v.get_object())) {
        if (!first) out += ' ';
        first = false;
        out += std::string(kv->key()) + ":" + defaultText(kv->value());
      }
      return out + "]";
    }
  }
  return {};
}

// No object at all gives an empty string, but an object without "value" gives "<nil>", the same as
// one whose value is null.
std::string axValueStr(const json::value* axValue) {
  if (!axValue || !axValue->is_object()) return {};
  auto* v = axValue->get_object().if_contains("value");
  if (!v) return "<nil>";
  return defaultText(*v);
}

// A missing key, a value of another type and an empty string all give the same empty result.
std::string stringField(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

bool boolField(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_bool() && v->as_bool();
}

// otherwise also stands in for a value of the wrong type: the string "5" is not converted.
double numberField(const json::object& o, std::string_view key, double otherwise) {
  auto* v = o.if_contains(key);
  return v && v->is_number() ? numberOf(*v) : otherwise;
}

// A node that does not say counts as not ignored.
bool axIgnored(const json::object& node) {
  auto* v = node.if_contains("ignored");
  return v && v->is_bool() && v->as_bool();
}

namespace {

std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](int32_t c, std::string_view bytes) {
    if (c == invalidUtf8)
      out += "\xef\xbf\xbd";
    else
      out += bytes;
  });
  return out;
}

}  // namespace

// Works in place and recurses through arrays and objects. Only values are mended; object keys stay
// as they are.
void mendUtf8(boost::json::value& v) {
  if (auto* s = v.if_string()) {
    // A first pass only looks, so a valid string is neither copied nor assigned.
    bool valid = true;
    forEachCodePoint(*s, [&](int32_t c, std::string_view) { valid = valid && c != invalidUtf8; });
    if (!valid) *s = validUtf8(*s);
  } else if (auto* a = v.if_array()) {
    for (auto& item : *a) mendUtf8(item);
  } else if (auto* o = v.if_object()) {
    for (auto& [key, item] : *o) mendUtf8(item);
  }
}
