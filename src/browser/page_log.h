// What the browser itself reports of a tab's documents: console messages,
// uncaught exceptions (an unhandled rejection among them) and its own log
// (failed loads and requests, refused content, interventions), heard from
// the browser as they happen, so that nothing the page's scripts do later
// can take them back or add to them. When a client enables these reports,
// the browser first replays what it kept of each document's past (at most
// its last 1,000 console messages and exceptions, less what the page
// cleared with console.clear(); its log entries), so what happened before
// the attachment is heard as well.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "base/deadline.h"
#include "base/errors.h"
#include "devtools/client.h"

class PageHandle;

class pageLog {
 public:
  struct line {
    std::string level;  // error, warn, info, log, debug, or clear (the page emptied its console)
    std::string text;   // a frame's ends with " (in frame ADDRESS)"
    double at = 0;      // when, in milliseconds since the epoch
  };

  // errorsOnly: a test's log, which keeps the errors alone, at most 100;
  // else every line, at most 1,000.
  // The most characters of a line that are kept; "…" stands for the rest.
  static constexpr size_t textLimit = 2000;

  explicit pageLog(bool errorsOnly) : errorsOnly_(errorsOnly), limit_(errorsOnly ? 100 : 1000) {}

  // Takes what e says, if it is a report of tab or of one of its frames.
  void take(const devtools::Event& e, const PageHandle& tab);
  // What was heard, oldest heard first.
  const std::vector<line>& lines() const { return lines_; }
  // The texts alone.
  std::vector<std::string> texts() const;
  // Puts the previews of the objects that the browser's replay named
  // without one into the lines that hold them (a log of every line only).
  void resolveObjects(devtools::Connection& conn, Deadline deadline);

 private:
  void add(std::string key, line l);
  std::string argText(const boost::json::value& arg, const std::string& session);

  struct unresolved {
    std::string token;  // where it stands in its line
    std::string session, objectId;
    std::string text;   // what stands there when no preview comes
  };
  std::vector<unresolved> unresolved_;

  bool errorsOnly_;
  size_t limit_;
  std::vector<line> lines_;
  // Each report once, though an attachment made again hears the browser's
  // replay of what it heard already. The browser replays at most the
  // document's last 1,000 messages, so the last 1,000 heard are all a
  // replay can repeat: no more are remembered.
  static constexpr size_t remembered = 1000;
  std::set<std::string> seen_;
  std::deque<std::string> seenOrder_;
  // The tab's own document's main worlds, by session and context id: a
  // message from any other context of the tab's session is a frame's.
  std::set<std::pair<std::string, int64_t>> mainWorlds_;
};

// Has the browser report tab's documents (and its frames') into log: what it
// kept of their past at once, then what comes while tab.log points at it.
// Waits until the replay is in; a frame that does not answer in time is
// noted silent and passed over.
Result<void> hearBrowserLog(PageHandle& tab, pageLog& log, Deadline deadline);

// Reads every report that tab's documents (its frames too) sent so far, by
// one round trip to each of their sessions; a frame that does not answer in
// time is noted silent and passed over.
Result<void> catchUpLog(PageHandle& tab, Deadline deadline);
