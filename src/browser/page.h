// Operations on one attached tab: protocol calls in its session, page
// evaluation on its window object, and element handles.
//
// Every operation takes a deadline. Values of ours reach page scripts as
// call arguments (args), never pasted into the script's text.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/errors.h"
#include "devtools/client.h"

class PageHandle;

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

class PageHandle {
 public:
  PageHandle() = default;
  PageHandle(devtools::Connection* conn, std::string targetId, std::string sessionId)
      : conn_(conn), targetId_(std::move(targetId)), sessionId_(std::move(sessionId)) {}

  const std::string& targetId() const { return targetId_; }
  const std::string& sessionId() const { return sessionId_; }
  devtools::Connection& conn() const { return *conn_; }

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
  // without a round trip of its own. Nothing when it did not answer.
  void setSizeAnswer(int64_t id) {
    if (sizeAnswer_ != 0) pending_.push_back(sizeAnswer_);
    sizeAnswer_ = id;
    elementCount_.reset();
  }
  std::optional<int64_t> elementCount(Deadline deadline);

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
  int64_t world_ = 0;         // our world's context in the current document; 0 when unknown
  int64_t worldLookup_ = 0;   // the world's making sent but not yet read
  std::string window_;        // the page's own window object
  std::vector<int64_t> pending_;
  int64_t sizeAnswer_ = 0;               // the first run of the capture script, not yet read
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
