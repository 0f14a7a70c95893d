// Moving a tab to another document and waiting for it: what navigate, open,
// newpage and the test runner's open step share.
#pragma once

#include <functional>
#include <string>

#include "base/limits.h"
#include "base/deadline.h"
#include "base/errors.h"
#include "base/options.h"
#include "browser/page.h"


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

// Waits for the event that isMove accepts, in the page's session. A
// question of the page before it unloads, which the tab answered stay
// (see connectBrowser), ends the wait: fails with stayText.
Result<devtools::Event> waitForMove(PageHandle& page, const std::function<bool(const devtools::Event&)>& isMove,
                                    Deadline deadline);

// True for Page.frameNavigated of a main frame (one without a parent), of
// frameId and of the document loaderId when they are not empty.
bool isMainFrameOf(const devtools::Event& e, const std::string& frameId, const std::string& loaderId);

// True for the event that ends a history step of the tab whose main frame
// is mainFrameId (a page target's id): its main frame committed a new
// document (Page.frameNavigated) or moved within its document
// (Page.navigatedWithinDocument).
bool isMainFrameMove(const devtools::Event& e, const std::string& mainFrameId);

// Prints the address the page shows, or fails when the server answered it
// with an error status (400 or above).
Result<void> reportLanding(const cliOptions& opts, PageHandle& page);

// What navigate does: loads url in the tab in use of opts' browser and
// reports where it landed. A tab whose document does not answer (a dialog
// holds it) is navigated from the browser's side, which frees it.
Result<void> navigateTo(cliOptions& opts, const std::string& url);
