// Whether the page shows something, and polling the tab in use until it
// does: the probes of wait and of the test runner's assertions.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/json/array.hpp>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/options.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/page.h"

// Runs attempt on a fresh attachment to the tab in use until it says done
// or deadline has passed (or the thread's cancel token is cancelled): the
// first attempt at once, 300 ms after the end of every other. A failure to
// attach is one more attempt that did not succeed. attempt gets the deadline
// of its own calls: it may run past deadline, but only by as long as a
// connection may take, so that a page that never answers cannot hold the
// command. Serves wait and the test runner's assertions.
// When unreachable is given and no attempt could attach at all, it holds
// the last failure to attach (else it is emptied).
bool pollConnected(cliOptions& opts, Deadline deadline, const std::function<bool(Connected&, Deadline)>& attempt,
                   std::optional<Error>* unreachable = nullptr);

// What a presence wait looks for: a selector, a text, or both; opts
// narrows the text and scopes both.
struct waitTarget {
  std::string css;
  std::string text;
  textOptions opts;

  // "\"text\" inside sel", "sel" or "\"text\"", as messages name it.
  std::string describe() const;
};

// Whether a displayed element that selector matches (into open shadow
// roots, inside scope) shows text (any element when text is empty). A
// selector the page rejects fails.
Result<bool> presentByCSS(PageHandle& page, const std::string& selector, const std::string& text,
                          Deadline deadline, const lookupScope& scope = {});
// Whether a node of nodes (an accessibility tree) that is not ignored has a
// name, or with values also a value, whose lower-cased form holds
// lowerValue.
bool axTextHolds(const boost::json::array& nodes, const std::string& lowerValue, bool values);

// Whether a node of the accessibility tree that is not ignored has a name or
// value holding text, in any letter case.
Result<bool> presentInAXTree(PageHandle& page, const std::string& text, Deadline deadline);
// Whether the page shows text as a person reads it (across elements and
// open shadow roots, white space collapsed, any letter case) inside scope,
// or with values a text field there holds it.
Result<bool> presentInText(PageHandle& page, const std::string& text, Deadline deadline, bool values = true,
                           const lookupScope& scope = {});
// The one notion of "the page shows this text" that wait, assert text and
// assert gone share with the text lookup: its shown text (presentInText),
// else an accessible name (with values, also a field's value) holds it.
// Narrowed by opts (--exact, --role, --in), it is whether the text lookup
// (byText with opts) finds an element in one try.
Result<bool> pageShows(PageHandle& page, const std::string& text, bool values, Deadline deadline,
                       const textOptions& opts = {});
// One probe of one document: by selector when there is one, else the
// page's text and then the accessibility tree.
Result<bool> isPresentIn(PageHandle& page, const waitTarget& target, Deadline deadline);
// The same in every document of the tab that a command looks into (see
// acrossDocuments): true when one of them shows it.
Result<bool> isPresent(PageHandle& page, const waitTarget& target, Deadline deadline);
// Whether probe answers true in one of those documents; a frame that
// --frame names and that is not there shows nothing. When no document
// showed it and a frame did not answer, fails with silentFramesText: what
// could not be read is not taken as absence.
Result<bool> presentAnywhere(PageHandle& tab, Deadline deadline,
                             const std::function<Result<bool>(PageHandle&)>& probe);
