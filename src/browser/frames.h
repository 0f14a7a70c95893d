// The frames of a tab: listing them (the tab's own process's and those that
// run in processes of their own, reached through sessions that the browser
// attaches), the frame that --frame names, the documents a lookup searches,
// and how a point inside a frame lies on the tab.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/deadline.h"
#include "base/errors.h"
#include "base/options.h"
#include "browser/page.h"

// The request, sent with the attachment to a tab, that the browser attach
// every frame of the tab that runs in another process (and pause each new
// one until the capture script is registered there). Its reply is left on
// the tab for listFrames.
void attachFrames(PageHandle& tab);

// Whether sessionId is tab's own session or one of its frames' sessions:
// whose events concern the tab.
bool sessionOfTab(const PageHandle& tab, std::string_view sessionId);

// What the browser said about frames on tab's connection: a frame attached
// (the capture script is registered in it, its own frames asked for, and it
// is let go on) or detached. Called with every event as it is read.
void followFrames(PageHandle& tab, const devtools::Event& e);

// For an attachment that nobody reads for a while (kept between commands):
// frames that start meanwhile run at once instead of waiting to be attached
// by us, and those that started before are let go on. attachFrames makes
// them wait again.
void letFramesRun(PageHandle& tab);

// The frames inside page's document and theirs, depth first in document
// order, listed afresh. A frame that has no document yet is left out.
Result<std::vector<PageHandle*>> listFrames(PageHandle& page, Deadline deadline);

// The frame of tab that text names: the first, in document order, whose
// element matches text as a selector; failing that, the first whose
// element has that name, title or id.
// Misses (kind notFoundYet) with "no frame "text" in the page".
Result<PageHandle*> namedFrame(PageHandle& tab, const std::string& text, Deadline deadline);

// The one document a command runs in: the frame that --frame names, asked
// for again every lookupInterval until it is there or until has passed
// (then namedFrame's miss), else the tab's own.
Result<PageHandle*> scopedDocument(PageHandle& tab, Deadline until);


// How long a frame is given: deadline, or the command's limit when that
// comes first, but framePatience at least.
Deadline frameLimit(Deadline deadline);
// Notes that frame did not answer in time (see PageHandle::silentFrames).
void noteSilent(PageHandle& frame);
inline bool isSilent(PageHandle& frame) { return frame.tab().silentFrames.contains(frame.frameId()); }

// Runs probe on frame with every wait bounded by frameLimit(deadline): a
// frame that runs out of time is noted silent on its tab and is a miss
// (kind notFoundYet) for the rest of the command, without being asked
// again.
template <typename T>
Result<T> probeFrame(PageHandle& frame, Deadline deadline, const std::function<Result<T>(PageHandle&)>& probe) {
  if (isSilent(frame)) return fail("", ErrorKind::notFoundYet);
  Result<T> r = [&] {
    waitCap cap(frameLimit(deadline));
    return probe(frame);
  }();
  if (!r && r.error().kind == ErrorKind::deadline) {
    noteSilent(frame);
    return fail("", ErrorKind::notFoundYet);
  }
  return r;
}

// "frame ADDRESS does not answer" for each frame that did not answer
// during the command, "; " between them; empty when all did.
std::string silentFramesText(const PageHandle& tab);

// Says on standard error (or among a test's notices, or in --json as
// "unreadFrames") which frames did not answer, and so were not read.
void warnSilentFrames(const cliOptions& opts, const PageHandle& tab);

// Runs probe on each document of tab that a command looks into, in order,
// until it answers something other than a miss (ErrorKind notFoundYet):
// only the frame of tab.frameScope when --frame named one, else the tab's
// own document first and then its frames (listed only when the tab's own
// document missed), each as probeFrame runs it. A frame whose probe fails
// otherwise (it navigated, or went away) counts as a miss. Answers the
// tab's own miss when all missed.
template <typename T>
Result<T> acrossDocuments(PageHandle& tab, Deadline deadline, const std::function<Result<T>(PageHandle&)>& probe) {
  if (!tab.frameScope.empty()) {
    auto frame = namedFrame(tab, tab.frameScope, deadline);
    if (!frame) return std::unexpected(frame.error());
    return probe(**frame);
  }
  auto r = probe(tab);
  if (r || r.error().kind != ErrorKind::notFoundYet) return r;
  auto frames = listFrames(tab, deadline);
  if (!frames) return r;
  for (PageHandle* f : *frames)
    if (auto found = probeFrame(*f, deadline, probe)) return found;
  return r;
}

// Where the point (x, y) of frame's viewport lies in its tab's viewport,
// with the frames that hold it brought into view; fails with the reason
// nobody could press there: "outside the viewport ..." or what covers a
// frame there ("behind ..." is for the caller to say).
struct tabPoint {
  double x = 0;
  double y = 0;
  std::string unseen;   // why the point cannot be seen, empty when it can
  std::string covered;  // what a press there hits instead of the frame, empty when nothing
};
Result<tabPoint> pointOnTab(PageHandle& frame, double x, double y, Deadline deadline);
