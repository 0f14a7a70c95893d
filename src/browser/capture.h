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

// Puts the script into the page's documents: adds the binding through which
// it tells what was asked, registers it for every new document (when
// forNewDocuments), and runs it in the current one where it is missing,
// having it tell again what was asked there. It needs no window lookup
// first, so it all travels in one batch with Page.enable. The replies are
// left pending on the page, the last one (the document's element count) for
// PageHandle::elementCount; failures are ignored.
// Without wholeWhereMissing, a document that lacks the script is left
// without it (a tab that is only to be navigated away from).
void installCapture(PageHandle& page, bool forNewDocuments = true, bool wholeWhereMissing = true);

// Asks the current document's element count, as installCapture's reply gives
// it, in a page where the script runs already (an attachment kept from an
// earlier command).
void countElements(PageHandle& page);

// Registers and runs the script in a session of its own that has no page
// handle (a frame that runs in another process, as the browser attaches
// it), without waiting for anything.
void installCaptureIn(PageHandle& tab, const std::string& sessionId);
