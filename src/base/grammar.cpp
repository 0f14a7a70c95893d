/*
 * Checks the words of a command against its table of options before the command runs. checkWords
 * goes through them once from left to right, copying plain words, looking up each option and
 * passing its value to wrongValue by kind. The result is a normalized list in which an option's
 * value is a word of its own, and the first wrong word ends the check with a usage error.
 */
#include "base/grammar.h"

#include <cstdlib>
#include <fmt/format.h>
#include <optional>

#include "base/text.h"

namespace {

// What a value of kind must be, as an error says it; empty when v is one.
std::string wrongValue(valueKind kind, const std::string& v) {
  switch (kind) {
    case valueKind::text:
      return {};
    case valueKind::duration: {
      auto d = parseDuration(v);
      return d && d->count() >= 0 ? "" : "a time such as 500ms, 2s or 1m";
    }
    case valueKind::count: {
      auto n = parseInt(v);
      return n && *n >= 0 && v[0] != '+' ? "" : "a whole number, 0 or more";
    }
    case valueKind::percent: {
      auto n = parseInt(v);
      return n && *n >= 0 && *n <= 100 && v[0] != '+' ? "" : "a whole number from 0 to 100";
    }
    case valueKind::factor: {
      char* end = nullptr;
      double d = v.empty() ? 0 : std::strtod(v.c_str(), &end);
      // strtod must use up the whole word, so "2x" is refused. The upper bound also turns away
      // "inf", and "nan" fails both comparisons.
      return !v.empty() && end == v.c_str() + v.size() && d > 0 && d < 1e6 ? "" : "a number above zero such as 2";
    }
  }
  return {};
}

}  // namespace

bool optionLike(std::string_view w) {
  // A lone "-" is a plain word, and so is "--", which checkWords handles before it asks here.
  if (w.size() < 2 || w[0] != '-') return false;
  if (w[1] == '-') return w.size() > 2;
  return (w[1] >= 'a' && w[1] <= 'z') || (w[1] >= 'A' && w[1] <= 'Z');
}

Result<Words> checkWords(std::string_view command, std::string_view synopsis, std::span<const optionHelp> options,
                         const Words& words, bool& help) {
  help = false;
  Words out;
  out.reserve(words.size());
  auto refuse = [&](std::string what) {
    return failUsage(fmt::format("{}: {}\nusage: vorn {}", command, what, synopsis));
  };
  for (size_t i = 0; i < words.size(); i++) {
    std::string w = words[i];
    if (w == "--") {
      if (!options.empty()) out.push_back(w);
      out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      return out;
    }
    if (w == "--help" || w == "-h") {
      // Words after the request for help go unchecked, but a wrong option before it has already
      // failed.
      help = true;
      return out;
    }
    if (!optionLike(w)) {
      out.push_back(w);
      continue;
    }
    // --name=value, the GNU form, is --name value.
    std::optional<std::string> inlineValue;
    // Only the first "=" splits, so "--name=a=b" has the value "a=b". A single-dash word is not
    // split and is looked up whole.
    if (auto eq = w.find('='); w.starts_with("--") && eq != std::string::npos) {
      inlineValue = w.substr(eq + 1);
      w.resize(eq);
    }
    const optionHelp* known = nullptr;
    for (const auto& o : options)
      if (o.word == w) known = &o;
    if (!known) return refuse("unknown option " + w);
    out.push_back(w);
    if (known->value.empty()) {
      if (inlineValue) return refuse(w + " takes no value");
      continue;
    }
    // An inline value counts even when empty: "--name=" passes an empty text, where a bare
    // "--name" as last word fails.
    if (!inlineValue && i + 1 >= words.size()) return refuse(fmt::format("{} needs a value ({})", w, known->value));
    // Its value is taken as it is, whatever it looks like.
    std::string value = inlineValue ? *inlineValue : words[++i];
    // Since ++i has stepped over the value, "--name --help" makes "--help" the value and not a
    // request for help.
    if (auto wanted = wrongValue(known->kind, value); !wanted.empty())
      return refuse(fmt::format("{} takes {}, not {}", w, wanted, quote(value)));
    out.push_back(std::move(value));
  }
  return out;
}

Result<Words> checkWords(const commandRow& row, const Words& words, bool& help) {
  return checkWords(row.word, row.synopsis, row.options, words, help);
}

bool takesValue(const commandRow& row, std::string_view word) {
  for (const auto& o : row.options)
    if (o.word == word) return !o.value.empty();
  // An option that is not in the row counts as taking no value.
  return false;
}
