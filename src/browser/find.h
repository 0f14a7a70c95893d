// Finding one element of the page the way a person names it: by its visible
// text or accessible name, by a CSS selector (with an optional text filter or
// position), by its id, or, for form fields, by their label.
//
// A lookup is a value: one try, the text of its miss, and how long to keep
// trying. findElement runs any of them the same way, every lookupInterval
// until its time is up, because commands often run right after an action
// that is still changing the page. Values of ours reach the page's scripts
// as call arguments, never as script text.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <functional>
#include <vector>

#include "base/limits.h"
#include "base/deadline.h"
#include "base/errors.h"
#include "base/words.h"
#include "browser/page.h"


// The part of the page a lookup is scoped to (--in, --in-css): around each
// place that shows text, its nearest container (a list item, a table row,
// an article, a section, a dialog, a form, a fieldset, a details, an
// element of role row, listitem, article, dialog, alertdialog, group,
// region, form, treeitem or tabpanel, or a custom element), else the body;
// or the elements that css matches. Both empty: the whole page.
struct lookupScope {
  std::string text;
  std::string css;
  bool empty() const { return text.empty() && css.empty(); }
};

// How a text lookup compares (--exact, --role, --in): exact is the whole
// text, letter case and all, once white space is collapsed (else a part of
// it in any letter case, an equal one first); role keeps only elements of
// that role as the accessibility tree gives it.
struct textOptions {
  bool exact = false;
  std::string role;
  lookupScope scope;
};

// The element arguments of a command: --css, --id, --index, --exact,
// --role, --in, --in-css, --timeout and free words.
struct elementQuery {
  std::string css;
  std::string id;
  int64_t index = -1;  // negative: no position
  std::string text;    // the words joined with single spaces
  bool exact = false;
  std::string role;
  lookupScope scope;
  std::optional<Clock::duration> timeout;  // how long to keep looking; none: lookupTimeout

  textOptions textOpts() const { return {exact, role, scope}; }
};

// One way of finding an element.
struct elementLookup {
  // One try, given the deadline of the whole lookup. Not there (yet) fails
  // with kind notFoundYet, and is tried again; any other failure ends the
  // lookup as it is.
  std::function<Result<ElementHandle>(PageHandle&, Deadline)> once;
  // The failure once time is up and the element was never found.
  std::function<std::string(PageHandle&)> missText;
  Clock::duration timeout = lookupTimeout;
  // Whether a miss in the tab's own document goes on into its frames.
  bool frames = true;
  // For a lookup that ranks an exact match above one that only contains
  // what is asked: one try in one document that says which it found (with
  // exactOnly, only an exact match counts). Across the tab's documents an
  // exact match anywhere then beats a containing one anywhere.
  struct match {
    ElementHandle el;
    bool exact = false;
  };
  std::function<Result<match>(PageHandle&, bool exactOnly)> ranked = {};
};

// Runs lookup.once at once, then every lookupInterval until it finds the
// element, fails for good, or lookup.timeout has passed; then fails with
// lookup.missText. Each try looks into the documents of the tab as
// acrossDocuments does (with lookup.frames false, and no --frame, only
// into the tab's own; with lookup.ranked, exact matches in every document
// before containing ones, the tab's own first among equals); a miss in the
// frame that --frame names says so (" in frame "f"" after the first line),
// and a frame that is not there fails with "no frame "f" in the page".
Result<ElementHandle> findElement(PageHandle& page, const elementLookup& lookup);

// Reads the element arguments. Fails with "--css needs a selector", "--id
// needs an id", "--index needs a number", "--index: "X" is not a number",
// "--role needs a role", "--in needs a text", "--in-css needs a selector",
// "--timeout needs a duration" or "invalid timeout: X".
Result<elementQuery> parseElementArgs(const Words& args);

// --in, --in-css and --timeout read out of a command's words (as
// parseElementArgs reads them), and the other words. For the commands
// whose other words are their own.
struct lookupOptions {
  Words words;
  lookupScope scope;
  std::optional<Clock::duration> timeout;  // none: the lookup's own

  // lookup, given the time that --timeout gives it.
  elementLookup limited(elementLookup lookup) const {
    if (timeout) lookup.timeout = *timeout;
    return lookup;
  }
};
Result<lookupOptions> takeLookupOptions(const Words& args);

// script (a function expression whose first parameter is the lookup kit,
// lookup_kit.js) as a function of the other parameters, to run as any page
// script runs.
std::string withKit(std::string_view script);

// The one element the query names: by selector (with its text or index),
// else by id, else by text. Fails with "no selector or text provided" when
// the query names nothing.
elementLookup byQuery(const elementQuery& q);

// How a miss names the part of the page it looked in: " in "text"",
// " in css "sel"", or nothing when the lookup is not scoped.
std::string describeScope(const lookupScope& scope);

// How printed lines and messages name the query: css "x" text "y", css "x",
// id "x" or "text".
std::string describeQuery(const elementQuery& q);

// The query as --json gives it: "target", the value itself (the text, else
// the selector, else the id), "by" what it is ("text", "css" or "id"), and
// "css" and "index" when they narrow a text or a selector.
boost::json::object queryFields(const elementQuery& q);

// The index-th match of selector (index >= 0), else the first match whose
// trimmed text contains text in any letter case (text not empty), else the
// first match. A selector the page rejects matches nothing. Misses with
// "no element matching "sel" at index N", "no element matching "sel" with
// text "t"" (and a hint line, see cssSampleTexts), or "no element matching
// "sel"".
// Selectors reach into open shadow roots (see lookup_kit.js); of several
// matches, the first that a person could use (visible, with a size, not
// disabled) is taken, else the first; only matches inside scope count.
elementLookup byCSS(const std::string& selector, const std::string& text = "", int64_t index = -1,
                    const lookupScope& scope = {});
// "#" + id, unescaped, as a selector.
elementLookup byID(const std::string& id);

// "\n  hint: {"count":N,"texts":[...]}" for a failed text-filtered lookup:
// how many elements match selector and up to 5 of their short texts. Empty
// when the page cannot tell.
std::string cssSampleTexts(PageHandle& page, const std::string& selector);

// The element whose accessible name equals text in any letter case, else the
// one whose name contains it; among equals, by role (button, link, menuitem
// ...), then the first that a person could press (rendered, with a size,
// inside the page once scrolled to), else the first. Text that the tree
// gives no node (generated by CSS) stands for the element around it. When
// no name holds it, the innermost element whose shown text (across
// elements and open shadow roots, as wait and assert text read it) holds
// it. opts narrows it (see textOptions). Misses with "element with text "t"
// not found"; fails with "accessibility tree failed: ...".
//
// On a page of at least scanFrom elements, a scan of the page finds the
// same element without the whole tree, and falls back to the tree only
// when it cannot decide. By default every page is scanned: the scan is one
// call, where the tree is a fetch of the whole tree (seconds on a large
// page, a few milliseconds on a small one) and a call to resolve the node.
inline constexpr int64_t scanFromElements = 0;
elementLookup byText(const std::string& text, int64_t scanFrom = scanFromElements, const textOptions& opts = {});

// The text field (textbox, searchbox, combobox, textarea, slider,
// spinbutton) whose accessible name contains label, else the one whose
// placeholder, label, aria-label or title contains it (any of them, as a
// person reads it), else the input or textarea whose name attribute is
// label exactly; only fields inside scope count. Misses with "input with
// label "l" not found"; fails with "accessibility tree failed: ...".
// The scan of byText serves here too.
elementLookup byLabel(const std::string& label, int64_t scanFrom = scanFromElements, const lookupScope& scope = {});

// Whether some accessible name (with values, also some text field's value)
// contains text in any letter case, on a page of at least scanFrom
// elements, by the scan of byText; nothing when it cannot tell and the
// whole tree must answer.
std::optional<bool> scanHolds(PageHandle& page, const std::string& text, bool values, Deadline deadline,
                              int64_t scanFrom = scanFromElements);

// The first input or textarea whose name attribute is name exactly, inside
// scope. Misses with "no element matching "input[name=\"n\"], textarea[name=\"n\"]""
// and the scope (see describeScope).
elementLookup byFieldName(const std::string& name, const lookupScope& scope = {});

// A custom dropdown (.Select) whose text holds label, else the first
// control inside a form cell (.FormCell, .FormField, .field) one of whose
// labels reads label (trimmed, any letter case, a trailing "*" ignored),
// inside scope. Misses with "no select widget for label "l"" and the scope.
elementLookup bySelectLabel(const std::string& label, const lookupScope& scope = {});

// How many elements of the accessibility tree have the role opts.role and
// a name that holds text as byText compares it (with opts.exact, is it;
// with no text, any name or none), inside opts.scope.
Result<int64_t> countByRole(PageHandle& page, const std::string& text, const textOptions& opts, Deadline deadline);

// Each try asks the lookups in turn and takes the first element found, so
// that what one of them finds at once is not kept waiting by the others.
// Misses with missText.
elementLookup firstOf(std::vector<elementLookup> lookups, std::string missText);

// The indexes in nodes (Accessibility.getFullAXTree's list), in list order,
// of the nodes that byText ranks best in one pass, exact or containing: the
// best role rank among the nodes whose name matches. The document itself
// never matches. Empty when none.
std::vector<size_t> findAXNodes(const boost::json::array& nodes, std::string_view text, bool exact);

// The element behind an accessibility node; a text node gives its parent
// element. Fails with "node "n" has no DOM backing", "failed to resolve DOM
// node: ...", "failed to create element: ..." or "failed to get parent of
// text node: ...".
Result<ElementHandle> resolveAXNode(PageHandle& page, const boost::json::object& node);

// text without U+200B, U+200C, U+200D and U+FEFF.
std::string stripZeroWidth(std::string_view text);

// Whether an accessible name, cleaned of zero-width characters, lowered and
// cut of a trailing run of spaces and asterisks, equals or contains label
// (already lower case). An empty name never matches.
bool matchesLabel(std::string_view name, std::string_view lowerLabel);

// The page's accessibility nodes (Accessibility.getFullAXTree), or
// "accessibility tree failed: ...".
Result<boost::json::array> fetchAXTree(PageHandle& page, Deadline deadline);
