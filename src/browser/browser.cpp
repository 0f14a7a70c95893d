#include "browser/browser.h"
#include "base/limits.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

#include "base/files.h"
#include "base/json_text.h"
#include "base/processes.h"
#include "base/text.h"
#include "browser/capture.h"
#include "browser/frames.h"
#include <fmt/format.h>

namespace json = boost::json;

namespace {

// The second line of the failure when a tab's page does not answer: why,
// then what still works.
constexpr std::string_view notAnsweringStart = "\nthe page does not answer: ";
constexpr std::string_view stillWorks = "; vorn navigate <url>, vorn closepage and vorn close still work";
constexpr std::string_view busy =
    "its main thread is busy (a script of its own that runs on, or work a command left it, such as the "
    "accessibility tree of a large page)";
constexpr std::string_view dialog =
    "it shows a native dialog (alert, confirm or prompt) that opened while no vorn command was attached";

// The processor time of each of the browser's page processes, in seconds.
Result<std::map<int64_t, double>> rendererTimes(BrowserHandle& browser, Deadline deadline) {
  auto info = browser.conn->call("SystemInfo.getProcessInfo", {}, {}, deadline);
  if (!info) return std::unexpected(info.error());
  std::map<int64_t, double> times;
  auto* list = info->if_contains("processInfo");
  if (!list || !list->is_array()) return fail("no process list");
  for (const auto& p : list->as_array()) {
    auto* o = p.if_object();
    if (!o || stringField(*o, "type") != "renderer") continue;
    auto* id = o->if_contains("id");
    auto* cpu = o->if_contains("cpuTime");
    if (id && id->is_int64() && cpu && cpu->is_number()) times[id->as_int64()] = cpu->to_number<double>();
  }
  return times;
}

// Whether a page process of a browser on this machine, run by this user, is
// running or ready to run; nothing for any other process (a browser
// elsewhere numbers its processes on its own).
std::optional<bool> readyToRun(int64_t pid) {
  auto state = processState(static_cast<pid_t>(pid));
  if (!state) return std::nullopt;
  return *state == 'R';
}

bool rendererHere(int64_t pid) { return startedWith(static_cast<pid_t>(pid), "--type=renderer"); }

// Whether one of the page processes on this machine computes: one that
// computes is ready to run at nearly every look, however small a share of
// a crowded processor it is given (a browser lowers the priority of pages
// in the background, so its processor time tells nothing); one that waits
// for a dialog never is. Another page's passing work is over within the
// looks.
bool computesHere(const std::vector<int64_t>& pids) {
  constexpr auto looks = static_cast<int>(2 * rendererSample / rendererLook);
  std::map<int64_t, int> ready;
  for (int look = 0; look < looks; ++look) {
    if (look > 0) pauseFor(rendererLook);
    for (int64_t pid : pids)
      if (readyToRun(pid).value_or(false)) ++ready[pid];
  }
  return std::ranges::any_of(ready, [&](const auto& entry) { return entry.second * 4 >= looks * 3; });
}

// A page whose main thread stops answering either computes or waits. The
// browser does not tell a new attachment about a dialog that is already
// open, nor which process holds the tab; but a page process that keeps a
// processor busy is the one computing, and none doing so means the page
// waits, which between commands is a native dialog. A process busy for one
// moment may be another page's passing work (a closing tab, a collection of
// its garbage); the one computing stays busy, so a busy process is watched
// for a second moment before the page is said to compute.
std::string busyOrDialog(BrowserHandle& browser) {
  constexpr auto sample = rendererSample;
  // A waiting process uses next to nothing; a computing one gets a good
  // share of a processor even on a crowded machine.
  constexpr double busyShare = 0.1;
  auto busyIn = [&](auto& before) -> std::optional<std::set<int64_t>> {
    auto start = Clock::now();
    pauseFor(sample);
    auto then = rendererTimes(browser, after(rendererSampleTimeout));
    if (!then) return std::nullopt;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::set<int64_t> busyIds;
    for (const auto& [id, cpu] : *then) {
      auto was = before.find(id);
      if (was != before.end() && cpu - was->second >= busyShare * seconds) busyIds.insert(id);
    }
    before = std::move(*then);
    return busyIds;
  };
  auto times = rendererTimes(browser, after(rendererSampleTimeout));
  if (!times) return fmt::format("{}, or {}", busy, dialog);
  std::vector<int64_t> here;
  for (const auto& [id, cpu] : *times)
    if (rendererHere(id)) here.push_back(id);
  if (!here.empty()) return std::string(computesHere(here) ? busy : dialog);
  auto first = busyIn(*times);
  if (!first) return fmt::format("{}, or {}", busy, dialog);
  if (first->empty()) return std::string(dialog);
  auto second = busyIn(*times);
  if (!second) return fmt::format("{}, or {}", busy, dialog);
  for (int64_t id : *first)
    if (second->contains(id)) return std::string(busy);
  return std::string(dialog);
}

// Why the page of an attached tab does not answer. The browser itself still
// answers for the tab: a navigation whose server has not answered yet shows
// as an address of the tab that is not its current history entry's.
std::string notAnsweringCause(BrowserHandle& browser, PageHandle& page) {
  constexpr auto askBriefly = rendererSampleTimeout;
  // Both questions travel together.
  auto historyId = page.send("Page.getNavigationHistory");
  auto url = targetURL(browser, page.targetId(), after(askBriefly));
  auto history = historyId ? page.conn().reply(*historyId, after(askBriefly))
                           : Result<json::object>(std::unexpected(historyId.error()));
  if (history && url) {
    auto* index = history->if_contains("currentIndex");
    auto* entries = history->if_contains("entries");
    if (index && index->is_int64() && entries && entries->is_array() && index->as_int64() >= 0 &&
        static_cast<size_t>(index->as_int64()) < entries->as_array().size()) {
      const auto& entry = entries->as_array()[static_cast<size_t>(index->as_int64())];
      if (entry.is_object() && stringField(entry.as_object(), "url") != *url)
        return "it is still loading " + *url + " (its server has not answered yet)";
    }
  }
  return busyOrDialog(browser);
}

std::unexpected<Error> cannotConnect(int64_t port, const Error& cause) {
  return std::unexpected(Error{fmt::format("cannot connect to Chrome on port {}: {}", port, cause.text),
                               ErrorKind::closed, fmt::format("Run: vorn --port {} open", port)});
}

// The WebSocket address from a /json/version answer, pointed at host and
// the port asked for (the browser names itself as it sees itself).
Result<std::string> webSocketAddress(std::string_view versionBody, std::string_view host, int64_t port) {
  boost::system::error_code ec;
  json::value v = json::parse(versionBody, ec);
  if (ec) return fail("invalid /json/version answer: " + ec.message());
  auto* o = v.if_object();
  auto* url = o ? o->if_contains("webSocketDebuggerUrl") : nullptr;
  if (!url || !url->is_string() || url->as_string().empty())
    return fail("no webSocketDebuggerUrl in the /json/version answer");
  std::string_view s = url->as_string();
  auto scheme = s.find("://");
  if (scheme == std::string_view::npos) return fail("invalid webSocketDebuggerUrl " + std::string(s));
  auto pathStart = s.find('/', scheme + 3);
  std::string_view path = pathStart == std::string_view::npos ? "" : s.substr(pathStart);
  return fmt::format("{}://{}:{}{}", s.substr(0, scheme), host, port, path);
}

Result<std::string> webSocketAddress(std::string_view versionBody, int64_t port) {
  return webSocketAddress(versionBody, loopbackHost, port);
}

// The browser's WebSocket for the address that --cdp gives: a ws:// address
// as it is; for http://host:port, the one its /json/version names there,
// reached with the same credentials.
Result<httpAddress> remoteSocket(const std::string& address) {
  if (address.starts_with("ws://") || address.starts_with("wss://")) return parseWebSocketAddress(address);
  if (!address.starts_with("http://") && !address.starts_with("https://"))
    return fail("--cdp needs a ws://, wss://, http:// or https:// address");
  auto where = parseHttpAddress(address);
  if (!where) return std::unexpected(where.error());
  auto version = devtools::httpRequest("GET", *where, "/json/version", "", callDeadline());
  if (!version) return std::unexpected(version.error());
  // A refusal (wrong credentials, say) is not read as a browser's answer.
  if (version->status != 200) return fail(fmt::format("/json/version answered HTTP {}", version->status));
  auto socket = webSocketAddress(version->body, addressHost(where->host), where->port);
  if (!socket) return std::unexpected(socket.error());
  auto at = parseWebSocketAddress(*socket);
  if (!at) return at;
  // The browser names its plain WebSocket; behind TLS it is reached as wss.
  at->tls = where->tls;
  at->credentials = where->credentials;
  return at;
}

// A question before a page unloads (a guard against losing changes that are
// not saved) holds its tab until the connection that saw it answers. The
// capture script takes the page's ways of asking away unless the tab's
// answer is stay; a question that reaches the browser all the same is
// answered stay at once, so that the tab stays usable, and stays queued for
// the command that tried to leave (PageHandle::askedToStay).
void answerUnloadQuestion(devtools::Connection& conn, const devtools::Event& e) {
  if (e.sessionId.empty() || !isUnloadQuestion(e)) return;
  (void)conn.send("Page.handleJavaScriptDialog", {{"accept", false}}, e.sessionId);
}

void answerUnloadQuestions(devtools::Connection& conn) {
  conn.setEventHook([&conn](const devtools::Event& e) { answerUnloadQuestion(conn, e); });
}

// FNV-1a: a name for a file, not a secret.
std::string nameHash(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("{:016x}", h);
}

// browserKey of a WebSocket address's path (and query).
std::string keyOfPath(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  constexpr std::string_view browserPath = "/devtools/browser/";
  if (!path.starts_with(browserPath)) return {};
  std::string_view id = path.substr(browserPath.size());
  if (id.empty() || id.find('/') != std::string_view::npos) return {};
  return "browser-" + nameHash(id);
}

// The key of a browser reached at a port whose WebSocket address names no id.
std::string portKey(int64_t port) { return std::to_string(port); }

// The key of a browser reached at a --cdp address that names no id (a
// grid's session, a service's own path): the address as given, which is
// all that is known of it before and after the connection.
std::string addressKey(std::string_view cdp) { return "cdp-" + nameHash(cdp); }

// Opens the WebSocket and enables target discovery, given the version answer.
Result<BrowserHandle> openBrowser(int64_t port, const Result<std::string>& versionBody) {
  if (!versionBody) return cannotConnect(port, versionBody.error());
  auto address = webSocketAddress(*versionBody, port);
  if (!address) return cannotConnect(port, address.error());
  std::string key = browserKey(*address);

  auto deadline = callDeadline();
  auto conn = devtools::Connection::open(*address, deadline);
  if (!conn) return wrap("failed to connect", conn.error());
  answerUnloadQuestions(**conn);
  // Discovery is sent here and its reply collected with the next call's, so
  // that it costs no round trip of its own.
  auto id = (*conn)->send("Target.setDiscoverTargets", {{"discover", true}});
  if (!id) return wrap("failed to connect", id.error());
  BrowserHandle b{std::move(*conn), port, *id, key.empty() ? portKey(port) : std::move(key)};
  return b;
}

// Opens the WebSocket of the browser that --cdp names, as openBrowser does.
Result<BrowserHandle> openRemote(const cliOptions& opts) {
  auto cannot = [&](const Error& e) {
    return fail(fmt::format("cannot connect to the browser at {}: {}", shownAddress(opts.cdp), e.text), e.kind);
  };
  auto address = remoteSocket(opts.cdp);
  if (!address) return cannot(address.error());
  std::string key = keyOfPath(address->path);
  auto conn = devtools::Connection::open(*address, callDeadline());
  if (!conn) return cannot(conn.error());
  answerUnloadQuestions(**conn);
  auto id = (*conn)->send("Target.setDiscoverTargets", {{"discover", true}});
  if (!id) return wrap("failed to connect", id.error());
  BrowserHandle b{std::move(*conn), 0, *id, key.empty() ? addressKey(opts.cdp) : std::move(key)};
  return b;
}

Result<void> finishDiscovery(BrowserHandle& b) {
  if (b.discoverId == 0) return {};
  auto r = b.conn->reply(b.discoverId, callDeadline());
  b.discoverId = 0;
  if (!r) return wrap("failed to connect", r.error());
  return {};
}

std::string tabInUse(const std::string& key, const std::vector<chromeTarget>& pages) {
  std::string remembered = rememberedTab(key);
  if (!remembered.empty()) {
    for (const auto& t : pages)
      if (t.ID == remembered) return t.ID;
    ::unlink(selectedTabFile(key).c_str());
  }
  return pages.back().ID;
}

// The pages of a target listing read on a port, and the tab in use among
// them by the memory of the browser that key names.
Result<pageListing> listingOf(const std::string& key, const Result<std::string>& body) {
  if (!body) return wrap("failed to query Chrome targets", body.error());
  auto pages = parsePageTargets(*body, rememberedTab(key));
  if (!pages) return std::unexpected(pages.error());
  pageListing l{std::move(*pages), {}};
  if (!l.pages.empty()) l.inUse = tabInUse(key, l.pages);
  return l;
}

// The page targets as the browser lists them on its WebSocket.
Result<pageListing> listingOn(BrowserHandle& b) {
  auto r = b.conn->call("Target.getTargets", {}, {}, callDeadline());
  if (!r) return wrap("failed to query Chrome targets", r.error());
  std::vector<chromeTarget> all;
  if (auto* infos = r->if_contains("targetInfos"); infos && infos->is_array())
    for (const auto& v : infos->as_array())
      if (auto* o = v.if_object())
        all.push_back({stringField(*o, "targetId"), stringField(*o, "type"), stringField(*o, "url")});
  pageListing l{pageTargetsOf(std::move(all), rememberedTab(b.key)), {}};
  if (!l.pages.empty()) l.inUse = tabInUse(b.key, l.pages);
  return l;
}

// The listing on a port, with the version answer that names the browser
// whose memory says which tab is in use: asked together, they cost one
// round trip.
Result<pageListing> listingOnPort(int64_t port) {
  auto answers = devtools::httpGetMany(loopbackHost, port, {"/json/version", "/json/list"}, callDeadline());
  auto address = answers[0] ? webSocketAddress(*answers[0], port)
                            : Result<std::string>(std::unexpected(answers[0].error()));
  std::string key = address ? browserKey(*address) : std::string();
  return listingOf(key.empty() ? portKey(port) : key, answers[1]);
}

Result<std::string> inUseOf(Result<pageListing> listing) {
  if (!listing) return std::unexpected(listing.error());
  if (listing->pages.empty()) return fail("no pages open in Chrome");
  return std::move(listing->inUse);
}

// The port's record of the browser that listens there (its key), for
// forgetting that browser's tab once it has gone.
std::string portRecordFile(int64_t port) { return joinPath(tempDir(), fmt::format("vorn-{}.browser", port)); }

// A key as keys are made: letters, digits and dashes, not too long to be one.
bool plainKey(std::string_view key) {
  return !key.empty() && key.size() <= 64 &&
         std::ranges::all_of(key, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

}  // namespace

bool pageNotAnswering(const Error& e) { return e.kind == ErrorKind::pageStuck; }

Result<void> checkDevTools(int64_t port) {
  auto version = devtools::httpGet(loopbackHost, port, "/json/version", callDeadline());
  auto address = version ? webSocketAddress(*version, port) : Result<std::string>(std::unexpected(version.error()));
  if (address) return {};
  return fail(fmt::format(
      "port {} answers, but not as a browser's DevTools endpoint ({}): end what listens there, or choose another "
      "port",
      port, address.error().text));
}

Result<BrowserHandle> connectBrowser(const cliOptions& opts) {
  if (auto r = stopIfCheckOnly(opts); !r) return std::unexpected(r.error());
  if (!opts.cdp.empty()) {
    auto b = openRemote(opts);
    if (!b) return b;
    if (auto r = finishDiscovery(*b); !r) return std::unexpected(r.error());
    return b;
  }
  auto version = devtools::httpGet(loopbackHost, opts.port, "/json/version", callDeadline());
  auto b = openBrowser(opts.port, version);
  if (!b) return b;
  if (auto r = finishDiscovery(*b); !r) return std::unexpected(r.error());
  return b;
}

Result<std::vector<chromeTarget>> parsePageTargets(std::string_view body, std::string_view keep) {
  boost::system::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec) return fail("failed to parse Chrome targets: " + ec.message());
  auto* arr = v.if_array();
  if (!arr) return fail("failed to parse Chrome targets: the listing is not a JSON array");
  std::vector<chromeTarget> all;
  for (const auto& item : *arr) {
    auto* o = item.if_object();
    if (!o) return fail("failed to parse Chrome targets: an entry is not a JSON object");
    chromeTarget t;
    auto text = [&](const char* key, std::string& out) -> bool {
      auto* f = o->if_contains(key);
      if (!f || f->is_null()) return true;
      if (!f->is_string()) return false;
      out = f->as_string();
      return true;
    };
    if (!text("id", t.ID) || !text("type", t.Type) || !text("url", t.URL))
      return fail("failed to parse Chrome targets: an entry has a field that is not text");
    all.push_back(std::move(t));
  }
  return pageTargetsOf(std::move(all), keep);
}

std::vector<chromeTarget> pageTargetsOf(std::vector<chromeTarget> all, std::string_view keep) {
  std::erase_if(all, [&](const chromeTarget& t) { return t.URL == preparedTabAddress && t.ID != keep; });
  std::vector<chromeTarget> pages;
  for (const auto& t : all)
    if (t.Type == "page" && !t.URL.starts_with("chrome://")) pages.push_back(t);
  if (pages.empty())
    for (const auto& t : all)
      if (t.Type == "page") pages.push_back(t);
  return pages;
}

Result<std::vector<chromeTarget>> listPageTargets(int64_t port) {
  auto listing = listingOnPort(port);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->pages);
}

Result<pageListing> listPageTargets(const cliOptions& opts) {
  if (opts.cdp.empty()) return listingOnPort(opts.port);
  auto b = connectBrowser(opts);
  if (!b) return std::unexpected(b.error());
  return listingOn(*b);
}

Result<std::string> findPageTarget(const cliOptions& opts) { return inUseOf(listPageTargets(opts)); }

Result<std::string> findPageTarget(BrowserHandle& browser) {
  if (browser.port == 0) return inUseOf(listingOn(browser));
  return inUseOf(listingOf(browser.key, devtools::httpGet(loopbackHost, browser.port, "/json/list", callDeadline())));
}

std::string browserKey(std::string_view socketAddress) {
  auto scheme = socketAddress.find("://");
  if (scheme == std::string_view::npos) return {};
  auto pathStart = socketAddress.find_first_of("/?#", scheme + 3);
  if (pathStart == std::string_view::npos) return {};
  return keyOfPath(socketAddress.substr(pathStart));
}

Result<std::string> endpointKey(const cliOptions& opts) {
  std::string key;
  if (opts.cdp.starts_with("ws://") || opts.cdp.starts_with("wss://")) {
    key = browserKey(opts.cdp);
  } else if (!opts.cdp.empty()) {
    auto at = remoteSocket(opts.cdp);
    if (!at) return std::unexpected(at.error());
    key = keyOfPath(at->path);
  } else {
    auto version = devtools::httpGet(loopbackHost, opts.port, "/json/version", callDeadline());
    auto address = version ? webSocketAddress(*version, opts.port)
                           : Result<std::string>(std::unexpected(version.error()));
    if (!address) return std::unexpected(address.error());
    key = browserKey(*address);
  }
  if (!key.empty()) return key;
  return opts.cdp.empty() ? portKey(opts.port) : addressKey(opts.cdp);
}

std::string selectedTabFile(std::string_view key) { return joinPath(tempDir(), fmt::format("vorn-{}.tab", key)); }

std::string rememberedTab(std::string_view key) {
  // A target id is 32 characters; anything much longer was not written by us.
  auto content = readOwnFile(selectedTabFile(key), 4096);
  return content ? trimSpace(*content) : std::string();
}

Result<void> rememberTab(const BrowserHandle& browser, const std::string& targetId) {
  if (auto r = replaceFileSafely(selectedTabFile(browser.key), targetId); !r) return r;
  if (browser.port == 0) return {};
  // The record rarely changes, and reading it costs less than replacing it.
  std::string record = portRecordFile(browser.port);
  auto known = readOwnFile(record, 256);
  std::string before = known ? trimSpace(*known) : std::string();
  if (before == browser.key) return {};
  // The browser it named no longer listens on the port, so nothing reaches
  // it any more: its tab goes.
  if (plainKey(before)) ::unlink(selectedTabFile(before).c_str());
  (void)replaceFileSafely(record, browser.key);
  return {};
}

Result<void> rememberTab(const cliOptions& opts, const std::string& targetId) {
  auto key = endpointKey(opts);
  if (!key) return std::unexpected(key.error());
  BrowserHandle b;
  b.port = opts.cdp.empty() ? opts.port : 0;
  b.key = std::move(*key);
  return rememberTab(b, targetId);
}

Result<void> rememberTab(int64_t port, const std::string& targetId) {
  cliOptions opts;
  opts.port = port;
  return rememberTab(opts, targetId);
}

void forgetTab(const BrowserHandle& browser) { ::unlink(selectedTabFile(browser.key).c_str()); }

void forgetTab(int64_t port) {
  std::string record = portRecordFile(port);
  if (auto key = readOwnFile(record, 256); key && plainKey(trimSpace(*key)))
    ::unlink(selectedTabFile(trimSpace(*key)).c_str());
  ::unlink(record.c_str());
  // A browser that named no id was known by its port.
  ::unlink(selectedTabFile(portKey(port)).c_str());
}

void forgetTab(const cliOptions& opts) {
  if (opts.cdp.empty()) return forgetTab(opts.port);
  if (auto key = endpointKey(opts)) ::unlink(selectedTabFile(*key).c_str());
}

Result<std::unique_ptr<PageHandle>> attachToTarget(BrowserHandle& browser, const std::string& targetId) {
  auto r = browser.conn->call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, {},
                              callDeadline());
  if (auto d = finishDiscovery(browser); !d) return std::unexpected(d.error());
  if (!r) return wrap("failed to connect to page", r.error());
  auto* sid = r->if_contains("sessionId");
  if (!sid || !sid->is_string()) return fail("failed to connect to page: the browser gave no session id");
  return std::make_unique<PageHandle>(browser.conn.get(), targetId, std::string(sid->as_string()));
}

void Connected::giveBack() {
  if (!keepIn || !browser.conn || !page) return;
  if (page->renew) {
    keepIn->clear();
    keepIn = nullptr;
    return;
  }
  // Nobody reads the connection until the next command: a frame that
  // starts meanwhile must not wait for us.
  letFramesRun(*page);
  keepIn->browser = std::move(browser);
  keepIn->page = std::move(page);
  keepIn = nullptr;
}

namespace {

// connect's failure for a tab whose document did not answer in time.
Error notAnswering(BrowserHandle& browser, PageHandle& page, const Error& cause) {
  return Error{"failed to connect to page: " + cause.text + std::string(notAnsweringStart) +
                   notAnsweringCause(browser, page) + std::string(stillWorks),
               ErrorKind::pageStuck};
}

// Whether an event read while the attachment was kept says that it is no
// longer good: the tab's session ended, or its page crashed.
bool endsAttachment(const devtools::Event& e, const std::string& sessionId) {
  if (e.method == "Target.detachedFromTarget") return stringField(e.params, "sessionId") == sessionId;
  return e.sessionId == sessionId && (e.method == "Inspector.targetCrashed" || e.method == "Inspector.detached");
}

// The browser as opts name it, which a kept attachment must match: asking
// the browser its id would cost the round trip that keeping saves.
std::string reachedBy(const cliOptions& opts) {
  return opts.cdp.empty() ? fmt::format("port {}", opts.port) : opts.cdp;
}

// The attachment that opts keep, when it is still good for the tab in use:
// the same browser, the tab still there and still attached. What happened
// while it was kept is read and passed over (the event hook answers what
// must be answered), so that a command waits only for what it causes.
// A document that does not answer fails as connect's own attachment would.
Result<std::optional<Connected>> takeKept(const cliOptions& opts) {
  keptAttachment& k = *opts.kept;
  if (!k.page) return std::optional<Connected>();
  auto& p = *k.page;
  if (k.reached != reachedBy(opts) || p.targetId() != rememberedTab(k.key)) {
    k.clear();
    return std::optional<Connected>();
  }
  auto& conn = *k.browser.conn;
  // The reply comes after every message that the browser sent before it.
  auto info = conn.call("Target.getTargetInfo", {{"targetId", p.targetId()}}, {}, callDeadline());
  bool good = info.has_value();
  for (const auto& e : conn.takeEvents())
    if (endsAttachment(e, p.sessionId())) good = false;
  if (!good) {
    k.clear();
    return std::optional<Connected>();
  }
  p.frameScope = opts.frame;
  // A frame that did not answer an earlier command is asked again.
  p.silentFrames.clear();
  // The document may have changed since: its world and size are asked anew.
  p.forgetWindow();
  attachFrames(p);
  countElements(p);
  p.lookUpWindow();
  Connected c(std::move(k.browser), std::move(k.page), &k);
  auto deadline = callDeadline();
  if (!p.elementCount(deadline) && deadline.passed())
    return std::unexpected(notAnswering(c.browser, p, deadlineError().error()));
  return c;
}

std::shared_ptr<dialogBook> keptBook(keptAttachment& k, const std::string& targetId) {
  auto& book = k.dialogs[targetId];
  if (!book) book = std::make_shared<dialogBook>(dialogBook::fresh());
  return book;
}

}  // namespace

Result<Connected> connect(const cliOptions& opts, pageUse use) {
  if (auto r = stopIfCheckOnly(opts); !r) return std::unexpected(r.error());
  if (opts.kept) {
    auto kept = takeKept(opts);
    if (!kept) return std::unexpected(kept.error());
    if (*kept) return std::move(**kept);
  }
  Result<BrowserHandle> browser;
  Result<std::string> target;
  if (!opts.cdp.empty()) {
    // One WebSocket, and the tabs as the browser lists them there.
    browser = connectBrowser(opts);
    if (!browser) return std::unexpected(browser.error());
    target = inUseOf(listingOn(*browser));
  } else {
    // The version and the target listing are independent: ask both at once.
    // The version names the browser, whose memory says which tab is in use.
    auto answers = devtools::httpGetMany(loopbackHost, opts.port, {"/json/version", "/json/list"}, callDeadline());
    browser = openBrowser(opts.port, answers[0]);
    if (!browser) return std::unexpected(browser.error());
    target = inUseOf(listingOf(browser->key, answers[1]));
  }
  if (!target) return std::unexpected(target.error());
  return connectTo(opts, std::move(*browser), *target, use);
}

Result<Connected> connectTo(const cliOptions& opts, BrowserHandle browser, const std::string& target,
                            pageUse use, bool toBeNavigated) {
  auto page = attachToTarget(browser, target);
  if (!page) return std::unexpected(page.error());
  auto& p = **page;
  p.frameScope = opts.frame;
  p.dialogs = opts.kept ? keptBook(*opts.kept, target) : loadDialogBook(browser.key, target);
  // Page.enable, the capture script (registration and first run) and the
  // window lookup go out together; only Page.enable is waited for here; the
  // rest is collected by whatever the command does next.
  auto enableId = p.send("Page.enable");
  if (!enableId) return wrap("failed to connect to page", enableId.error());
  // A tab only to be navigated away from is not given the whole script,
  // which the page would compile for nothing.
  installCapture(p, use == pageUse::act, !toBeNavigated);
  // A test hears its pages' errors from the browser, from the first
  // attachment to the end of the test: what the browser replays of the
  // document's past, then what happens.
  if (opts.kept) {
    p.log = &opts.kept->errors;
    if (auto id = p.send("Runtime.enable")) p.addPending(*id);
    if (auto id = p.send("Log.enable")) p.addPending(*id);
  }
  // Frames that run in processes of their own get the capture script too,
  // as the browser attaches them.
  p.conn().setEventHook([&conn = p.conn(), &p](const devtools::Event& e) {
    answerUnloadQuestion(conn, e);
    followFrames(p, e);
    p.dialogs->hear(e, p);
    if (p.log) p.log->take(e, p);
  });
  attachFrames(p);
  p.lookUpWindow();
  auto deadline = callDeadline();
  if (auto r = p.conn().reply(*enableId, deadline); !r) {
    if (r.error().kind == ErrorKind::deadline) return std::unexpected(notAnswering(browser, p, r.error()));
    return wrap("failed to connect to page", r.error());
  }
  // The capture script's check comes right after: where the document lacks
  // the script, it goes now, before anything of the command's own.
  if (!p.checkCapture(deadline) && deadline.passed())
    return std::unexpected(notAnswering(browser, p, deadlineError().error()));
  // A question left open before this attachment was answered stay as the
  // page reported it: it frees the tab, and is no answer to this command.
  (void)p.askedToStay();
  if (opts.kept) {
    opts.kept->reached = reachedBy(opts);
    opts.kept->key = browser.key;
  }
  return Connected(std::move(browser), std::move(*page), opts.kept);
}

namespace {

// One text field of the browser's record of a target; missing names the
// failure when the record lacks it.
Result<std::string> targetInfoText(BrowserHandle& browser, const std::string& targetId,
                                   const char* key, std::string_view missing, Deadline deadline) {
  auto info = browser.conn->call("Target.getTargetInfo", {{"targetId", targetId}}, {}, deadline);
  if (!info) return std::unexpected(info.error());
  auto* ti = info->if_contains("targetInfo");
  auto* field = ti && ti->is_object() ? ti->as_object().if_contains(key) : nullptr;
  if (!field || !field->is_string()) return fail(std::string(missing));
  return std::string(field->as_string());
}

}  // namespace

Result<std::string> targetURL(BrowserHandle& browser, const std::string& targetId, Deadline deadline) {
  return targetInfoText(browser, targetId, "url", "the browser gave no address", deadline);
}

Result<std::string> targetTitle(BrowserHandle& browser, const std::string& targetId, Deadline deadline) {
  return targetInfoText(browser, targetId, "title", "the browser gave no title", deadline);
}

Result<std::string> targetContext(BrowserHandle& browser, const std::string& targetId, Deadline deadline) {
  return targetInfoText(browser, targetId, "browserContextId", "the browser gave no browser context", deadline);
}
