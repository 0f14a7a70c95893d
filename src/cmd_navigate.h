// Moving a tab to another document and waiting for it, shared by the
// navigation commands and open.
#pragma once

#include <string>

#include "page.h"

inline constexpr auto loadTimeout = std::chrono::seconds(10);

// Stops whatever loads and navigates to url as given ("" means about:blank).
// Fails with "navigation failed: <browser's error text>" or the call's error.
Result<void> navigatePage(PageHandle& page, const std::string& url, Deadline commitDeadline);

// Waits until the document's ready state is complete or its load event fires.
Result<void> waitForLoad(PageHandle& page, Deadline deadline);

// Prints the address the page shows, or fails when the server answered it
// with an error status (400 or above).
Result<void> reportLanding(PageHandle& page);
