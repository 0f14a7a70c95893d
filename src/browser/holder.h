// What a tab is to keep between commands although the browser forgets it
// when the session that set it ends: the device, place and time that
// emulate set, the permissions that permissions granted, the answers that
// route gives its requests. A record in the
// temporary folder says what (a file of the user's own, which the page
// cannot touch), and a holder process, attached to the tab for as long as
// there is something to hold, keeps it laid on the tab: it reads the record
// again when it changes, and ends when the record is empty or the tab has
// gone.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <map>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/options.h"
#include "browser/browser.h"

struct holdRecord {
  int64_t version = 0;
  boost::json::object emulate;           // see emulateWords
  std::vector<std::string> permissions;  // as permissions grant names them
  boost::json::array routes;             // see routeWords, each with its "id"; newest last
  bool empty() const { return emulate.empty() && permissions.empty() && routes.empty(); }
};

// How many requests each route has answered, by its id, as the holder last
// said; none for a tab without a holder.
std::map<int64_t, int64_t> routeAnswers(const std::string& path);

// "vorn-KEY-TARGET.hold" in the temporary folder: the record of the tab
// targetId of the browser whose tab memory is key.
std::string holdPath(std::string_view browserKey, std::string_view targetId);

// The record at path; an empty one when there is none (or it is not the
// user's own file).
holdRecord readHold(const std::string& path);

// Writes the record with the next version, and makes sure that a holder
// for the tab runs and has laid it (starting one for opts' browser when
// none runs). Fails with what the holder could not lay, or when it has not
// done so by deadline.
Result<void> holdAndWait(const cliOptions& opts, const std::string& targetId, const std::string& path,
                         holdRecord record, Deadline deadline);

// The holder process itself: attached to the tab targetId of opts' browser,
// it lays the record at path and keeps it laid (see above).
Result<void> runHolder(cliOptions& opts, const std::string& targetId, const std::string& path);

// Removes the records of every tab of the browser whose tab memory is key,
// once their holders have been ended (a test run's, at the test's end).
void forgetHeldTabs(std::string_view browserKey);

// The tab in use, attached, with the path and content of its record.
struct heldTab {
  Connected c;
  std::string path;
  holdRecord record;
};
Result<heldTab> heldTabOf(const cliOptions& opts);

// holdAndWait for the tab's record as it is now.
Result<void> holdTab(const cliOptions& opts, heldTab& tab);
