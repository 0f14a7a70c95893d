/*
 * Installs the capture script in a page, both for documents still to come and for the one already
 * loaded, without waiting for the browser's replies.
 */
#include "capture.h"

#include "page_scripts.h"

std::string_view captureFunction() { return captureJs; }

std::string captureSource() {
  // Wrapped into a call, since a new-document script is run as source, whereas runCapture passes
  // the bare function.
  std::string s = "(";
  s += captureJs;
  s += ")()";
  return s;
}

void registerCapture(PageHandle& page) {
  if (auto id = page.send("Page.addScriptToEvaluateOnNewDocument", {{"source", captureSource()}}))
    page.addPending(*id);
}

void runCapture(PageHandle& page) {
  auto win = page.windowObject();
  // Without a window object there is nothing to call on, and the step is silently skipped.
  if (!win) return;
  if (auto id = page.send("Runtime.callFunctionOn", {{"functionDeclaration", captureFunction()},
                                                     {"objectId", *win},
                                                     {"returnByValue", true},
                                                     {"awaitPromise", true}}))
    page.addPending(*id);
}
