// The capture script: answers native dialogs in every page a command
// touches by the tab's answer and records what they asked; keeps the
// page's resource timing. Later commands read what it recorded.
#pragma once

#include <string>

#include "browser/page.h"

class dialogBook;

// The script (a function expression) called at once with the tab's answer
// and key (the tab's dialog book; none: dismiss, no key): registered for new
// documents, and evaluated in the current one.
std::string captureSource(const dialogBook* book);

// Adds the binding through which the script tells what was asked, and
// registers the script for every new document of the page. The replies are
// left pending on the page; failures are ignored.
void registerCapture(PageHandle& page);

// Runs the script in the current document (its guard makes a second run do
// nothing), and has it tell again what was asked there. It needs no window lookup first, so it can travel in the same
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
void installCaptureIn(PageHandle& tab, const std::string& sessionId);

inline void installCapture(PageHandle& page) {
  registerCapture(page);
  runCapture(page);
}
