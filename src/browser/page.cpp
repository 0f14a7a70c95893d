/*
 * Runs page scripts over the browser's debugging protocol, each command carrying the handle's
 * session id. The evaluate family meets in callOnWindow, which picks our own world or the page's
 * window, runs the function through callIn and retries when the document goes away. The ids of
 * that world and window are cached per document and must be dropped by forgetWindow once the
 * document changes. Some commands are sent ahead and their replies read later, so a nonzero
 * request id in a member means an answer still to be collected.
 */
#include "browser/page.h"
#include "base/limits.h"

#include <thread>
#include <utility>

namespace json = boost::json;

namespace {


// The protocol wants each argument wrapped in an object: args of 5 and "x" become [{"value": 5},
// {"value": "x"}], in the same order.
json::array callArguments(const JsArgs& args) {
  json::array out;
  for (const auto& a : args) out.push_back(json::object{{"value", a}});
  return out;
}

}  // namespace

std::string exceptionText(const json::object& details) {
  if (auto* ex = details.if_contains("exception"); ex && ex->is_object())
    if (auto* d = ex->as_object().if_contains("description"); d && d->is_string())
      return std::string(d->as_string());
  if (auto* t = details.if_contains("text"); t && t->is_string()) return std::string(t->as_string());
  return "unknown exception";
}

Result<json::object> PageHandle::call(std::string_view method, json::object params,
                                      Deadline deadline) {
  return conn_->call(method, std::move(params), sessionId_, deadline);
}

// Returns the request's id at once; the answer, or the browser's refusal, is seen only by whoever
// passes that id to conn_->reply.
Result<int64_t> PageHandle::send(std::string_view method, json::object params) {
  return conn_->send(method, std::move(params), sessionId_);
}

// The name of our world in the page: pages cannot reach into it.
constexpr std::string_view worldName = "vorn";

void PageHandle::lookUpWindow() {
  // At most one request is outstanding per document: a known world or one being made ends the call
  // here. A failed send leaves worldLookup_ at 0, which world reports as having no document.
  if (world_ != 0 || worldLookup_ != 0) return;
  if (auto id = send("Page.createIsolatedWorld", {{"frameId", frameId()}, {"worldName", worldName}}))
    worldLookup_ = *id;
}

Result<int64_t> PageHandle::world(Deadline deadline) {
  if (world_ != 0) return world_;
  lookUpWindow();
  if (worldLookup_ == 0) return fail("the page has no document to run in");
  auto r = conn_->reply(worldLookup_, deadline);
  // A making that outlived its deadline stays pending: ask afresh next time.
  worldLookup_ = 0;
  // On this path world_ is still 0 and worldLookup_ is already cleared, so the next call sends a
  // new request.
  if (!r) return std::unexpected(r.error());
  auto* id = r->if_contains("executionContextId");
  if (!id || !id->is_int64()) return fail("the page has no document to run in");
  world_ = id->as_int64();
  return world_;
}

namespace {

// Empty stands for a null object, a missing id or an id that is not a string, so callers need only
// one check.
std::string objectIdOf(const json::object* o) {
  auto* id = o ? o->if_contains("objectId") : nullptr;
  return id && id->is_string() ? std::string(id->as_string()) : std::string();
}

}  // namespace

Result<std::string> PageHandle::windowObject(Deadline deadline) {
  if (!window_.empty()) return window_;
  if (sharesSession()) {
    // A frame of its parent's session: an evaluation there would run in the
    // tab's own window. The frame's document, looked up from our world,
    // is resolved again without a world: that gives the page's own. Not
    // through pageWorldParams: its context comes as an event, which a page
    // that replays a thousand console messages can push out of the queue,
    // and the records must be readable on such a page too.
    auto doc = evaluateRemote("function() { return document; }", deadline);
    // evaluateRemote runs in our own world and so never comes back into windowObject; routing it
    // through the page's window would recurse.
    if (!doc) return std::unexpected(doc.error());
    // An object id is tied to the world it came from, while a backend node id names the node
    // itself, so it can carry the document from our world to the page's.
    auto node = call("DOM.describeNode", {{"objectId", objectIdOf(doc->if_object())}}, deadline);
    if (!node) return std::unexpected(node.error());
    auto* n = node->if_contains("node");
    auto* backend = n && n->is_object() ? n->as_object().if_contains("backendNodeId") : nullptr;
    if (!backend || !backend->is_int64()) return fail("the page has no window object");
    auto own = call("DOM.resolveNode", {{"backendNodeId", backend->as_int64()}}, deadline);
    if (!own) return std::unexpected(own.error());
    auto* obj = own->if_contains("object");
    // The function runs in the world of the object it is called on, so window here is the frame's
    // own. The result is kept in the page, since what is wanted is its id.
    auto win = callFunction("function() { return window; }", objectIdOf(obj ? obj->if_object() : nullptr), {}, false,
                            deadline, false);
    if (!win) return std::unexpected(win.error());
    window_ = objectIdOf(win->if_object());
    if (window_.empty()) return fail("the page has no window object");
    return window_;
  }
  // Without a contextId the expression runs in the main world of the session's own document, which
  // is right only because frames sharing a session were handled above.
  auto r = call("Runtime.evaluate", {{"expression", "window"}}, deadline);
  if (!r) return std::unexpected(r.error());
  auto* result = r->if_contains("result");
  window_ = objectIdOf(result ? result->if_object() : nullptr);
  if (window_.empty()) return fail("the page has no window object");
  return window_;
}

Result<json::object> PageHandle::pageWorldParams(Deadline deadline) {
  if (!sharesSession()) return json::object{};
  // The browser names every context of the session once it is asked to
  // tell of them.
  if (auto r = call("Runtime.enable", {}, deadline); !r) return std::unexpected(r.error());
  // A frame can have several contexts, our isolated world among them, all with the same frameId.
  // Only the one marked isDefault is where the page's scripts run.
  auto created = conn_->waitEvent(
      "Runtime.executionContextCreated", sessionId_,
      [&](const devtools::Event& e) {
        auto* context = e.params.if_contains("context");
        auto* aux = context && context->is_object() ? context->as_object().if_contains("auxData") : nullptr;
        if (!aux || !aux->is_object()) return false;
        auto* isDefault = aux->as_object().if_contains("isDefault");
        auto* frame = aux->as_object().if_contains("frameId");
        return isDefault && isDefault->is_bool() && isDefault->as_bool() && frame && frame->is_string() &&
               frame->as_string() == frameId();
      },
      deadline);
  if (!created) return fail("the frame has no document to run in", ErrorKind::contextGone);
  // The predicate accepted only events whose context is an object, so at and as_object cannot
  // throw here.
  auto* id = created->params.at("context").as_object().if_contains("id");
  if (!id || !id->is_int64()) return fail("the frame has no document to run in", ErrorKind::contextGone);
  return json::object{{"contextId", id->as_int64()}};
}

PageHandle& PageHandle::frameHandle(const std::string& sessionId, const std::string& frameId, PageHandle* parent) {
  // Creates an empty slot for a frame not met before. References into a std::map survive later
  // insertions, so slot stays valid when the old handle is stored under another key below.
  auto& slot = frames_[frameId];
  // A frame that moved to another process, or under another parent, is a
  // new frame to us; the old handle stays for element handles that point
  // at it.
  if (slot && (slot->sessionId_ != sessionId || slot->parent_ != parent)) {
    // The size makes the key unique, as the map grows with each handle set aside: with 3 entries,
    // frame F moves to "F#3". The move leaves slot null, which makes the next step build a new
    // handle.
    frames_[frameId + "#" + std::to_string(frames_.size())] = std::move(slot);
  }
  if (!slot) slot = std::make_unique<PageHandle>(conn_, sessionId, frameId, parent);
  return *slot;
}

Result<json::value> PageHandle::callFunction(std::string_view function, const std::string& objectId,
                                             const JsArgs& args, bool byValue, Deadline deadline,
                                             bool userGesture) {
  return callIn(function, {{"objectId", objectId}}, args, byValue, deadline, userGesture);
}

Result<json::value> PageHandle::callIn(std::string_view function, json::object params, const JsArgs& args,
                                       bool byValue, Deadline deadline, bool userGesture) {
  params["functionDeclaration"] = function;
  params["returnByValue"] = byValue;
  // The reply comes once a returned promise has settled, and a rejection then arrives as
  // exceptionDetails, just like a throw.
  params["awaitPromise"] = true;
  if (!args.empty()) params["arguments"] = callArguments(args);
  if (userGesture) params["userGesture"] = true;
  auto r = call("Runtime.callFunctionOn", std::move(params), deadline);
  if (!r) return std::unexpected(r.error());
  // The protocol call itself succeeded here, so a throw must be read from the reply. Its kind is
  // pageError, which keeps it apart from contextGone and leaves the cached ids alone.
  if (auto* ex = r->if_contains("exceptionDetails"); ex && ex->is_object())
    return fail("eval js error: " + exceptionText(ex->as_object()), ErrorKind::pageError);
  auto* result = r->if_contains("result");
  if (!result || !result->is_object()) return json::value(nullptr);
  if (!byValue) return json::value(result->as_object());
  // A function that returns undefined gives a result without a value field, which ends as null
  // below.
  if (auto* v = result->as_object().if_contains("value")) return std::move(*v);
  return json::value(nullptr);
}

Result<json::value> PageHandle::callOnWindow(std::string_view function, const JsArgs& args, bool byValue,
                                             Deadline deadline, bool userGesture, bool inPage) {
  // The id is looked up inside the repeated step, not before it, so that a retry can find the new
  // document's world or window.
  auto r = poll(deadline, retryPause, [&]() -> Result<json::value> {
    Result<json::value> r;
    if (inPage) {
      auto win = windowObject(deadline);
      if (!win) return std::unexpected(win.error());
      r = callFunction(function, *win, args, byValue, deadline, userGesture);
    } else {
      auto ctx = world(deadline);
      if (!ctx) return std::unexpected(ctx.error());
      r = callIn(function, {{"executionContextId", *ctx}}, args, byValue, deadline, userGesture);
    }
    // The cached id belongs to the dead document; kept, it would make the next try fail in the
    // same way.
    if (!r && r.error().kind == ErrorKind::contextGone) forgetWindow();
    return r;
  });
  // Still no document to run in when time is up: the wait's failure.
  if (!r && r.error().kind == ErrorKind::contextGone) return deadlineError();
  return r;
}

Result<json::value> PageHandle::evaluate(std::string_view function, Deadline deadline,
                                         const JsArgs& args, bool userGesture) {
  return callOnWindow(function, args, true, deadline, userGesture, false);
}

Result<json::value> PageHandle::evaluateInPage(std::string_view function, Deadline deadline, const JsArgs& args) {
  return callOnWindow(function, args, true, deadline, false, true);
}

Result<json::value> PageHandle::evaluateRemote(std::string_view function, Deadline deadline, const JsArgs& args) {
  return callOnWindow(function, args, false, deadline, false, false);
}

Result<std::optional<ElementHandle>> PageHandle::evaluateElement(std::string_view function,
                                                                 Deadline deadline,
                                                                 const JsArgs& args) {
  auto r = callOnWindow(function, args, false, deadline, false, false);
  if (!r) return std::unexpected(r.error());
  const json::object* o = r->if_object();
  auto* sub = o ? o->if_contains("subtype") : nullptr;
  auto* id = o ? o->if_contains("objectId") : nullptr;
  // A null result, a plain object or an array of elements has another subtype or none, and gives
  // no handle.
  if (sub && sub->is_string() && sub->as_string() == "node" && id && id->is_string())
    return ElementHandle{this, std::string(id->as_string())};
  return std::nullopt;
}

bool isUnloadQuestion(const devtools::Event& e) {
  // Alerts, confirms and prompts arrive by this same event, so the type must be checked as well.
  if (e.method != "Page.javascriptDialogOpening") return false;
  auto* type = e.params.if_contains("type");
  return type && type->is_string() && type->as_string() == "beforeunload";
}

bool PageHandle::askedToStay() {
  // A deadline of now means that only a question already received counts; this does not wait for
  // one to come.
  return conn_->waitEvent("", sessionId_, isUnloadQuestion, Deadline::at(Clock::now())).has_value();
}

Result<void> leftOrStayed(PageHandle& page, std::string_view prefix) {
  if (!page.askedToStay()) return {};
  return fail(std::string(prefix) + ": " + std::string(stayText));
}

namespace {

// The number a Runtime.evaluate answered; nothing when it did not.
std::optional<int64_t> answeredCount(devtools::Connection& conn, int64_t id, Deadline deadline) {
  auto r = conn.reply(id, deadline);
  auto* result = r ? r->if_contains("result") : nullptr;
  auto* value = result && result->is_object() ? result->as_object().if_contains("value") : nullptr;
  if (value && value->is_int64()) return value->as_int64();
  return std::nullopt;
}

}  // namespace

bool PageHandle::checkCapture(Deadline deadline) {
  // A first run without fullRun_ is no mere check: its answer is left for elementCount to read.
  if (sizeAnswer_ == 0 || fullRun_.empty()) return true;
  // The id is cleared as it is read, so one reply is never waited for twice.
  auto count = answeredCount(*conn_, std::exchange(sizeAnswer_, 0), deadline);
  std::string full = std::exchange(fullRun_, {});
  // An answer of 120 is stored as the count, -1 sends the whole script, and no answer compares
  // unequal to -1 and returns false below.
  if (count == -1) {
    // Sent, not waited for: what the whole script starts in the page is
    // the page's, and holds no command that does not need the count.
    if (auto id = send("Runtime.evaluate",
                       {{"expression", std::move(full)}, {"returnByValue", true}, {"awaitPromise", true}}))
      sizeAnswer_ = *id;
    return true;
  }
  elementCount_ = count;
  return count.has_value();
}

std::optional<int64_t> PageHandle::elementCount(Deadline deadline) {
  if (!checkCapture(deadline)) return elementCount_;
  // After a -1 this waits for the whole script sent by checkCapture, whose answer replaces the
  // count.
  if (sizeAnswer_ != 0) elementCount_ = answeredCount(*conn_, std::exchange(sizeAnswer_, 0), deadline);
  // A check that found no script, with nothing sent after it, tells no size.
  if (elementCount_ < 0) elementCount_.reset();
  return elementCount_;
}

// The count is read first because that may send the whole capture script and then waits for it
// too. All the waits share one deadline.
void PageHandle::settle(Deadline deadline) {
  (void)elementCount(deadline);
  auto ids = std::move(pending_);
  pending_.clear();
  // The answer is thrown away and world_ stays 0, so a later call to world makes a new request.
  if (worldLookup_ != 0) ids.push_back(std::exchange(worldLookup_, 0));
  for (int64_t id : ids) (void)conn_->reply(id, deadline);
}

// Skips callOnWindow and its retry: the object id dies with its document, so a second try could
// not succeed.
Result<json::value> ElementHandle::call(std::string_view function, Deadline deadline,
                                        const JsArgs& args) const {
  return page->callFunction(function, objectId, args, true, deadline, false);
}
