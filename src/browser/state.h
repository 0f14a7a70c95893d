// What a browser context remembers of its sites (cookies, local storage),
// read and written, and carried in a state file from one browser to another.
// The file has the shape that Playwright's storageState uses, so that files
// move between the tools:
//   {"cookies": [{"name", "value", "domain", "path", "expires" (seconds
//     since 1970, -1 for a session cookie), "httpOnly", "secure",
//     "sameSite" ("Strict", "Lax" or "None")}],
//    "origins": [{"origin": "https://host", "localStorage": [{"name",
//     "value"}]}]}
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string>

#include "base/deadline.h"
#include "base/errors.h"
#include "browser/browser.h"
#include "browser/page.h"

// The cookies of a browser context, in the state file's shape.
Result<boost::json::array> contextCookies(BrowserHandle& browser, const std::string& context, Deadline deadline);

// Sets cookies (in the state file's shape) in a browser context.
Result<void> setContextCookies(BrowserHandle& browser, const std::string& context, const boost::json::array& cookies,
                               Deadline deadline);

// Removes every cookie of a browser context.
Result<void> clearContextCookies(BrowserHandle& browser, const std::string& context, Deadline deadline);

// The origin of the page's document and its local storage, in the state
// file's shape ({"origin", "localStorage"}); none for a document without
// one (about:blank, data:).
Result<std::optional<boost::json::object>> pageOriginStorage(PageHandle& page, Deadline deadline);

// Puts items ([{"name", "value"}]) into the local storage of origin in a
// browser context, without asking the site: a tab of the context in the
// background, at the origin, is given an empty page by the browser itself,
// writes them, and is closed.
Result<void> putOriginStorage(BrowserHandle& browser, const std::string& context, const std::string& origin,
                              const boost::json::array& items, Deadline deadline);

// A state file's content checked: its cookies and origins, each with the
// members the file's shape gives them. Fails with "not a state file: ..."
// naming what is wrong.
struct savedState {
  boost::json::array cookies;
  boost::json::array origins;
};
Result<savedState> parseState(std::string_view text);

// The state in the file at path (a file of the user's own), checked as
// parseState checks it: "cannot read PATH" or "PATH: not a state file: ...".
Result<savedState> readStateFile(const std::string& path);

// Loads a state into a browser context: its cookies, and each origin's
// local storage.
Result<void> loadState(BrowserHandle& browser, const std::string& context, const savedState& state,
                       Deadline deadline);
