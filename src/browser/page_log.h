// The errors that the browser itself reports for a tab's documents while a
// test keeps its attachment: console errors and uncaught exceptions (an
// unhandled rejection among them), heard from the browser as they happen,
// so that nothing the page's scripts do later can take them back or add to
// them. The browser replays what a document logged before the attachment
// when it is made, so a document's errors from before are heard as well.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devtools/client.h"

class PageHandle;

class pageErrorLog {
 public:
  // The most errors kept; older ones go first.
  static constexpr size_t limit = 100;

  // Takes what e says, if it is an error of tab or of one of its frames.
  void take(const devtools::Event& e, const PageHandle& tab);
  // The errors as the test report shows them, oldest first; a frame's end
  // with " (in frame ADDRESS)".
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  void add(std::string key, std::string text);

  std::vector<std::string> texts_;
  // Each error once, though an attachment made again hears the browser's
  // replay of what it heard already. The browser replays at most the
  // document's last 1,000 messages, so the last 1,000 errors heard are all
  // a replay can repeat: no more are remembered.
  static constexpr size_t remembered = 1000;
  std::set<std::string> seen_;
  std::deque<std::string> seenOrder_;
  // The tab's own document's main worlds, by session and context id: an
  // error from any other context of the tab's session is a frame's.
  std::set<std::pair<std::string, int64_t>> mainWorlds_;
};
