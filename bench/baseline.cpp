// The floor for vorn's commands: a minimal client that makes only the
// DevTools calls a command needs in principle, over a fresh connection per
// run. It opens the browser's WebSocket, attaches to the tab (one flattened
// session), makes one evaluation or one query (and the input events that a
// press needs), detaches and closes. Nothing more: no capture script, no
// world of its own, no frame listing, no reach check, none of vorn's page
// scripts.
//
// The floor never follows the product. When vorn makes a call more, the
// floor does not: the call shows as vorn's own cost beyond the floor, where
// it belongs. A floor that made the same calls as vorn would grow with every
// extra that came in and hide it; this one changes only when what a command
// needs in principle changes. For the same reason it uses nothing of vorn
// but the WebSocket and JSON transport (src/devtools/client.h): no lookup,
// no page script, no key table of vorn's.
//
//   bench_baseline [--port P] [--target ID] [--runs N] [--warmup N] [--show] [command words]
//       runs the command runs + warmup times and prints the median time of
//       one run in milliseconds ("3.14"); --show prints each run's result
//       first (a URL, a value, the snapshot's text). The command words are
//       vorn's own, in one of these shapes (url when there are none):
//         url                     js <expression>
//         click <text>            click --css <selector>
//         fill <label> <value>    select <label> <value>
//         press <key>             hover <text>
//         snapshot                wait <text>
//         screenshot <path>       screenshot --full <path>
//         pages
//       The tab is the one named by --target, else the last page that the
//       browser lists.
//   bench_baseline [--port P] --tab
//       prints the id of the tab that the floor acts on without --target
//   bench_baseline [--port P] [--target ID] --ax-bytes
//       prints the size in bytes of the tab's accessibility tree as JSON
//   bench_baseline --noop
//       exits at once: bench/run times it as the cost of a bare process start
//
// With --runs 1 --warmup 0, bench/run times the whole process: what a minimal
// client pays when, like vorn, it starts cold every time.
//
// Errors go to standard error with exit status 1.

#include <openssl/evp.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "devtools/client.h"

namespace json = boost::json;

namespace {

constexpr const char* host = "127.0.0.1";
// One run's limit. A page of thousands of controls on a busy machine takes
// seconds for its accessibility tree alone.
constexpr auto runTimeout = std::chrono::seconds(60);

// The page scripts, each a function expression called with JSON arguments.
// They look for what a person means the simple way (case and runs of spaces
// ignored, an equal text before a containing one), and do no more checking
// than a click at a point does.

// The point at the centre of the element found by find(document), scrolled
// into view first when it is outside the window; null when none is shown.
constexpr std::string_view centreJs = R"JS(
function centre(el) {
  if (!el) return null;
  let r = el.getBoundingClientRect();
  if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) {
    el.scrollIntoView({block: 'center', inline: 'center'});
    r = el.getBoundingClientRect();
  }
  return {x: r.left + r.width / 2, y: r.top + r.height / 2};
}
function norm(s) { return s.replace(/\s+/g, ' ').trim().toLowerCase(); }
function shown(el) { return el.getClientRects().length > 0; }
)JS";

// By visible text: what can be pressed first, then any text of the page.
constexpr std::string_view byTextJs = R"JS(
function (text) {
  const want = norm(text);
  const pressable = 'button, a[href], input[type=button], input[type=submit], input[type=reset], ' +
    '[role=button], [role=link], [role=menuitem], [role=tab], summary, label';
  let near = null;
  for (const el of document.querySelectorAll(pressable)) {
    const t = norm(el.textContent || el.value || el.getAttribute('aria-label') || '');
    if (t === want && shown(el)) return centre(el);
    if (!near && t.includes(want) && shown(el)) near = el;
  }
  if (!near) {
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const el = n.parentElement;
      if (el && norm(n.data).includes(want) && shown(el)) { near = el; break; }
    }
  }
  return centre(near);
}
)JS";

constexpr std::string_view byCssJs = R"JS(
function (selector) {
  const el = document.querySelector(selector);
  return el && shown(el) ? centre(el) : null;
}
)JS";

// The field named label (its label, else its aria-label or placeholder)
// focused and emptied, for the text to be inserted; false when none.
constexpr std::string_view fieldJs = R"JS(
function (label) {
  const want = norm(label);
  const typed = (el) => el.isContentEditable || el.tagName === 'TEXTAREA' ||
    (el.tagName === 'INPUT' && !/^(hidden|button|submit|reset|checkbox|radio|file|image)$/i.test(el.type));
  let near = null;
  for (const l of document.querySelectorAll('label')) {
    const t = norm(l.textContent);
    if (t !== want && (near || !t.includes(want))) continue;
    const el = l.control;
    if (!el || !typed(el)) continue;
    near = el;
    if (t === want) break;
  }
  if (!near)
    for (const el of document.querySelectorAll('input, textarea, [contenteditable]')) {
      const t = norm(el.getAttribute('aria-label') || el.getAttribute('placeholder') || '');
      if (t && t.includes(want) && typed(el)) { near = el; break; }
    }
  if (!near) return false;
  near.focus();
  if (near.isContentEditable) near.textContent = ''; else near.value = '';
  return true;
}
)JS";

// The list named label given the option whose text (or value) is value, as
// a person's choice would: input and change fired. False when either is
// missing.
constexpr std::string_view chooseJs = R"JS(
function (label, value) {
  const want = norm(label);
  let list = null;
  for (const l of document.querySelectorAll('label')) {
    const t = norm(l.textContent);
    if (t !== want && (list || !t.includes(want))) continue;
    const el = l.control;
    if (!el || el.tagName !== 'SELECT') continue;
    list = el;
    if (t === want) break;
  }
  if (!list)
    list = [...document.querySelectorAll('select[aria-label]')]
      .find((el) => norm(el.getAttribute('aria-label')).includes(want)) || null;
  if (!list) return false;
  const wanted = norm(value);
  const options = [...list.options];
  const option = options.find((o) => norm(o.textContent) === wanted || o.value === value) ||
    options.find((o) => norm(o.textContent).includes(wanted));
  if (!option) return false;
  list.value = option.value;
  list.dispatchEvent(new Event('input', {bubbles: true}));
  list.dispatchEvent(new Event('change', {bubbles: true}));
  return true;
}
)JS";

constexpr std::string_view hasTextJs = "function (text) { return document.body.innerText.includes(text); }";

struct benchOptions {
  int64_t port = 9222;
  std::string target;  // the tab; empty for the last page listed
  int64_t runs = 30;
  int64_t warmup = 3;
  std::vector<std::string> words;  // the command, as vorn takes it
  bool axBytes = false;
  bool tab = false;
  bool show = false;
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

// The page targets of a /json/list answer, in its order.
Result<json::array> pageTargets(const Result<std::string>& body) {
  if (!body) return wrap("GET /json/list", body.error());
  boost::system::error_code ec;
  json::value v = json::parse(*body, ec);
  if (ec || !v.is_array()) return fail("/json/list is not a list");
  json::array pages;
  for (auto& t : v.as_array())
    if (stringMember(t, "type") == "page") pages.push_back(std::move(t));
  return pages;
}

// The tab acted on: the one named, which must be listed, else the last page.
Result<json::value> tabOf(const Result<std::string>& body, const std::string& target) {
  auto pages = pageTargets(body);
  if (!pages) return std::unexpected(pages.error());
  if (target.empty()) {
    if (pages->empty()) return fail("no page in /json/list");
    return pages->back();
  }
  for (auto& t : *pages)
    if (stringMember(t, "id") == target) return t;
  return fail("no page " + target + " in /json/list");
}

// An attachment to the tab over a connection of its own.
struct tab {
  std::unique_ptr<devtools::Connection> conn;
  std::string session;

  tab() = default;
  tab(tab&&) = default;
  tab& operator=(tab&&) = default;

  // Detaching is sent, not waited for: closing the socket ends the session
  // anyway, and nothing of the command depends on its answer.
  ~tab() {
    if (conn && !session.empty()) (void)conn->send("Target.detachFromTarget", {{"sessionId", session}});
  }

  Result<json::object> call(std::string_view method, json::object params, Deadline deadline) {
    auto r = conn->call(method, std::move(params), session, deadline);
    if (!r) return wrap(method, r.error());
    return r;
  }
};

// The browser's address (and, with no tab named, its list, at the same
// time), the WebSocket, the attachment.
Result<tab> attach(int64_t port, const std::string& target, Deadline deadline) {
  std::string id = target;
  Result<std::string> address;
  if (id.empty()) {
    auto answers = devtools::httpGetMany(host, port, {"/json/version", "/json/list"}, deadline);
    auto last = tabOf(answers[1], id);
    if (!last) return std::unexpected(last.error());
    id = stringMember(*last, "id");
    address = webSocketAddress(answers[0]);
  } else {
    address = webSocketAddress(devtools::httpGet(host, port, "/json/version", deadline));
  }
  if (!address) return std::unexpected(address.error());
  auto conn = devtools::Connection::open(*address, deadline);
  if (!conn) return wrap("connect", conn.error());
  tab t;
  t.conn = std::move(*conn);
  auto attached = t.conn->call("Target.attachToTarget", {{"targetId", id}, {"flatten", true}}, {}, deadline);
  if (!attached) return wrap("Target.attachToTarget", attached.error());
  auto* sid = attached->if_contains("sessionId");
  if (!sid || !sid->is_string()) return fail("no session id");
  t.session = sid->as_string();
  return t;
}

// One Runtime.evaluate of function called with args (given as JSON), with
// the shared helpers beside it when helpers is set; the value it returns.
Result<json::value> evaluate(tab& t, std::string_view function, const std::vector<std::string>& args,
                             Deadline deadline, bool helpers = false) {
  std::string expression = "(() => {";
  if (helpers) expression += centreJs;
  expression += "return (";
  expression += function;
  expression += ")(";
  for (size_t i = 0; i < args.size(); i++) {
    if (i > 0) expression += ", ";
    expression += json::serialize(json::value(args[i]));
  }
  expression += "); })()";
  auto r = t.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                  deadline);
  if (!r) return std::unexpected(r.error());
  if (r->contains("exceptionDetails")) return fail("the page script threw");
  auto* v = r->contains("result") ? member(r->at("result"), "value") : nullptr;
  return v ? *v : json::value(nullptr);
}

// The centre that a finding script returned, or why there is none.
struct point {
  double x = 0, y = 0;
};

Result<point> pointOf(const Result<json::value>& found, const std::string& what) {
  if (!found) return std::unexpected(found.error());
  auto* x = member(*found, "x");
  auto* y = member(*found, "y");
  if (!x || !y || !x->is_number() || !y->is_number()) return fail("no element shown for " + what);
  return point{x->to_number<double>(), y->to_number<double>()};
}

Result<point> find(tab& t, const std::vector<std::string>& w, Deadline deadline) {
  if (w.size() == 3 && w[1] == "--css") return pointOf(evaluate(t, byCssJs, {w[2]}, deadline, true), w[2]);
  std::string text = joined(w, 1);
  return pointOf(evaluate(t, byTextJs, {text}, deadline, true), text);
}

json::object mouse(std::string_view type, point p) {
  json::object o{{"type", type}, {"x", p.x}, {"y", p.y}};
  if (type != "mouseMoved") {
    o["button"] = "left";
    o["clickCount"] = 1;
  }
  return o;
}

// Events that follow one another without depending on each other's
// answers: all sent, then all answers read (the browser handles one
// session's commands in order).
Result<void> dispatch(tab& t, std::string_view method, std::vector<json::object> events, Deadline deadline) {
  std::vector<int64_t> ids;
  for (auto& e : events) {
    auto id = t.conn->send(method, std::move(e), t.session);
    if (!id) return wrap(method, id.error());
    ids.push_back(*id);
  }
  for (int64_t id : ids)
    if (auto r = t.conn->reply(id, deadline); !r) return wrap(method, r.error());
  return {};
}

// The expression as it is, its value as JSON.
Result<std::string> runJs(tab& t, const std::string& expression, Deadline deadline) {
  auto r = t.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                  deadline);
  if (!r) return std::unexpected(r.error());
  if (r->contains("exceptionDetails")) return fail("the expression threw");
  auto* v = r->contains("result") ? member(r->at("result"), "value") : nullptr;
  return v ? json::serialize(*v) : std::string("undefined");
}

Result<std::string> runClick(tab& t, const std::vector<std::string>& w, Deadline deadline) {
  auto at = find(t, w, deadline);
  if (!at) return std::unexpected(at.error());
  if (auto r = dispatch(t, "Input.dispatchMouseEvent", {mouse("mousePressed", *at), mouse("mouseReleased", *at)},
                        deadline);
      !r)
    return std::unexpected(r.error());
  return std::string("clicked");
}

Result<std::string> runHover(tab& t, const std::vector<std::string>& w, Deadline deadline) {
  auto at = find(t, w, deadline);
  if (!at) return std::unexpected(at.error());
  if (auto r = dispatch(t, "Input.dispatchMouseEvent", {mouse("mouseMoved", *at)}, deadline); !r)
    return std::unexpected(r.error());
  return std::string("hovered");
}

Result<std::string> runFill(tab& t, const std::string& label, const std::string& value, Deadline deadline) {
  auto found = evaluate(t, fieldJs, {label}, deadline, true);
  if (!found) return std::unexpected(found.error());
  if (!found->is_bool() || !found->as_bool()) return fail("no field labelled " + label);
  if (auto r = t.call("Input.insertText", {{"text", value}}, deadline); !r) return std::unexpected(r.error());
  return std::string("filled");
}

Result<std::string> runSelect(tab& t, const std::string& label, const std::string& value, Deadline deadline) {
  auto chosen = evaluate(t, chooseJs, {label, value}, deadline, true);
  if (!chosen) return std::unexpected(chosen.error());
  if (!chosen->is_bool() || !chosen->as_bool()) return fail("no list " + label + " with " + value);
  return std::string("selected");
}

// The keys a benchmark presses: the named keys that have no text of their
// own, and single printable characters.
struct namedKey {
  std::string_view name;
  std::string_view code;
  int keyCode;
  std::string_view text;
};
constexpr namedKey namedKeys[] = {
    {"Enter", "Enter", 13, "\r"},     {"Tab", "Tab", 9, ""},           {"Escape", "Escape", 27, ""},
    {"Backspace", "Backspace", 8, ""}, {"Delete", "Delete", 46, ""},     {"ArrowUp", "ArrowUp", 38, ""},
    {"ArrowDown", "ArrowDown", 40, ""}, {"ArrowLeft", "ArrowLeft", 37, ""}, {"ArrowRight", "ArrowRight", 39, ""},
    {"Home", "Home", 36, ""},          {"End", "End", 35, ""},          {"PageUp", "PageUp", 33, ""},
    {"PageDown", "PageDown", 34, ""},  {"Space", "Space", 32, " "},
};

Result<std::vector<json::object>> keyEvents(const std::string& key) {
  json::object down, up;
  auto named = std::find_if(std::begin(namedKeys), std::end(namedKeys), [&](const namedKey& k) { return k.name == key; });
  if (named != std::end(namedKeys)) {
    std::string_view name = named->name == "Space" ? std::string_view(" ") : named->name;
    down = {{"type", named->text.empty() ? "rawKeyDown" : "keyDown"}, {"key", name}, {"code", named->code},
            {"windowsVirtualKeyCode", named->keyCode}};
    if (!named->text.empty()) down["text"] = named->text;
    up = {{"type", "keyUp"}, {"key", name}, {"code", named->code}, {"windowsVirtualKeyCode", named->keyCode}};
  } else if (key.size() == 1 && key[0] > ' ' && key[0] < 0x7f) {
    down = {{"type", "keyDown"}, {"key", key}, {"text", key}};
    up = {{"type", "keyUp"}, {"key", key}};
  } else {
    return fail("unknown key: " + key);
  }
  return std::vector<json::object>{std::move(down), std::move(up)};
}

Result<std::string> runPress(tab& t, const std::string& key, Deadline deadline) {
  auto events = keyEvents(key);
  if (!events) return std::unexpected(events.error());
  if (auto r = dispatch(t, "Input.dispatchKeyEvent", std::move(*events), deadline); !r)
    return std::unexpected(r.error());
  return std::string("pressed");
}

Result<json::array> axNodes(tab& t, Deadline deadline) {
  auto r = t.call("Accessibility.getFullAXTree", {}, deadline);
  if (!r) return std::unexpected(r.error());
  auto* nodes = r->if_contains("nodes");
  if (!nodes || !nodes->is_array()) return fail("no nodes in the accessibility tree");
  return std::move(nodes->as_array());
}

// The tree as indented lines, "role "name"", the ignored nodes left out
// (their children shown in their place).
Result<std::string> runSnapshot(tab& t, Deadline deadline) {
  auto nodes = axNodes(t, deadline);
  if (!nodes) return std::unexpected(nodes.error());
  if (nodes->empty()) return std::string();
  std::unordered_map<std::string_view, const json::value*> byId;
  byId.reserve(nodes->size());
  for (const auto& n : *nodes)
    if (auto* id = member(n, "nodeId"); id && id->is_string()) byId.emplace(id->as_string(), &n);
  std::string out;
  std::vector<std::pair<const json::value*, size_t>> todo{{&nodes->front(), 0}};
  while (!todo.empty()) {
    auto [n, depth] = todo.back();
    todo.pop_back();
    auto* ignored = member(*n, "ignored");
    size_t below = depth;
    if (!(ignored && ignored->is_bool() && ignored->as_bool())) {
      std::string role = axString(*n, "role"), name = axString(*n, "name");
      if (role != "none" && role != "generic" && role != "InlineTextBox") {
        out.append(2 * depth, ' ');
        out += role;
        if (!name.empty()) out += " " + json::serialize(json::value(name));
        out += '\n';
        below = depth + 1;
      }
    }
    auto* children = member(*n, "childIds");
    if (!children || !children->is_array()) continue;
    const auto& ids = children->as_array();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      if (!it->is_string()) continue;
      auto child = byId.find(it->as_string());
      if (child != byId.end()) todo.emplace_back(child->second, below);
    }
  }
  return out;
}

Result<std::string> runWait(tab& t, const std::string& text, Deadline deadline) {
  auto found = evaluate(t, hasTextJs, {text}, deadline);
  if (!found) return std::unexpected(found.error());
  if (!found->is_bool() || !found->as_bool()) return fail("no text " + text);
  return std::string("found");
}

// The image the browser sent, decoded and written to path.
Result<std::string> writeImage(const json::object& shot, const std::string& path) {
  auto* data = shot.if_contains("data");
  if (!data || !data->is_string()) return fail("no image");
  std::string_view b64 = data->as_string();
  std::string bytes(b64.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) return fail("the image is not base64");
  // The decoder counts the padding's zero bytes too.
  size_t padding = b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0;
  bytes.resize(static_cast<size_t>(n) - padding);
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return fail("cannot write " + path);
  return path;
}

// The window as it is; the whole page by its layout's size, captured
// beyond the window without changing the page's metrics.
Result<std::string> runScreenshot(tab& t, const std::vector<std::string>& w, Deadline deadline) {
  json::object params{{"format", "jpeg"}, {"quality", 80}};
  bool full = w[1] == "--full";
  if (full) {
    auto metrics = t.call("Page.getLayoutMetrics", {}, deadline);
    if (!metrics) return std::unexpected(metrics.error());
    auto* size = metrics->if_contains("cssContentSize");
    auto number = [&](std::string_view key) {
      auto* v = size ? member(*size, key) : nullptr;
      return v && v->is_number() ? v->to_number<double>() : 0.0;
    };
    params["captureBeyondViewport"] = true;
    params["clip"] = {{"x", 0}, {"y", 0}, {"width", number("width")}, {"height", number("height")}, {"scale", 1}};
  }
  auto shot = t.call("Page.captureScreenshot", std::move(params), deadline);
  if (!shot) return std::unexpected(shot.error());
  return writeImage(*shot, full ? w[2] : w[1]);
}

// The tabs: the browser's own list, one line each.
Result<std::string> runPages(int64_t port, Deadline deadline) {
  auto pages = pageTargets(devtools::httpGet(host, port, "/json/list", deadline));
  if (!pages) return std::unexpected(pages.error());
  std::string out;
  for (const auto& p : *pages) out += stringMember(p, "id") + " " + stringMember(p, "url") + "\n";
  return out;
}

Result<std::string> runURL(int64_t port, const std::string& target, Deadline deadline) {
  auto t = tabOf(devtools::httpGet(host, port, "/json/list", deadline), target);
  if (!t) return std::unexpected(t.error());
  return stringMember(*t, "url");
}

// The size of the tab's accessibility tree as JSON text.
Result<size_t> axBytes(const benchOptions& o) {
  auto deadline = devtools::after(runTimeout);
  auto t = attach(o.port, o.target, deadline);
  if (!t) return std::unexpected(t.error());
  auto r = t->call("Accessibility.getFullAXTree", {}, deadline);
  if (!r) return std::unexpected(r.error());
  return json::serialize(*r).size();
}

// Whether the command words have one of the shapes above.
Result<void> checkWords(const std::vector<std::string>& w) {
  const std::string& c = w[0];
  bool ok = (c == "url" && w.size() == 1) || (c == "js" && w.size() >= 2) ||
            (c == "click" && w.size() == 3 && w[1] == "--css") ||
            ((c == "click" || c == "hover") && w.size() >= 2 && !w[1].starts_with("--")) ||
            ((c == "fill" || c == "select") && w.size() >= 3 && !w[1].starts_with("--")) ||
            (c == "press" && w.size() == 2) || ((c == "snapshot" || c == "pages") && w.size() == 1) ||
            (c == "wait" && w.size() >= 2 && !w[1].starts_with("--")) ||
            (c == "screenshot" && (w.size() == 2 || (w.size() == 3 && w[1] == "--full")));
  if (!ok) return fail("unsupported command: " + joined(w, 0));
  if (c == "press")
    if (auto k = keyEvents(w[1]); !k) return std::unexpected(k.error());
  return {};
}

// One run of the command over a fresh connection: its result as text.
Result<std::string> runOnce(const benchOptions& o) {
  auto deadline = devtools::after(runTimeout);
  const auto& w = o.words;
  const std::string& c = w[0];
  if (c == "url") return runURL(o.port, o.target, deadline);
  if (c == "pages") return runPages(o.port, deadline);
  auto t = attach(o.port, o.target, deadline);
  if (!t) return std::unexpected(t.error());
  if (c == "js") return runJs(*t, joined(w, 1), deadline);
  if (c == "click") return runClick(*t, w, deadline);
  if (c == "hover") return runHover(*t, w, deadline);
  if (c == "fill") return runFill(*t, w[1], joined(w, 2), deadline);
  if (c == "select") return runSelect(*t, w[1], joined(w, 2), deadline);
  if (c == "snapshot") return runSnapshot(*t, deadline);
  if (c == "wait") return runWait(*t, joined(w, 1), deadline);
  if (c == "screenshot") return runScreenshot(*t, w, deadline);
  return runPress(*t, w[1], deadline);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::optional<int64_t> count(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

Result<benchOptions> parseArgs(int argc, char** argv) {
  constexpr std::string_view usage =
      "usage: bench_baseline [--port P] [--target ID] [--runs N] [--warmup N] [--show] [command words] | "
      "[--port P] --tab | [--port P] [--target ID] --ax-bytes | --noop";
  benchOptions o;
  int i = 1;
  for (; i < argc; i++) {
    std::string_view a = argv[i];
    if (!a.starts_with("--") || a == "--css" || a == "--full") break;
    if (a == "--ax-bytes" || a == "--tab" || a == "--show") {
      (a == "--tab" ? o.tab : a == "--show" ? o.show : o.axBytes) = true;
      continue;
    }
    if (i + 1 >= argc) return fail(std::string(usage));
    if (a == "--target") {
      o.target = argv[++i];
      continue;
    }
    int64_t* field = a == "--port" ? &o.port : a == "--runs" ? &o.runs : a == "--warmup" ? &o.warmup : nullptr;
    if (!field) return fail(std::string(usage));
    auto v = count(argv[++i]);
    if (!v) return fail(std::string("invalid value for ") + std::string(a) + ": " + argv[i]);
    *field = *v;
  }
  if (o.runs < 1) return fail("--runs must be at least 1");
  o.words.assign(argv + i, argv + argc);
  if (o.words.empty()) o.words.push_back("url");
  if (auto r = checkWords(o.words); !r) return std::unexpected(r.error());
  return o;
}

int failed(const Error& e) {
  std::fprintf(stderr, "bench_baseline: %s\n", e.text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--noop") return 0;
  auto opts = parseArgs(argc, argv);
  if (!opts) return failed(opts.error());
  if (opts->tab) {
    auto t = tabOf(devtools::httpGet(host, opts->port, "/json/list", devtools::after(runTimeout)), {});
    if (!t) return failed(t.error());
    std::printf("%s\n", stringMember(*t, "id").c_str());
    return 0;
  }
  if (opts->axBytes) {
    auto n = axBytes(*opts);
    if (!n) return failed(n.error());
    std::printf("%zu\n", *n);
    return 0;
  }
  std::vector<double> times;
  for (int64_t i = 0; i < opts->warmup + opts->runs; i++) {
    auto start = Clock::now();
    auto r = runOnce(*opts);
    auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!r) return failed(r.error());
    if (opts->show) std::fwrite(r->data(), 1, r->size(), stdout), std::fputc('\n', stdout);
    if (i >= opts->warmup) times.push_back(elapsed);
  }
  std::printf("%.2f\n", median(times));
  return 0;
}
