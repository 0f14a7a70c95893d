// The floor for `vorn url`: the same DevTools calls, made by a minimal client
// in one process, each run over a fresh connection. What `vorn url` costs
// beyond this (plus a bare process start) is our own overhead.
//
//   bench_baseline [--port P] [--runs N] [--warmup N]
//       prints the median time of one run in milliseconds ("3.14")
//   bench_baseline --noop
//       exits at once: bench/run times it as the cost of a bare process start
//
// Errors go to standard error with exit status 1.

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/client.h"
#include "util.h"

namespace json = boost::json;

namespace {

constexpr const char* host = "127.0.0.1";
constexpr auto stepTimeout = std::chrono::seconds(10);

struct benchOptions {
  int64_t port = 9222;
  int64_t runs = 30;
  int64_t warmup = 3;
};

const json::value* member(const json::value& v, std::string_view key) {
  auto* o = v.if_object();
  return o ? o->if_contains(key) : nullptr;
}

std::string stringMember(const json::value& v, std::string_view key) {
  auto* m = member(v, key);
  return m && m->is_string() ? std::string(m->as_string()) : std::string();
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

// The last page of the /json/list answer: the tab the browser opened last.
Result<std::string> lastPage(const Result<std::string>& body) {
  if (!body) return wrap("GET /json/list", body.error());
  boost::system::error_code ec;
  json::value v = json::parse(*body, ec);
  std::string id;
  if (!ec && v.is_array())
    for (const auto& t : v.as_array())
      if (stringMember(t, "type") == "page") id = stringMember(t, "id");
  if (id.empty()) return fail("no page in /json/list");
  return id;
}

// One run: the round trips of `vorn url`, pipelined as it pipelines them.
// Returns the page's address.
Result<std::string> pageURL(int64_t port) {
  auto deadline = devtools::after(stepTimeout);

  // The version and the target listing, asked at once.
  auto answers = devtools::httpGetMany(host, port, {"/json/version", "/json/list"}, deadline);
  auto address = webSocketAddress(answers[0]);
  if (!address) return std::unexpected(address.error());
  auto target = lastPage(answers[1]);
  if (!target) return std::unexpected(target.error());

  // The browser connection; discovery's reply is collected after the attach.
  auto conn = devtools::Connection::open(*address, deadline);
  if (!conn) return wrap("connect", conn.error());
  auto& c = **conn;
  auto discover = c.send("Target.setDiscoverTargets", {{"discover", true}});
  if (!discover) return std::unexpected(discover.error());
  auto attached = c.call("Target.attachToTarget", {{"targetId", *target}, {"flatten", true}}, {},
                         deadline);
  if (!attached) return wrap("Target.attachToTarget", attached.error());
  if (auto r = c.reply(*discover, deadline); !r) return wrap("Target.setDiscoverTargets", r.error());
  auto* sid = attached->if_contains("sessionId");
  if (!sid || !sid->is_string()) return fail("no session id");
  std::string session(sid->as_string());

  // Page events, a script for new documents and the window object, together.
  auto enable = c.send("Page.enable", {}, session);
  auto script = c.send("Page.addScriptToEvaluateOnNewDocument", {{"source", "(() => {})()"}}, session);
  auto window = c.send("Runtime.evaluate", {{"expression", "window"}}, session);
  if (!enable || !script || !window) return fail("send failed");
  if (auto r = c.reply(*enable, deadline); !r) return wrap("Page.enable", r.error());
  auto win = c.reply(*window, deadline);
  if (!win) return wrap("Runtime.evaluate", win.error());
  json::value result = win->contains("result") ? win->at("result") : json::value();
  std::string windowId = stringMember(result, "objectId");
  if (windowId.empty()) return fail("no window object");

  // A function run on the window, and the target's address from the browser.
  auto run = c.send("Runtime.callFunctionOn", {{"functionDeclaration", "() => {}"},
                                               {"objectId", windowId},
                                               {"returnByValue", true},
                                               {"awaitPromise", true}},
                    session);
  if (!run) return std::unexpected(run.error());
  auto info = c.call("Target.getTargetInfo", {{"targetId", *target}}, {}, deadline);
  if (!info) return wrap("Target.getTargetInfo", info.error());
  if (auto r = c.reply(*script, deadline); !r) return wrap("Page.addScriptToEvaluateOnNewDocument", r.error());
  if (auto r = c.reply(*run, deadline); !r) return wrap("Runtime.callFunctionOn", r.error());
  json::value targetInfo = info->contains("targetInfo") ? info->at("targetInfo") : json::value();
  std::string url = stringMember(targetInfo, "url");
  if (url.empty()) return fail("no url in Target.getTargetInfo");
  return url;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Result<benchOptions> parseArgs(int argc, char** argv) {
  benchOptions o;
  for (int i = 1; i < argc; i++) {
    std::string_view a = argv[i];
    int64_t* field = a == "--port" ? &o.port : a == "--runs" ? &o.runs : a == "--warmup" ? &o.warmup : nullptr;
    if (!field || i + 1 >= argc) return fail("usage: bench_baseline [--port P] [--runs N] [--warmup N] | --noop");
    auto v = parseInt(argv[++i]);
    if (!v || *v < 0) return fail(std::string("invalid value for ") + std::string(a) + ": " + argv[i]);
    *field = *v;
  }
  if (o.runs < 1) return fail("--runs must be at least 1");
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
  std::vector<double> times;
  for (int64_t i = 0; i < opts->warmup + opts->runs; i++) {
    auto start = Clock::now();
    auto url = pageURL(opts->port);
    auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!url) {
      std::fprintf(stderr, "bench_baseline: %s\n", url.error().text.c_str());
      return 1;
    }
    if (i >= opts->warmup) times.push_back(elapsed);
  }
  std::printf("%.2f\n", median(times));
  return 0;
}
