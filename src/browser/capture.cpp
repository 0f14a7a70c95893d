#include "browser/capture.h"

#include "page_scripts.h"

std::string captureSource() {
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
  if (auto id = page.send("Runtime.evaluate",
                          {{"expression", captureSource()}, {"returnByValue", true}, {"awaitPromise", true}}))
    page.addPending(*id);
}
