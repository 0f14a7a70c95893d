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
  // Its answer is the size of the document, for the lookups to choose their
  // way by (a page that forges it only makes them slower).
  static const std::string expression = captureSource() + ";\ndocument.getElementsByTagName('*').length";
  if (auto id = page.send("Runtime.evaluate",
                          {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}))
    page.setSizeAnswer(*id);
}
