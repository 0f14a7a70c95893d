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

namespace {

boost::json::object firstRun() {
  // Its answer is the size of the document, for the lookups to choose their
  // way by (a page that forges it only makes them slower).
  static const std::string expression = captureSource() + ";\ndocument.getElementsByTagName('*').length";
  return {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
}

}  // namespace

void runCapture(PageHandle& page) {
  if (auto id = page.send("Runtime.evaluate", firstRun())) page.setSizeAnswer(*id);
}

void installCaptureIn(devtools::Connection& conn, const std::string& sessionId) {
  (void)conn.send("Page.addScriptToEvaluateOnNewDocument", {{"source", captureSource()}}, sessionId);
  (void)conn.send("Runtime.evaluate", firstRun(), sessionId);
}

void countElements(PageHandle& page) {
  boost::json::object params{{"expression", "document.getElementsByTagName('*').length"}, {"returnByValue", true}};
  if (auto id = page.send("Runtime.evaluate", std::move(params))) page.setSizeAnswer(*id);
}
