// fill: empties a field and types a value into it, then reads it back.
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/output.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

// The field the arguments name, how messages name it, and the value.
struct fillTarget {
  ElementHandle field;
  std::string description;
  std::string value;
  std::string target, by;  // the label, name or selector as given, and which of them it is
};

Result<fillTarget> findField(PageHandle& page, const Words& given) {
  auto taken = takeLookupOptions(given);
  if (!taken) return std::unexpected(taken.error());
  const Words& args = taken->words;
  const lookupScope& scope = taken->scope;
  std::string css, name;
  Words words;
  bool optionsEnded = false;  // after "--", every word is the label or the value
  for (size_t i = 0; i < args.size(); i++) {
    if (!optionsEnded && args[i] == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (args[i] == "--css" || args[i] == "--name")) {
      if (i + 1 >= args.size())
        return fail(args[i] == "--css" ? "--css needs a selector" : "--name needs a field name");
      (args[i] == "--css" ? css : name) = args[i + 1];
      i++;
      continue;
    }
    words.push_back(args[i]);
  }
  // An empty selector or name is no selector or name at all.
  bool haveCss = !css.empty(), haveName = !name.empty();
  if (haveName) {
    if (haveCss) return fail("--name and --css are exclusive");
    if (words.empty()) return fail("usage: vorn fill --name <name> <value>");
    // The name attribute compared as the page stores it, not through a
    // selector that the name could change.
    auto el = findElement(page, taken->limited(byFieldName(name, scope)));
    if (!el) return std::unexpected(el.error());
    return fillTarget{*el, "name=" + quote(name), joinWords(words), name, "name"};
  }
  if (haveCss) {
    if (words.empty()) return fail("usage: vorn fill --css <selector> <value>");
    auto el = findElement(page, taken->limited(byCSS(css, "", -1, scope)));
    if (!el) return std::unexpected(el.error());
    return fillTarget{*el, "css=" + quote(css), joinWords(words), css, "css"};
  }
  if (words.size() < 2) return fail("usage: vorn fill <label> <value>");
  auto el = findElement(page, taken->limited(byLabel(words[0], scanFromElements, scope)));
  if (!el) return std::unexpected(el.error());
  return fillTarget{*el, quote(words[0]), joinWords(words, 1), words[0], "label"};
}

// Why nobody could type into the field (see refuses_input.js), or, when
// it takes input, empty after focusing and emptying it: one round trip.
Result<std::string> readyForInput(const ElementHandle& el, const std::string& description, bool replacing) {
  static const std::string function = fmt::format(
      "function(replacing) {{ const reason = ({}).call(this); if (reason) return reason; ({}).call(this, replacing); "
      "return ''; }}",
      refusesInputJs, focusAndEmptyJs);
  auto r = el.call(function, callDeadline(), {json::value(replacing)});
  if (!r) {
    // A throw comes from focusing or emptying; anything else, from asking.
    if (r.error().kind == ErrorKind::pageError) return wrap(fmt::format("cannot focus {}", description), r.error());
    return wrap("cannot inspect the field", r.error());
  }
  return r->is_string() ? std::string(r->as_string()) : std::string();
}

// What the field shows after typing, and whether it is a password field,
// whose value is a secret: one round trip.
struct readBack {
  std::string shown;
  bool secret = false;
};

Result<readBack> readField(const ElementHandle& el) {
  static const std::string function = fmt::format(
      "function() {{ return [({}).call(this), this.localName === 'input' && this.type === 'password']; }}",
      fieldValueJs);
  auto r = el.call(function, callDeadline());
  if (!r) return wrap("cannot read the field back", r.error());
  readBack back;
  if (auto* a = r->if_array(); a && a->size() == 2) {
    if ((*a)[0].is_string()) back.shown = (*a)[0].as_string();
    back.secret = (*a)[1].is_bool() && (*a)[1].as_bool();
  }
  return back;
}

}  // namespace

Result<void> cmdFill(cliOptions& opts, const Words& words) {
  if (words.size() < 2) return fail("usage: vorn fill [--name <name>] [--css <sel>] <label> <value>");
  auto c = connect(opts);
  if (!c) return std::unexpected(c.error());
  auto target = findField(*c->page, words);
  if (!target) return std::unexpected(target.error());
  const auto& [field, description, value, given, by] = *target;

  auto reason = readyForInput(field, description, !value.empty());
  if (!reason) return std::unexpected(reason.error());
  if (!reason->empty())
    return fail(fmt::format("{} is {} \u2014 typing into it does nothing", description, *reason));

  if (auto r = c->page->call("Input.insertText", {{"text", value}}, callDeadline()); !r)
    return wrap("fill failed", r.error());

  auto back = readField(field);
  if (!back) return std::unexpected(back.error());
  const std::string& shown = back->shown;
  // A password goes nowhere but into its field: not on the screen, not
  // into a log or an agent's transcript that keeps the output.
  std::string typed = back->secret ? secretLength(characterCount(value)) : quote(value);
  if (shown.empty() && !value.empty())
    return fail(fmt::format("{} is still empty after typing {} \u2014 nothing landed", description, typed));
  json::object fields{{"target", given}, {"by", by}};
  if (back->secret) {
    fields["secret"] = true;
    fields["length"] = characterCount(value);
    fields["shownLength"] = characterCount(shown);
  } else {
    fields["value"] = value;
    fields["shown"] = shown;
  }
  if (shown == value)
    report(opts, fmt::format("filled {} = {}\n", description, typed), fields);
  else if (!back->secret)
    report(opts, fmt::format("filled {} = {} \u2014 the field shows {}\n", description, typed, quote(shown)), fields);
  else if (characterCount(shown) != characterCount(value))
    report(opts, fmt::format("filled {} = {} \u2014 the field shows {}\n", description, typed,
                             secretLength(characterCount(shown))),
           fields);
  else
    report(opts, fmt::format("filled {} = {} \u2014 the field shows other characters\n", description, typed),
           fields);
  return {};
}
