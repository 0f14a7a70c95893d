// The capture script: records console output, page errors, failed requests
// and native dialogs in every page a command touches, and answers dialogs by
// the stored policy. Later commands read what it recorded.
#pragma once

#include <string>

#include "browser/page.h"

// The script (a function expression) called at once: registered for new documents, and
// evaluated in the current one.
std::string captureSource();

// Registers the script for every new document of the page. The reply is left
// pending on the page; failures are ignored.
void registerCapture(PageHandle& page);

// Runs the script in the current document (its guard makes a second run do
// nothing). It needs no window lookup first, so it can travel in the same
// batch as the registration. The reply, the document's element count, is
// left on the page for PageHandle::elementCount; failures are ignored.
void runCapture(PageHandle& page);

// Asks the current document's element count, as runCapture's reply gives
// it, in a page where the script runs already (an attachment kept from an
// earlier command).
void countElements(PageHandle& page);

// Registers and runs the script in a session of its own that has no page
// handle (a frame that runs in another process, as the browser attaches
// it), without waiting for anything.
void installCaptureIn(devtools::Connection& conn, const std::string& sessionId);

inline void installCapture(PageHandle& page) {
  registerCapture(page);
  runCapture(page);
}
