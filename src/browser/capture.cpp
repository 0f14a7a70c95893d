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

// Sends the binding, the registration for new documents (when registered)
// and the first run. With fullRun, the first run only checks for the script
// and *fullRun takes the whole script (some tens of kilobytes, which the
// page compiles each time), for a document that lacks it; without, the
// whole script runs at once.
captureSent sendCapture(devtools::Connection& conn, const std::string& sessionId, const dialogBook* book,
                        std::string* fullRun = nullptr, bool registered = true) {
  // The source is made once for both uses.
  std::string source = captureSource(book);
  std::string key = json::serialize(json::value(book ? book->key : std::string()));
  // The first run answers the size of the document, for the lookups to
  // choose their way by (a page that forges it only makes them slower).
  std::string tell = "(" + std::string(tellDialogsJs) + "\n)(" + key + "),\ndocument.getElementsByTagName('*').length";
  std::string expression = source + ";\n" + tell;
  captureSent sent{conn.send("Runtime.addBinding", {{"name", dialogBindingName}}, sessionId),
                   std::unexpected(Error{"not registered"}), {}};
  if (registered)
    sent.registration =
        conn.send("Page.addScriptToEvaluateOnNewDocument", {{"source", std::move(source)}}, sessionId);
  std::string sentFirst = std::move(expression);
  if (fullRun) {
    // Most commands meet a document that an earlier one gave the script:
    // only the check goes, and the whole script follows where it is missing
    // (a page that defines the name itself keeps the script out either way:
    // defining it is the script's own guard).
    *fullRun = std::move(sentFirst);
    sentFirst = "typeof window.__vornRecords !== 'function' ? -1 : (" + tell + "\n)";
  }
  sent.firstRun = conn.send("Runtime.evaluate",
                            {{"expression", std::move(sentFirst)}, {"returnByValue", true}, {"awaitPromise", true}},
                            sessionId);
  return sent;
}

}  // namespace

void installCapture(PageHandle& page, bool forNewDocuments, bool wholeWhereMissing) {
  std::string fullRun;
  auto sent = sendCapture(page.conn(), page.sessionId(), bookOf(page), &fullRun, forNewDocuments);
  if (sent.binding) page.addPending(*sent.binding);
  if (sent.registration) page.addPending(*sent.registration);
  if (!wholeWhereMissing) fullRun.clear();
  if (sent.firstRun) page.setSizeAnswer(*sent.firstRun, std::move(fullRun));
}

void installCaptureIn(PageHandle& tab, const std::string& sessionId) {
  (void)sendCapture(tab.conn(), sessionId, bookOf(tab));
}

void countElements(PageHandle& page) {
  boost::json::object params{{"expression", "document.getElementsByTagName('*').length"}, {"returnByValue", true}};
  if (auto id = page.send("Runtime.evaluate", std::move(params))) page.setSizeAnswer(*id);
}
