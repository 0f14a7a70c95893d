// The floor for vorn's commands: the DevTools calls each one makes, with the
// same methods, parameters and page scripts, pipelined where vorn pipelines
// them, made by a minimal client over a fresh connection per run. What a vorn
// command costs beyond this is our own overhead.
//
//   bench_baseline [--port P] [--runs N] [--warmup N] [command words]
//       runs the command's calls runs + warmup times and prints the median
//       time of one run in milliseconds ("3.14"). The command words are
//       vorn's own, in one of these shapes (url when there are none):
//         url
//         click <text>            click --css <selector>
//         fill <label> <value>    select <label> <value>
//         press <key>             hover <text>
//         snapshot                wait <text>
//         screenshot <path>       screenshot --full <path>
//         pages
//   bench_baseline [--port P] --ax-bytes
//       prints the size in bytes of the tab's accessibility tree as JSON
//   bench_baseline --noop
//       exits at once: bench/run times it as the cost of a bare process start
//
// With --runs 1 --warmup 0, bench/run times the whole process: what a minimal
// client pays when, like vorn, it starts cold every time.
//
// Errors go to standard error with exit status 1.

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/deadline.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/capture.h"
#include "browser/keys.h"
#include "devtools/client.h"
#include "page_scripts.h"

namespace json = boost::json;

namespace {

constexpr const char* host = "127.0.0.1";
// One run's limit. A page of thousands of controls on a busy machine takes
// seconds for its accessibility tree alone.
constexpr auto runTimeout = std::chrono::seconds(60);

// The small functions that vorn keeps beside its code rather than in src/js.
constexpr std::string_view tagNameJs = "function() { return this.tagName; }";

constexpr std::string_view fieldRoles[] = {"slider", "textbox", "combobox", "textarea", "searchbox", "spinbutton"};

struct benchOptions {
  int64_t port = 9222;
  int64_t runs = 30;
  int64_t warmup = 3;
  std::vector<std::string> words;  // the command, as vorn takes it
  bool axBytes = false;
};

const json::value* member(const json::value& v, std::string_view key) {
  auto* o = v.if_object();
  return o ? o->if_contains(key) : nullptr;
}

std::string stringMember(const json::value& v, std::string_view key) {
  auto* m = member(v, key);
  return m && m->is_string() ? std::string(m->as_string()) : std::string();
}

// An accessibility property's value ({"type": ..., "value": ...}) as text.
std::string axString(const json::value& node, std::string_view key) {
  auto* p = member(node, key);
  return p ? stringMember(*p, "value") : std::string();
}

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The command words joined with single spaces from the first-th on, as
// vorn joins a text or a value.
std::string joined(const std::vector<std::string>& w, size_t first) {
  std::string out;
  for (size_t i = first; i < w.size(); i++) {
    if (i > first) out += ' ';
    out += w[i];
  }
  return out;
}

// The browser's WebSocket address, from the /json/version answer.
Result<std::string> webSocketAddress(const Result<std::string>& body) {
  if (!body) return wrap("GET /json/version", body.error());
  boost::system::error_code ec;
  json::value v = json::parse(*body, ec);
  std::string url = ec ? std::string() : stringMember(v, "webSocketDebuggerUrl");
  if (url.empty()) return fail("no webSocketDebuggerUrl in /json/version");
  return url;
}

// The tab vorn acts on when it remembers none: the last page of the
// /json/list answer, the browser's own chrome:// pages only when there is
// nothing else.
Result<std::string> lastPage(const Result<std::string>& body) {
  if (!body) return wrap("GET /json/list", body.error());
  boost::system::error_code ec;
  json::value v = json::parse(*body, ec);
  std::string id, chromeId;
  if (!ec && v.is_array())
    for (const auto& t : v.as_array()) {
      if (stringMember(t, "type") != "page") continue;
      (stringMember(t, "url").starts_with("chrome://") ? chromeId : id) = stringMember(t, "id");
    }
  if (id.empty()) id = chromeId;
  if (id.empty()) return fail("no page in /json/list");
  return id;
}

// An attached tab, with the replies that vorn leaves for later.
struct tab {
  std::unique_ptr<devtools::Connection> conn;
  std::string target;
  std::string session;
  int64_t script = 0;   // Page.addScriptToEvaluateOnNewDocument
  int64_t capture = 0;  // the capture script's run in the current document
  int64_t world = 0;    // Page.createIsolatedWorld: vorn's scripts run in a world of their own
  int64_t context = 0;  // that world's execution context, once read
};

// vorn's attach: the version and the listing at once; the browser
// connection with discovery sent and collected after the attach; then
// Page.enable, the capture script (registered and run) and the making of
// vorn's own world together, only Page.enable waited for.
Result<tab> attach(int64_t port, Deadline deadline) {
  auto answers = devtools::httpGetMany(host, port, {"/json/version", "/json/list"}, deadline);
  auto address = webSocketAddress(answers[0]);
  if (!address) return std::unexpected(address.error());
  auto target = lastPage(answers[1]);
  if (!target) return std::unexpected(target.error());

  auto conn = devtools::Connection::open(*address, deadline);
  if (!conn) return wrap("connect", conn.error());
  tab t;
  t.conn = std::move(*conn);
  t.target = *target;
  auto& c = *t.conn;
  auto discover = c.send("Target.setDiscoverTargets", {{"discover", true}});
  if (!discover) return std::unexpected(discover.error());
  auto attached = c.call("Target.attachToTarget", {{"targetId", t.target}, {"flatten", true}}, {}, deadline);
  if (!attached) return wrap("Target.attachToTarget", attached.error());
  if (auto r = c.reply(*discover, deadline); !r) return wrap("Target.setDiscoverTargets", r.error());
  auto* sid = attached->if_contains("sessionId");
  if (!sid || !sid->is_string()) return fail("no session id");
  t.session = sid->as_string();

  std::string capture = captureSource(nullptr);
  auto enable = c.send("Page.enable", {}, t.session);
  auto script = c.send("Page.addScriptToEvaluateOnNewDocument", {{"source", capture}}, t.session);
  auto run = c.send("Runtime.evaluate",
                    {{"expression", capture}, {"returnByValue", true}, {"awaitPromise", true}}, t.session);
  auto world = c.send("Page.createIsolatedWorld", {{"frameId", t.target}, {"worldName", "vorn"}}, t.session);
  if (!enable || !script || !run || !world) return fail("send failed");
  t.script = *script;
  t.capture = *run;
  t.world = *world;
  if (auto r = c.reply(*enable, deadline); !r) return wrap("Page.enable", r.error());
  return t;
}

// Waits for the replies that the attach left open, however they ended.
void settle(tab& t, Deadline deadline) {
  for (int64_t* id : {&t.script, &t.capture, &t.world}) {
    if (*id != 0) (void)t.conn->reply(*id, deadline);
    *id = 0;
  }
}

Result<json::object> call(tab& t, std::string_view method, json::object params, Deadline deadline) {
  auto r = t.conn->call(method, std::move(params), t.session, deadline);
  if (!r) return wrap(method, r.error());
  return r;
}

// The execution context of vorn's world, as the attach asked for it.
Result<int64_t> world(tab& t, Deadline deadline) {
  if (t.context != 0) return t.context;
  auto r = t.conn->reply(t.world, deadline);
  t.world = 0;
  if (!r) return wrap("Page.createIsolatedWorld", r.error());
  auto* id = r->if_contains("executionContextId");
  if (!id || !id->is_int64()) return fail("no execution context");
  t.context = id->as_int64();
  return t.context;
}

// Runtime.callFunctionOn as vorn sends it, on a remote object or in vorn's
// world (where names the one or the other): the result by value, or the
// remote object itself.
Result<json::value> callIn(tab& t, json::object where, std::string_view function, Deadline deadline,
                           std::vector<json::value> args = {}, bool byValue = true) {
  json::object params = std::move(where);
  params["functionDeclaration"] = function;
  params["returnByValue"] = byValue;
  params["awaitPromise"] = true;
  if (!args.empty()) {
    json::array a;
    for (auto& v : args) a.push_back(json::object{{"value", std::move(v)}});
    params["arguments"] = std::move(a);
  }
  auto r = call(t, "Runtime.callFunctionOn", std::move(params), deadline);
  if (!r) return std::unexpected(r.error());
  if (r->contains("exceptionDetails")) return fail("the page script threw");
  json::value result = r->contains("result") ? r->at("result") : json::value();
  if (!byValue) return result;
  auto* v = member(result, "value");
  return v ? *v : json::value(nullptr);
}

Result<json::value> callOn(tab& t, const std::string& objectId, std::string_view function, Deadline deadline,
                           std::vector<json::value> args = {}, bool byValue = true) {
  return callIn(t, {{"objectId", objectId}}, function, deadline, std::move(args), byValue);
}

Result<json::value> callInWorld(tab& t, int64_t context, std::string_view function, Deadline deadline,
                                std::vector<json::value> args = {}, bool byValue = true) {
  return callIn(t, {{"executionContextId", context}}, function, deadline, std::move(args), byValue);
}

// The element of a remote object that a call returned; empty when it is none.
std::string elementId(const json::value& remote) {
  return stringMember(remote, "subtype") == "node" ? stringMember(remote, "objectId") : std::string();
}

Result<json::array> axNodes(tab& t, Deadline deadline) {
  auto r = call(t, "Accessibility.getFullAXTree", {}, deadline);
  if (!r) return std::unexpected(r.error());
  auto* nodes = r->if_contains("nodes");
  if (!nodes || !nodes->is_array()) return fail("no nodes in the accessibility tree");
  return std::move(nodes->as_array());
}

// The element behind a DOM node id of the accessibility tree: DOM.resolveNode,
// and, for a text node, its parent element, in one call.
Result<std::string> resolve(tab& t, int64_t backendId, Deadline deadline) {
  auto context = world(t, deadline);
  if (!context) return std::unexpected(context.error());
  auto r = call(t, "DOM.resolveNode", {{"backendNodeId", backendId}, {"executionContextId", *context}}, deadline);
  if (!r) return std::unexpected(r.error());
  std::string id = r->contains("object") ? stringMember(r->at("object"), "objectId") : std::string();
  if (id.empty()) return fail("no object id");
  auto element = callOn(t, id, "function() { return this.nodeType === 3 ? this.parentElement : this; }",
                       deadline, {}, false);
  if (!element) return std::unexpected(element.error());
  id = elementId(*element);
  if (id.empty()) return fail("a text node without a parent element");
  return id;
}

int64_t backendId(const json::value& node) {
  auto* v = member(node, "backendDOMNodeId");
  return v && v->is_int64() ? v->as_int64() : 0;
}

bool ignored(const json::value& node) {
  auto* v = member(node, "ignored");
  return v && v->is_bool() && v->as_bool();
}

// The node named text exactly, a button before anything else.
Result<std::string> findByText(tab& t, const std::string& text, Deadline deadline) {
  auto nodes = axNodes(t, deadline);
  if (!nodes) return std::unexpected(nodes.error());
  int64_t found = 0;
  for (const auto& n : *nodes) {
    if (ignored(n) || backendId(n) == 0 || axString(n, "name") != text) continue;
    if (found == 0 || axString(n, "role") == "button") found = backendId(n);
    if (axString(n, "role") == "button") break;
  }
  if (found == 0) return fail("no element named " + text);
  return resolve(t, found, deadline);
}

// The text field whose name contains label, in any letter case.
Result<std::string> findField(tab& t, const std::string& label, Deadline deadline) {
  auto nodes = axNodes(t, deadline);
  if (!nodes) return std::unexpected(nodes.error());
  std::string wanted = lower(label);
  for (const auto& n : *nodes) {
    if (ignored(n)) continue;
    std::string role = axString(n, "role");
    if (std::find(std::begin(fieldRoles), std::end(fieldRoles), role) == std::end(fieldRoles)) continue;
    if (lower(axString(n, "name")).find(wanted) == std::string::npos) continue;
    if (backendId(n) == 0) break;
    return resolve(t, backendId(n), deadline);
  }
  return fail("no field labelled " + label);
}

// The reach check; any refusal is an error.
Result<void> reachable(tab& t, const std::string& el, Deadline deadline) {
  auto r = callOn(t, el, checkReachJs, deadline);
  if (!r) return std::unexpected(r.error());
  if (!r->is_object()) return fail("no reach report");
  auto* disabled = member(*r, "disabled");
  if ((disabled && disabled->is_bool() && disabled->as_bool()) || !stringMember(*r, "unseen").empty() ||
      !stringMember(*r, "covered").empty())
    return fail("the element cannot be reached");
  return {};
}

Result<void> runURL(tab& t, Deadline deadline) {
  auto info = t.conn->call("Target.getTargetInfo", {{"targetId", t.target}}, {}, deadline);
  if (!info) return wrap("Target.getTargetInfo", info.error());
  settle(t, deadline);
  if (!info->contains("targetInfo") || stringMember(info->at("targetInfo"), "url").empty())
    return fail("no url in Target.getTargetInfo");
  return {};
}

Result<void> runClick(tab& t, const std::vector<std::string>& w, Deadline deadline) {
  Result<std::string> el;
  if (w.size() == 3 && w[1] == "--css") {
    auto win = world(t, deadline);
    if (!win) return std::unexpected(win.error());
    auto r = callInWorld(t, *win, queryJs, deadline,
                    {json::value(w[2]), json::value("first"), json::value(""), json::value(-1)}, false);
    if (!r) return std::unexpected(r.error());
    std::string id = elementId(*r);
    if (id.empty()) return fail("no element matching " + w[2]);
    el = id;
  } else {
    el = findByText(t, joined(w, 1), deadline);
  }
  if (!el) return std::unexpected(el.error());
  if (auto r = reachable(t, *el, deadline); !r) return r;
  auto r = callOn(t, *el, pressElementJs, deadline, {json::value("click")});
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<void> runHover(tab& t, const std::string& text, Deadline deadline) {
  auto el = findByText(t, text, deadline);
  if (!el) return std::unexpected(el.error());
  if (auto r = reachable(t, *el, deadline); !r) return r;
  auto r = callOn(t, *el, hoverElementJs, deadline);
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<void> runFill(tab& t, const std::string& label, const std::string& value, Deadline deadline) {
  auto el = findField(t, label, deadline);
  if (!el) return std::unexpected(el.error());
  auto refused = callOn(t, *el, refusesInputJs, deadline);
  if (!refused) return std::unexpected(refused.error());
  if (refused->is_string() && !refused->as_string().empty()) return fail("the field takes no input");
  if (auto r = callOn(t, *el, focusAndEmptyJs, deadline); !r) return std::unexpected(r.error());
  if (auto r = call(t, "Input.insertText", {{"text", value}}, deadline); !r) return std::unexpected(r.error());
  auto shown = callOn(t, *el, fieldValueJs, deadline);
  if (!shown) return std::unexpected(shown.error());
  if (!shown->is_string() || shown->as_string() != value) return fail("the field does not show the value");
  return {};
}

// vorn's widget lookups in its order (a .Select by text, a form cell's
// control, then a text field by label), each tried once, then the native
// choice.
Result<void> runSelect(tab& t, const std::string& label, const std::string& value, Deadline deadline) {
  auto win = world(t, deadline);
  if (!win) return std::unexpected(win.error());
  auto r = callInWorld(t, *win, queryJs, deadline,
                  {json::value(".Select"), json::value("text"), json::value(label), json::value(-1)}, false);
  if (!r) return std::unexpected(r.error());
  std::string el = elementId(*r);
  if (el.empty()) {
    r = callInWorld(t, *win, selectLabelJs, deadline, {json::value(label)}, false);
    if (!r) return std::unexpected(r.error());
    el = elementId(*r);
  }
  if (el.empty()) {
    auto field = findField(t, label, deadline);
    if (!field) return std::unexpected(field.error());
    el = *field;
  }
  if (auto reach = reachable(t, el, deadline); !reach) return reach;
  auto tag = callOn(t, el, tagNameJs, deadline);
  if (!tag) return std::unexpected(tag.error());
  if (!tag->is_string() || lower(std::string(tag->as_string())) != "select") return fail("not a native select");
  auto chosen = callOn(t, el, selectNativeJs, deadline, {json::value(value)});
  if (!chosen) return std::unexpected(chosen.error());
  auto* found = member(*chosen, "found");
  if (!found || !found->is_bool() || !found->as_bool()) return fail("option not found: " + value);
  return {};
}

Result<void> runPress(tab& t, const keyInfo& key, Deadline deadline) {
  if (auto r = call(t, "Input.dispatchKeyEvent", keyEvent(key.printable() ? "keyDown" : "rawKeyDown", key), deadline);
      !r)
    return std::unexpected(r.error());
  if (auto r = call(t, "Input.dispatchKeyEvent", keyEvent("keyUp", key), deadline); !r)
    return std::unexpected(r.error());
  settle(t, deadline);
  return {};
}

// The tree fetched, and searched for a name or value holding text in any
// letter case.
Result<void> runSnapshot(tab& t, Deadline deadline) {
  auto nodes = axNodes(t, deadline);
  if (!nodes) return std::unexpected(nodes.error());
  settle(t, deadline);
  return {};
}

Result<void> runWait(tab& t, const std::string& text, Deadline deadline) {
  auto nodes = axNodes(t, deadline);
  if (!nodes) return std::unexpected(nodes.error());
  settle(t, deadline);
  std::string wanted = lowerText(text);
  for (const auto& n : *nodes) {
    if (ignored(n)) continue;
    for (const char* key : {"name", "value"})
      if (lowerText(axString(n, key)).find(wanted) != std::string::npos) return {};
  }
  return fail("no text " + text);
}

// Page.captureScreenshot as vorn asks for it, the image decoded and written.
Result<void> capture(tab& t, const std::string& format, const std::string& path, Deadline deadline) {
  auto r = call(t, "Page.captureScreenshot", {{"format", format}, {"quality", 80}}, deadline);
  if (!r) return std::unexpected(r.error());
  auto* data = r->if_contains("data");
  if (!data || !data->is_string()) return fail("no image");
  auto bytes = decodeBase64(data->as_string());
  if (!bytes) return fail("the image is not base64");
  return writeFile(path, *bytes);
}

Result<void> captureShot(tab& t, const std::vector<std::string>& w, Deadline deadline) {
  if (w[1] != "--full") return capture(t, "jpeg", w[1], deadline);
  auto metrics = call(t, "Page.getLayoutMetrics", {}, deadline);
  if (!metrics) return std::unexpected(metrics.error());
  auto* size = metrics->if_contains("cssContentSize");
  if (!size || !size->is_object()) return fail("no content size");
  auto number = [&](std::string_view key) {
    auto* v = member(*size, key);
    return v && v->is_number() ? static_cast<int64_t>(v->to_number<double>()) : int64_t(0);
  };
  auto set = call(t, "Emulation.setDeviceMetricsOverride",
                  {{"width", number("width")}, {"height", number("height")}, {"deviceScaleFactor", 0},
                   {"mobile", false}},
                  deadline);
  if (!set) return std::unexpected(set.error());
  auto shot = capture(t, "jpeg", w[2], deadline);
  auto cleared = call(t, "Emulation.clearDeviceMetricsOverride", {}, deadline);
  if (!shot) return shot;
  if (!cleared) return std::unexpected(cleared.error());
  return {};
}

// The tab brought to the front, that call's answer read after the capture,
// as vorn does.
Result<void> runScreenshot(tab& t, const std::vector<std::string>& w, Deadline deadline) {
  settle(t, deadline);
  auto front = t.conn->send("Page.bringToFront", {}, t.session);
  if (!front) return std::unexpected(front.error());
  auto shot = captureShot(t, w, deadline);
  if (auto r = t.conn->reply(*front, deadline); !r) return wrap("Page.bringToFront", r.error());
  return shot;
}

// The listing, and the tab in use among it: the remembered one, else the
// last page.
Result<void> runPages(int64_t port, Deadline deadline) {
  auto body = devtools::httpGet(host, port, "/json/list", deadline);
  auto last = lastPage(body);
  if (!last) return std::unexpected(last.error());
  auto remembered = readOwnFile(fmt::format("{}/vorn-{}.tab", tempDir(), port), 4096);
  (void)remembered;
  return {};
}

// The size of the tab's accessibility tree as JSON text.
Result<size_t> axBytes(int64_t port) {
  auto deadline = devtools::after(runTimeout);
  auto t = attach(port, deadline);
  if (!t) return std::unexpected(t.error());
  auto r = call(*t, "Accessibility.getFullAXTree", {}, deadline);
  if (!r) return std::unexpected(r.error());
  settle(*t, deadline);
  return json::serialize(*r).size();
}

// Whether the command words have one of the shapes above.
Result<void> checkWords(const std::vector<std::string>& w) {
  const std::string& c = w[0];
  bool ok = (c == "url" && w.size() == 1) || (c == "click" && w.size() == 3 && w[1] == "--css") ||
            ((c == "click" || c == "hover") && w.size() >= 2 && !w[1].starts_with("--")) ||
            ((c == "fill" || c == "select") && w.size() >= 3 && !w[1].starts_with("--")) ||
            (c == "press" && w.size() == 2) || ((c == "snapshot" || c == "pages") && w.size() == 1) ||
            (c == "wait" && w.size() >= 2 && !w[1].starts_with("--")) ||
            (c == "screenshot" && (w.size() == 2 || (w.size() == 3 && w[1] == "--full")));
  if (!ok) return fail("unsupported command: " + joined(w, 0));
  if (c == "press")
    if (auto k = resolveKey(w[1]); !k) return std::unexpected(k.error());
  return {};
}

// One run of the command over a fresh connection.
Result<void> runOnce(int64_t port, const std::vector<std::string>& w) {
  auto deadline = devtools::after(runTimeout);
  if (w[0] == "pages") return runPages(port, deadline);
  auto t = attach(port, deadline);
  if (!t) return std::unexpected(t.error());
  const std::string& c = w[0];
  if (c == "url") return runURL(*t, deadline);
  if (c == "click") return runClick(*t, w, deadline);
  if (c == "hover") return runHover(*t, joined(w, 1), deadline);
  if (c == "fill") return runFill(*t, w[1], joined(w, 2), deadline);
  if (c == "select") return runSelect(*t, w[1], joined(w, 2), deadline);
  if (c == "snapshot") return runSnapshot(*t, deadline);
  if (c == "wait") return runWait(*t, joined(w, 1), deadline);
  if (c == "screenshot") return runScreenshot(*t, w, deadline);
  auto chord = resolveKey(w[1]);
  if (!chord) return std::unexpected(chord.error());
  return runPress(*t, chord->key, deadline);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Result<benchOptions> parseArgs(int argc, char** argv) {
  benchOptions o;
  int i = 1;
  for (; i < argc; i++) {
    std::string_view a = argv[i];
    if (!a.starts_with("--")) break;
    if (a == "--ax-bytes") {
      o.axBytes = true;
      continue;
    }
    int64_t* field = a == "--port" ? &o.port : a == "--runs" ? &o.runs : a == "--warmup" ? &o.warmup : nullptr;
    if (!field || i + 1 >= argc)
      return fail(
          "usage: bench_baseline [--port P] [--runs N] [--warmup N] [command words] | [--port P] --ax-bytes | "
          "--noop");
    auto v = parseInt(argv[++i]);
    if (!v || *v < 0) return fail(std::string("invalid value for ") + std::string(a) + ": " + argv[i]);
    *field = *v;
  }
  if (o.runs < 1) return fail("--runs must be at least 1");
  o.words.assign(argv + i, argv + argc);
  if (o.words.empty()) o.words.push_back("url");
  if (auto r = checkWords(o.words); !r) return std::unexpected(r.error());
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--noop") return 0;
  auto opts = parseArgs(argc, argv);
  if (!opts) {
    std::fprintf(stderr, "bench_baseline: %s\n", opts.error().text.c_str());
    return 1;
  }
  if (opts->axBytes) {
    auto n = axBytes(opts->port);
    if (!n) {
      std::fprintf(stderr, "bench_baseline: %s\n", n.error().text.c_str());
      return 1;
    }
    std::printf("%zu\n", *n);
    return 0;
  }
  std::vector<double> times;
  for (int64_t i = 0; i < opts->warmup + opts->runs; i++) {
    auto start = Clock::now();
    auto r = runOnce(opts->port, opts->words);
    auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!r) {
      std::fprintf(stderr, "bench_baseline: %s\n", r.error().text.c_str());
      return 1;
    }
    if (i >= opts->warmup) times.push_back(elapsed);
  }
  std::printf("%.2f\n", median(times));
  return 0;
}
