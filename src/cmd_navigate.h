// Moving a tab to another document and waiting for it, shared by the
// navigation commands and open.
#pragma once

#include <string>

#include "page.h"

inline constexpr auto loadTimeout = std::chrono::seconds(10);

// Stops whatever loads, navigates to url as given ("" means about:blank) and
// waits, within loadTimeout, until the new document has loaded. Fails with
// "navigate failed: ..." when the browser refuses, else "wait load failed: ...".
Result<void> loadURL(PageHandle& page, const std::string& url);

// Stops whatever loads, navigates to url ("" means about:blank) and waits,
// until deadline, until the new document has replaced the old one, so that
// a load wait looks at the right document. Fails with "navigation failed:
// ..." when the browser refuses.
Result<void> navigatePage(PageHandle& page, const std::string& url, Deadline deadline);

// Waits until the document's ready state is complete or its load event fires.
Result<void> waitForLoad(PageHandle& page, Deadline deadline);

// True for the event that ends a history step of the tab whose main frame
// is mainFrameId (a page target's id): its main frame committed a new
// document (Page.frameNavigated) or moved within its document
// (Page.navigatedWithinDocument).
bool isMainFrameMove(const devtools::Event& e, const std::string& mainFrameId);

// Prints the address the page shows, or fails when the server answered it
// with an error status (400 or above).
Result<void> reportLanding(PageHandle& page);
