#include "browser/frames.h"
#include "base/limits.h"

#include <algorithm>
#include <boost/json/object.hpp>
#include <utility>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/output.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/capture.h"
#include "browser/find.h"
#include "browser/records.h"
#include "page_scripts.h"

namespace json = boost::json;

bool sessionOfTab(const PageHandle& tab, std::string_view sessionId) {
  if (sessionId == tab.sessionId()) return true;
  for (const auto& [frame, session] : tab.frameSessions)
    if (session == sessionId) return true;
  return false;
}

namespace {

// Frames inside frames deeper than this are not looked into.
constexpr int deepestFrame = 16;

// Every frame that runs in another process is attached in a session of its
// own; a new one waits until what it needs from us is sent.
json::object attachRequest(bool wait = true) {
  return {{"autoAttach", true},
          {"waitForDebuggerOnStart", wait},
          {"flatten", true},
          {"filter", json::array{json::object{{"type", "iframe"}}}}};
}

std::string objectIdOf(const json::value& v) {
  auto* o = v.if_object();
  return o ? stringField(*o, "objectId") : std::string();
}

// The attributes of a described element, by name.
std::string attribute(const json::object& node, std::string_view name) {
  auto* list = node.if_contains("attributes");
  if (!list || !list->is_array()) return {};
  const auto& a = list->as_array();
  for (size_t i = 0; i + 1 < a.size(); i += 2)
    if (a[i].is_string() && a[i].as_string() == name && a[i + 1].is_string()) return std::string(a[i + 1].as_string());
  return {};
}

// The frame elements of parent's document, each with its frame, appended
// to out with the frames inside them.
void listInto(PageHandle& parent, std::vector<PageHandle*>& out, Deadline deadline, int depth) {
  if (depth > deepestFrame) return;
  auto owners = parent.evaluateRemote(frameOwnersJs, deadline);
  if (!owners) {
    if (owners.error().kind == ErrorKind::deadline && parent.parent()) noteSilent(parent);
    return;
  }
  std::string array = objectIdOf(*owners);
  if (array.empty()) return;
  auto props = parent.call("Runtime.getProperties", {{"objectId", array}, {"ownProperties", true}}, deadline);
  if (!props) return;
  auto* result = props->if_contains("result");
  if (!result || !result->is_array()) return;
  // The elements in index order; their descriptions asked all at once.
  std::vector<std::pair<size_t, std::string>> elements;
  for (const auto& p : result->as_array()) {
    auto* o = p.if_object();
    if (!o) continue;
    auto index = parseInt(stringField(*o, "name"));
    auto* value = o->if_contains("value");
    if (!index || !value) continue;
    elements.emplace_back(static_cast<size_t>(*index), objectIdOf(*value));
  }
  std::sort(elements.begin(), elements.end());
  std::vector<Result<int64_t>> asked;
  for (const auto& [index, objectId] : elements) asked.push_back(parent.send("DOM.describeNode", {{"objectId", objectId}}));
  PageHandle& tab = parent.tab();
  for (size_t i = 0; i < elements.size(); i++) {
    if (!asked[i]) continue;
    auto described = parent.conn().reply(*asked[i], deadline);
    auto* node = described ? described->if_contains("node") : nullptr;
    if (!node || !node->is_object()) continue;
    const auto& n = node->as_object();
    std::string frameId = stringField(n, "frameId");
    if (frameId.empty()) continue;  // nothing loaded in it yet
    auto session = tab.frameSessions.find(frameId);
    PageHandle& frame =
        tab.frameHandle(session != tab.frameSessions.end() ? session->second : parent.sessionId(), frameId, &parent);
    auto* backend = n.if_contains("backendNodeId");
    frame.owner = {backend && backend->is_int64() ? backend->as_int64() : 0,
                   elements[i].second,
                   attribute(n, "id"),
                   attribute(n, "name"),
                   attribute(n, "title"),
                   attribute(n, "src")};
    out.push_back(&frame);
    // A frame that does not answer is listed, but what is inside it is not
    // waited for beyond the command's limit.
    if (isSilent(frame)) continue;
    waitCap cap(frameLimit(deadline));
    listInto(frame, out, deadline, depth + 1);
  }
}

// The frame's element in its parent's world: as listed, or found again by
// its node when the listing's handle went away.
Result<json::value> callOnOwner(PageHandle& frame, std::string_view function, const JsArgs& args,
                                Deadline deadline) {
  PageHandle& parent = *frame.parent();
  auto r = parent.callFunction(function, frame.owner.objectId, args, true, deadline, false);
  if (r || frame.owner.backendNodeId == 0) return r;
  auto world = parent.world(deadline);
  if (!world) return std::unexpected(world.error());
  auto resolved =
      parent.call("DOM.resolveNode", {{"backendNodeId", frame.owner.backendNodeId}, {"executionContextId", *world}},
                  deadline);
  if (!resolved) return std::unexpected(resolved.error());
  auto* object = resolved->if_contains("object");
  if (!object) return fail("the frame's element is gone", ErrorKind::contextGone);
  frame.owner.objectId = objectIdOf(*object);
  return parent.callFunction(function, frame.owner.objectId, args, true, deadline, false);
}

}  // namespace

void attachFrames(PageHandle& tab) {
  if (auto id = tab.send("Target.setAutoAttach", attachRequest())) tab.autoAttach = *id;
  for (const auto& [target, session] : tab.frameSessions)
    (void)tab.conn().send("Target.setAutoAttach", attachRequest(), session);
}

void letFramesRun(PageHandle& tab) {
  std::vector<int64_t> asked;
  if (auto id = tab.send("Target.setAutoAttach", attachRequest(false))) asked.push_back(*id);
  for (const auto& [target, session] : tab.frameSessions)
    if (auto id = tab.conn().send("Target.setAutoAttach", attachRequest(false), session)) asked.push_back(*id);
  // A frame that started before the browser took the change waits for us
  // all the same: it was attached before the answer came, and is let go on
  // as its attachment is read here.
  auto deadline = after(letFramesRunTimeout);
  for (int64_t id : asked) (void)tab.conn().reply(id, deadline);
}

void followFrames(PageHandle& tab, const devtools::Event& e) {
  if (e.method == "Target.attachedToTarget") {
    if (!sessionOfTab(tab, e.sessionId)) return;
    auto* info = e.params.if_contains("targetInfo");
    std::string session = stringField(e.params, "sessionId");
    if (session.empty()) return;
    auto& conn = tab.conn();
    if (info && info->is_object() && stringField(info->as_object(), "type") == "iframe") {
      tab.frameSessions[stringField(info->as_object(), "targetId")] = session;
      (void)conn.send("Page.enable", {}, session);
      if (tab.log) {
        (void)conn.send("Runtime.enable", {}, session);
        (void)conn.send("Log.enable", {}, session);
      }
      installCaptureIn(tab, session);
      (void)conn.send("Target.setAutoAttach", attachRequest(), session);
    }
    (void)conn.send("Runtime.runIfWaitingForDebugger", {}, session);
    return;
  }
  if (e.method == "Target.detachedFromTarget") {
    std::string session = stringField(e.params, "sessionId");
    std::erase_if(tab.frameSessions, [&](const auto& entry) { return entry.second == session; });
  }
}

Result<std::vector<PageHandle*>> listFrames(PageHandle& page, Deadline deadline) {
  PageHandle& tab = page.tab();
  // The browser tells of the frames it attached before it answers the
  // request: once the answer is read, every frame there was is known.
  if (tab.autoAttach != 0) (void)tab.conn().reply(std::exchange(tab.autoAttach, 0), deadline);
  std::vector<PageHandle*> out;
  listInto(page, out, deadline, 0);
  return out;
}

Result<PageHandle*> namedFrame(PageHandle& tab, const std::string& text, Deadline deadline) {
  auto frames = listFrames(tab, deadline);
  if (frames) {
    // A selector that matches a frame's element names it, whatever other
    // frames are called: a page cannot take "#card" by naming a frame so.
    for (PageHandle* f : *frames) {
      auto matches = callOnOwner(*f, matchesSelectorJs, {json::value(text)}, deadline);
      if (matches && matches->is_bool() && matches->as_bool()) return f;
    }
    for (PageHandle* f : *frames) {
      const frameOwner& o = f->owner;
      if (o.name == text || o.id == text || (!o.title.empty() && equalFold(o.title, text))) return f;
    }
  }
  return fail(fmt::format("no frame {} in the page", quote(text)), ErrorKind::notFoundYet);
}

Deadline frameLimit(Deadline deadline) {
  Deadline limit = deadline.min(commandLimit::current());
  if (limit.bounded() && limit.time() < Clock::now() + framePatience) return after(framePatience);
  return limit;
}

void noteSilent(PageHandle& frame) {
  frame.tab().silentFrames[frame.frameId()] = frame.owner.src.empty() ? frame.frameId() : frame.owner.src;
}

std::string silentFramesText(const PageHandle& tab) {
  std::string out;
  for (const auto& [id, address] : tab.silentFrames)
    out += fmt::format("{}frame {} does not answer", out.empty() ? "" : "; ", address);
  return out;
}

void warnSilentFrames(const cliOptions& opts, const PageHandle& tab) {
  if (tab.silentFrames.empty()) return;
  json::array addresses;
  for (const auto& [id, address] : tab.silentFrames) addresses.emplace_back(address);
  report(opts, "", {{"unreadFrames", std::move(addresses)}});
  notice(opts, "warning: " + silentFramesText(tab) + ": what it shows was not read");
}

Result<PageHandle*> scopedDocument(PageHandle& tab, Deadline until) {
  if (tab.frameScope.empty()) return &tab;
  return poll(until, lookupInterval, [&] { return namedFrame(tab, tab.frameScope, callDeadline()); });
}

Result<tabPoint> pointOnTab(PageHandle& frame, double x, double y, Deadline deadline) {
  tabPoint p{x, y, {}, {}};
  for (PageHandle* f = &frame; f->parent(); f = f->parent()) {
    auto r = callOnOwner(*f, framePointJs, {json::value(p.x), json::value(p.y)}, deadline);
    if (!r) return std::unexpected(r.error());
    auto* o = r->if_object();
    auto* px = o ? o->if_contains("x") : nullptr;
    auto* py = o ? o->if_contains("y") : nullptr;
    if (!px || !py || !px->is_number() || !py->is_number()) return fail("cannot read where the frame is");
    p.x = px->to_number<double>();
    p.y = py->to_number<double>();
    p.unseen = stringField(*o, "unseen");
    p.covered = stringField(*o, "covered");
    if (!p.unseen.empty() || !p.covered.empty()) break;
  }
  return p;
}
