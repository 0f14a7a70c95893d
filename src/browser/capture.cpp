#include "browser/capture.h"

#include <boost/json/serialize.hpp>

#include "browser/dialogs.h"
#include "page_scripts.h"

namespace json = boost::json;

std::string captureSource(const dialogBook* book) {
  std::string s = "(";
  s += captureJs;
  s += ")(";
  // Values as JSON literals: a text cannot change the code.
  s += book && book->accept ? "true" : "false";
  s += ", " + json::serialize(json::value(book ? book->text : std::string()));
  s += ", " + json::serialize(json::value(book ? book->key : std::string()));
  s += book && book->stays() ? ", true)" : ", false)";
  return s;
}

namespace {

const dialogBook* bookOf(PageHandle& page) { return page.tab().dialogs.get(); }

boost::json::object firstRun(const dialogBook* book) {
  // Its answer is the size of the document, for the lookups to choose their
  // way by (a page that forges it only makes them slower).
  std::string key = json::serialize(json::value(book ? book->key : std::string()));
  std::string expression = captureSource(book) + ";\n(" + std::string(tellDialogsJs) + ")(" + key +
                           ");\ndocument.getElementsByTagName('*').length";
  return {{"expression", std::move(expression)}, {"returnByValue", true}, {"awaitPromise", true}};
}

}  // namespace

void registerCapture(PageHandle& page) {
  if (auto id = page.send("Runtime.addBinding", {{"name", dialogBindingName}})) page.addPending(*id);
  if (auto id = page.send("Page.addScriptToEvaluateOnNewDocument", {{"source", captureSource(bookOf(page))}}))
    page.addPending(*id);
}

void runCapture(PageHandle& page) {
  if (auto id = page.send("Runtime.evaluate", firstRun(bookOf(page)))) page.setSizeAnswer(*id);
}

void installCaptureIn(PageHandle& tab, const std::string& sessionId) {
  auto& conn = tab.conn();
  const dialogBook* book = bookOf(tab);
  (void)conn.send("Runtime.addBinding", {{"name", dialogBindingName}}, sessionId);
  (void)conn.send("Page.addScriptToEvaluateOnNewDocument", {{"source", captureSource(book)}}, sessionId);
  (void)conn.send("Runtime.evaluate", firstRun(book), sessionId);
}

void countElements(PageHandle& page) {
  boost::json::object params{{"expression", "document.getElementsByTagName('*').length"}, {"returnByValue", true}};
  if (auto id = page.send("Runtime.evaluate", std::move(params))) page.setSizeAnswer(*id);
}
