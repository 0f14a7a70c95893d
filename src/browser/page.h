// Operations on one attached tab: protocol calls in its session, page
// evaluation on its window object, and element handles.
//
// Every operation takes a deadline. Values of ours reach page scripts as
// call arguments (args), never pasted into the script's text.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/errors.h"
#include "devtools/client.h"

class PageHandle;
class dialogBook;
class pageLog;

// The arguments of a page script's function, passed by value.
using JsArgs = std::vector<boost::json::value>;

// One DOM element, held by its remote object id.
struct ElementHandle {
  PageHandle* page = nullptr;
  std::string objectId;

  // Runs function (a JavaScript function expression) with the element as
  // this and args as its arguments, awaiting a returned promise; the result
  // by value (null when the function returned nothing). A throw fails with
  // "eval js error: ..."; an element whose document went away fails with
  // kind contextGone.
  Result<boost::json::value> call(std::string_view function, Deadline deadline,
                                  const JsArgs& args = {}) const;
};

// What a listing of a tab's frames knows of one frame: the element that
// holds it in its parent's document, and how messages and --frame name it.
struct frameOwner {
  int64_t backendNodeId = 0;  // the <iframe> or <frame> element
  std::string objectId;       // the same in our world of the parent's document
  std::string id;             // its attributes
  std::string name;
  std::string title;
  std::string src;
};

class PageHandle {
 public:
  PageHandle() = default;
  PageHandle(devtools::Connection* conn, std::string targetId, std::string sessionId)
      : conn_(conn), targetId_(std::move(targetId)), sessionId_(std::move(sessionId)) {}
  // A frame inside a tab: it runs in sessionId (its parent's, or one of its
  // own for a frame that runs in another process), its document is that of
  // frameId, and parent is the frame (or tab) whose document holds it.
  PageHandle(devtools::Connection* conn, std::string sessionId, std::string frameId, PageHandle* parent)
      : conn_(conn), targetId_(frameId), sessionId_(std::move(sessionId)), frameId_(std::move(frameId)),
        parent_(parent) {}

  const std::string& targetId() const { return targetId_; }
  const std::string& sessionId() const { return sessionId_; }
  devtools::Connection& conn() const { return *conn_; }

  // The frame whose document this handle runs in: the tab's own for a tab.
  const std::string& frameId() const { return frameId_.empty() ? targetId_ : frameId_; }
  // The parameters that name this document to a call that reads one frame
  // of its session (the accessibility tree): none for a session's own.
  boost::json::object documentParams() const {
    if (!sharesSession()) return {};
    return {{"frameId", frameId()}};
  }
  // The frame or tab whose document holds this frame; null for a tab.
  PageHandle* parent() const { return parent_; }
  // The tab this frame belongs to (itself for a tab).
  PageHandle& tab() { return parent_ ? parent_->tab() : *this; }
  // A frame that shares its parent's session: its positions are the tab's
  // already, and its document must be named in calls that take a frame.
  bool sharesSession() const { return parent_ && parent_->sessionId_ == sessionId_; }
  // The frame's element in its parent's document, as the last listing saw it.
  frameOwner owner;

  // On a tab: the frame that --frame named (empty: the whole tab), and the
  // handles of its frames met so far, kept for the command's life since
  // element handles point at them.
  std::string frameScope;
  PageHandle& frameHandle(const std::string& sessionId, const std::string& frameId, PageHandle* parent);
  // On a tab: the sessions of its frames that run in other processes, by
  // frame id, as the browser attached them.
  std::map<std::string, std::string> frameSessions;
  int64_t autoAttach = 0;  // the request to attach them, its reply not yet read
  // On a tab: the frames that did not answer in time during the command
  // under way, by frame id, with their addresses. They are passed over for
  // the rest of it, and what could not be read there is said.
  std::map<std::string, std::string> silentFrames;
  // On a tab whose reports are heard from the browser: where they go (see
  // pageLog); its frames' sessions report theirs too.
  pageLog* log = nullptr;
  // On a tab kept from one command to the next: set when its session's
  // set-up no longer holds (the capture script registered with an answer
  // that changed), so that the next command attaches anew.
  bool renew = false;
  // On a tab: how it answers dialogs and what its pages asked; the capture
  // script takes its answer and key from here.
  std::shared_ptr<dialogBook> dialogs;

  // One protocol command in this page's session.
  Result<boost::json::object> call(std::string_view method, boost::json::object params,
                                   Deadline deadline);
  Result<int64_t> send(std::string_view method, boost::json::object params = {});

  // Runs function (a JavaScript function expression) in a world of our own
  // in the page: it sees the page's document, but not the page's scripts,
  // so built-ins that the page replaced are the browser's own there. args
  // are its arguments; a returned promise is awaited; the result by value,
  // null when there is none. Repeated after a short pause when the page
  // navigated under it. A throw fails with "eval js error: " and the
  // exception's description.
  Result<boost::json::value> evaluate(std::string_view function, Deadline deadline,
                                      const JsArgs& args = {}, bool userGesture = false);

  // The same on the page's own window, among the page's scripts: for what
  // only they can see (the capture script's records, the user's own code).
  Result<boost::json::value> evaluateInPage(std::string_view function, Deadline deadline,
                                            const JsArgs& args = {});

  // What function returns, as the browser describes it (type, subtype,
  // value for primitives, objectId for objects kept in the page).
  Result<boost::json::value> evaluateRemote(std::string_view function, Deadline deadline,
                                            const JsArgs& args = {});

  // The first element that function returns (run like evaluate, but the
  // result kept in the page); none when it returns something else.
  Result<std::optional<ElementHandle>> evaluateElement(std::string_view function,
                                                       Deadline deadline,
                                                       const JsArgs& args = {});

  // What Runtime.evaluate needs to run among the page's own scripts of this
  // document: nothing for a session's own document (it runs there), else
  // the contextId of the frame's main world.
  Result<boost::json::object> pageWorldParams(Deadline deadline);

  // The id of our own world's execution context in the page's current
  // document, made once per document.
  Result<int64_t> world(Deadline deadline);
  // Sends the world's making without waiting for it, so that it travels
  // with other commands; world collects the answer when it is needed.
  void lookUpWindow();
  // After a navigation the world and the window belong to the old document.
  void forgetWindow() {
    world_ = 0;
    worldLookup_ = 0;
    window_.clear();
    elementCount_.reset();
  }

  // Commands sent earlier whose replies nobody needs but which must have run
  // before the command ends (the capture script's first run). settle waits
  // for them until the deadline and ignores how they ended.
  void addPending(int64_t id) { pending_.push_back(id); }
  void settle(Deadline deadline);

  // The capture script's first run, sent with the attachment, answers how
  // many elements the document had: what a lookup needs to choose its way
  // without a round trip of its own. Nothing when it did not answer. When
  // what was sent only checks for the script and answers -1 for a document
  // without it, fullRun is the expression that installs it, sent then.
  void setSizeAnswer(int64_t id, std::string fullRun = {}) {
    if (sizeAnswer_ != 0) pending_.push_back(sizeAnswer_);
    sizeAnswer_ = id;
    fullRun_ = std::move(fullRun);
    elementCount_.reset();
  }
  std::optional<int64_t> elementCount(Deadline deadline);
  // Reads the answer of a first run that only checked for the script, and
  // sends the whole script where the document lacks it, without waiting
  // for it. False when the check did not answer.
  bool checkCapture(Deadline deadline);

  // Whether the page asked, since the last time this was asked, to stay
  // rather than unload, and was answered stay (see connectBrowser).
  bool askedToStay();

  // Runs function with the remote object objectId as this (no retry): the
  // result by value, or the remote object itself when byValue is false.
  Result<boost::json::value> callFunction(std::string_view function, const std::string& objectId,
                                          const JsArgs& args, bool byValue, Deadline deadline,
                                          bool userGesture);

 private:
  // Runtime.callFunctionOn with params naming where (objectId or
  // executionContextId).
  Result<boost::json::value> callIn(std::string_view function, boost::json::object params, const JsArgs& args,
                                    bool byValue, Deadline deadline, bool userGesture);

  // The remote id of the page's own window object, looked up once per
  // document.
  Result<std::string> windowObject(Deadline deadline);

  // function in our world (or on the page's window when inPage), repeated
  // while the document goes away under it.
  Result<boost::json::value> callOnWindow(std::string_view function, const JsArgs& args, bool byValue,
                                          Deadline deadline, bool userGesture, bool inPage);

  devtools::Connection* conn_ = nullptr;
  std::string targetId_;
  std::string sessionId_;
  std::string frameId_;  // empty: the target's own frame
  PageHandle* parent_ = nullptr;
  std::map<std::string, std::unique_ptr<PageHandle>> frames_;
  int64_t world_ = 0;         // our world's context in the current document; 0 when unknown
  int64_t worldLookup_ = 0;   // the world's making sent but not yet read
  std::string window_;        // the page's own window object
  std::vector<int64_t> pending_;
  int64_t sizeAnswer_ = 0;               // the first run of the capture script, not yet read
  std::string fullRun_;                  // what installs it where the first run found none
  std::optional<int64_t> elementCount_;  // what it answered
};

// True for the browser's report of a page's question before it unloads (a
// guard against losing changes that are not saved).
bool isUnloadQuestion(const devtools::Event& e);

// What a command that tried to leave a page says when the page asked to
// stay and the tab's answer was stay.
inline constexpr std::string_view stayText =
    "the page asked to stay (it guards changes that are not saved), and this tab answers stay since "
    "vorn dialog dismiss \u2014 vorn dialog accept lets it go";

// fail(prefix: stayText) when the page asked to stay; nothing otherwise.
Result<void> leftOrStayed(PageHandle& page, std::string_view prefix);

// The description of a script's exception, as the page gives it (for an
// Error, its name, message and stack), else the details' text.
std::string exceptionText(const boost::json::object& details);
