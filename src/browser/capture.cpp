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

// The ids of installCapture's three messages to one session.
struct captureSent {
  Result<int64_t> binding, registration, firstRun;
};

captureSent sendCapture(devtools::Connection& conn, const std::string& sessionId, const dialogBook* book) {
  // The source, some tens of kilobytes, is made once for both uses.
  std::string source = captureSource(book);
  std::string key = json::serialize(json::value(book ? book->key : std::string()));
  // The first run answers the size of the document, for the lookups to
  // choose their way by (a page that forges it only makes them slower).
  std::string expression =
      source + ";\n(" + std::string(tellDialogsJs) + ")(" + key + ");\ndocument.getElementsByTagName('*').length";
  captureSent sent{conn.send("Runtime.addBinding", {{"name", dialogBindingName}}, sessionId),
                   conn.send("Page.addScriptToEvaluateOnNewDocument", {{"source", std::move(source)}}, sessionId),
                   {}};
  sent.firstRun = conn.send("Runtime.evaluate",
                            {{"expression", std::move(expression)}, {"returnByValue", true}, {"awaitPromise", true}},
                            sessionId);
  return sent;
}

}  // namespace

void installCapture(PageHandle& page) {
  auto sent = sendCapture(page.conn(), page.sessionId(), bookOf(page));
  if (sent.binding) page.addPending(*sent.binding);
  if (sent.registration) page.addPending(*sent.registration);
  if (sent.firstRun) page.setSizeAnswer(*sent.firstRun);
}

void installCaptureIn(PageHandle& tab, const std::string& sessionId) {
  (void)sendCapture(tab.conn(), sessionId, bookOf(tab));
}

void countElements(PageHandle& page) {
  boost::json::object params{{"expression", "document.getElementsByTagName('*').length"}, {"returnByValue", true}};
  if (auto id = page.send("Runtime.evaluate", std::move(params))) page.setSizeAnswer(*id);
}
