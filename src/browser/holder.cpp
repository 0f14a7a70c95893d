/*
 * Keeps a tab's settings in force through two JSON files and one long-lived process. On the
 * command side, holdAndWait writes the record with a raised version, starts a "_hold" process when
 * none runs, and polls the status file until its version has caught up. In that process, runHolder
 * watches the record, lays each new version on the tab, answers paused requests and reports back
 * through the status. The version is the only handshake between the two, so it must grow with each
 * record and be reported after a failure too.
 */
#include "browser/holder.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/json_text.h"
#include "base/limits.h"
#include "base/processes.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/emulation.h"
#include "browser/routes.h"

namespace json = boost::json;

namespace {

constexpr size_t recordLimit = 1 << 20;

// For "x.hold" this gives "x.hold.status", the second ending that forgetHeldTabs looks for.
std::string statusPath(const std::string& path) { return path + ".status"; }

// What the holder last said: its process, the version it laid, and what it
// could not lay (empty when it laid it).
struct holderStatus {
  pid_t pid = 0;
  // Below the version of a new record (0, raised to 1 before it is written), so a missing status
  // does not pass for a laid one.
  int64_t version = -1;
  std::string failure;
  std::map<int64_t, int64_t> answered;  // by route id
};

// A missing, unparsable or non-object file gives the defaults. Each field is taken only when it
// has the expected type, so one bad field does not spoil the others.
holderStatus readStatus(const std::string& path) {
  holderStatus s;
  auto text = readOwnFile(statusPath(path), recordLimit);
  if (!text) return s;
  boost::system::error_code ec;
  json::value v = json::parse(*text, ec);
  if (ec || !v.is_object()) return s;
  const auto& o = v.as_object();
  if (auto* p = o.if_contains("pid"); p && p->is_int64()) s.pid = static_cast<pid_t>(p->as_int64());
  if (auto* n = o.if_contains("version"); n && n->is_int64()) s.version = n->as_int64();
  s.failure = stringField(o, "failure");
  // The counts are pairs, since JSON object keys can only be strings: [[3,2]] says that route 3
  // has answered two requests. Entries of another shape are skipped.
  if (auto* a = o.if_contains("answered"); a && a->is_array())
    for (const auto& pair : a->as_array())
      if (pair.is_array() && pair.as_array().size() == 2 && pair.as_array()[0].is_int64() &&
          pair.as_array()[1].is_int64())
        s.answered[pair.as_array()[0].as_int64()] = pair.as_array()[1].as_int64();
  return s;
}

// Records the calling process as the holder, so only the holder may call it. The file is replaced
// whole: counts that are not passed are gone from it.
void writeStatus(const std::string& path, int64_t version, const std::string& failure,
                 const std::map<int64_t, int64_t>& answered = {}) {
  json::object o{{"pid", static_cast<int64_t>(::getpid())}, {"version", version}};
  if (!failure.empty()) o["failure"] = failure;
  json::array counts;
  for (const auto& [id, n] : answered) counts.push_back(json::array{id, n});
  o["answered"] = std::move(counts);
  (void)replaceFileSafely(statusPath(path), json::serialize(o) + "\n", 0600);
}

// Whether pid is a holder that still runs.
bool holderRuns(pid_t pid) {
  // A process id can be reused once its holder has ended, so the word that holdAndWait puts first
  // in the arguments is checked as well.
  return !processEnded(pid) && startedWith(pid, "_hold");
}

Result<void> writeRecord(const std::string& path, const holdRecord& r) {
  json::array permissions;
  for (const auto& p : r.permissions) permissions.push_back(json::value(p));
  json::object o{{"version", r.version}, {"emulate", r.emulate}, {"permissions", std::move(permissions)},
                 {"routes", r.routes}};
  return replaceFileSafely(path, json::serialize(o) + "\n", 0600);
}

// The command line that reaches opts' browser again.
std::vector<std::string> browserWords(const cliOptions& opts) {
  if (!opts.cdp.empty()) return {"--cdp", opts.cdp};
  return {"--port", std::to_string(opts.port)};
}

}  // namespace

std::string holdPath(std::string_view browserKey, std::string_view targetId) {
  return joinPath(tempDir(), fmt::format("vorn-{}-{}.hold", browserKey, targetId));
}

holdRecord readHold(const std::string& path) {
  holdRecord r;
  auto text = readOwnFile(path, recordLimit);
  if (!text) return r;
  boost::system::error_code ec;
  json::value v = json::parse(*text, ec);
  if (ec || !v.is_object()) return r;
  const auto& o = v.as_object();
  if (auto* n = o.if_contains("version"); n && n->is_int64()) r.version = n->as_int64();
  if (auto* e = o.if_contains("emulate"); e && e->is_object()) r.emulate = e->as_object();
  if (auto* p = o.if_contains("permissions"); p && p->is_array())
    for (const auto& name : p->as_array())
      if (name.is_string()) r.permissions.emplace_back(name.as_string());
  // Routes without an "id" are dropped here, because runHolder looks it up with at(), which throws
  // when the key is absent.
  if (auto* routes = o.if_contains("routes"); routes && routes->is_array())
    for (const auto& route : routes->as_array())
      if (route.is_object() && route.as_object().contains("id")) r.routes.push_back(route);
  return r;
}

std::map<int64_t, int64_t> routeAnswers(const std::string& path) { return readStatus(path).answered; }

Result<void> holdAndWait(const cliOptions& opts, const std::string& targetId, const std::string& path,
                         holdRecord record, Deadline deadline) {
  holderStatus before = readStatus(path);
  // The new version must exceed the last status too, or the poll below would take that old status
  // for the answer. With a record at 4 and a status at 6 it becomes 7.
  record.version = std::max(record.version, before.version) + 1;
  // Written before any holder is started, so that a new one finds the record on its first look.
  if (auto r = writeRecord(path, record); !r) return wrap("cannot write " + path, r.error());
  if (!holderRuns(before.pid)) {
    if (record.empty()) {
      // Nothing is laid on the tab, and nothing is to be.
      ::unlink(path.c_str());
      ::unlink(statusPath(path).c_str());
      return {};
    }
    auto self = thisProgram();
    if (!self) return std::unexpected(self.error());
    std::vector<std::string> args = browserWords(opts);
    args.insert(args.begin(), "_hold");
    args.push_back(targetId);
    args.push_back(path);
    // In a test it is the test's, and ends with it.
    auto pid = runChildren().spawn([&] { return spawnProcess(*self, args); }, false);
    if (!pid) return wrap("cannot start the process that holds the tab's settings", pid.error());
  }
  // Kept outside the poll so that the failure in the last status read can be returned afterwards.
  holderStatus now;
  auto laid = poll(deadline, std::chrono::milliseconds(10), [&]() -> Result<void> {
    now = readStatus(path);
    // A higher version counts as well: another command may have written a newer record in the
    // meantime.
    if (now.version >= record.version) return {};
    // A holder that took everything back ends, its files with it.
    if (record.empty() && !holderRuns(before.pid)) return {};
    return fail("", ErrorKind::notFoundYet);
  });
  if (!laid) return fail("the tab's settings were not laid in time", ErrorKind::deadline);
  // The holder reports a version even when laying it failed, so reaching the version alone is not
  // success.
  if (!now.failure.empty()) return fail(now.failure);
  return {};
}

Result<void> runHolder(cliOptions& opts, const std::string& targetId, const std::string& path) {
  auto browser = connectBrowser(opts);
  if (!browser) {
    // Reported under the record's own version, so that the waiting command stops polling and shows
    // this reason instead of running into its deadline.
    writeStatus(path, readHold(path).version, browser.error().text);
    return std::unexpected(browser.error());
  }
  auto& conn = *browser->conn;
  auto attached = conn.call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, {},
                            after(connectTimeout));
  auto context = targetContext(*browser, targetId, after(connectTimeout));
  if (!attached || !context) {
    writeStatus(path, readHold(path).version, "cannot reach the tab: " +
                                                  (attached ? context.error().text : attached.error().text));
    return {};
  }
  std::string session = stringField(*attached, "sessionId");
  // Differs from the version of a record that a command wrote, so the first round lays it.
  int64_t laid = -1;
  struct stat seen {};
  holdRecord record;
  std::map<int64_t, int64_t> answered;  // by route id
  bool intercepting = false;
  // Answers that wait for their route's delay.
  struct delayed {
    Clock::time_point due;
    std::string requestId;
    // A copy, so a delayed answer stays as it was chosen even if the record changes meanwhile.
    json::object route;
  };
  std::vector<delayed> waiting;
  bool tabGone = false;
  conn.setEventHook([&](const devtools::Event& e) {
    if (e.method == "Target.detachedFromTarget" && stringField(e.params, "sessionId") == session) tabGone = true;
  });
  auto status = [&](const std::string& failure = {}) { writeStatus(path, laid, failure, answered); };
  // Answers are sent without waiting; their replies are read as they come,
  // so that none collect for as long as the holder lives.
  std::vector<int64_t> unread;
  auto sent = [&](Result<int64_t> id) {
    if (id) unread.push_back(*id);
  };
  // The deadline is now, so nothing is waited for. A deadline error means that the reply has not
  // come yet and its id stays; a reply or any other error removes the id.
  auto readReplies = [&] {
    std::erase_if(unread, [&](int64_t id) {
      auto r = conn.reply(id, Deadline::at(Clock::now()));
      return r || r.error().kind != ErrorKind::deadline;
    });
  };
  // A route without "abort" must have "headers", "status" and "body", as at() throws otherwise.
  // Headers are pairs, so ["a","b"] becomes {"name":"a","value":"b"}. The body is passed on
  // unchanged, and the protocol takes it in base64.
  auto answer = [&](const std::string& requestId, const json::object& route) {
    if (route.contains("abort")) {
      sent(conn.send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", stringField(route, "abort")}},
                     session));
      return;
    }
    json::array headers;
    for (const auto& h : route.at("headers").as_array())
      headers.push_back(json::object{{"name", h.as_array()[0]}, {"value", h.as_array()[1]}});
    sent(conn.send("Fetch.fulfillRequest", {{"requestId", requestId},
                                            {"responseCode", route.at("status")},
                                            {"responseHeaders", std::move(headers)},
                                            {"body", route.at("body")}},
                   session));
  };
  for (;;) {
    struct stat now {};
    // The inode tells apart a replaced file whose time is the same. A failed stat counts as a
    // change: a deleted record then reads as empty, and the holder takes the settings back and
    // ends.
    bool changed = ::stat(path.c_str(), &now) != 0 || now.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
                   now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec || now.st_ino != seen.st_ino;
    if (changed) {
      seen = now;
      record = readHold(path);
      if (record.version != laid) {
        auto r = applyEmulation(conn, session, *context, record.emulate, record.permissions, after(connectTimeout));
        // The counts of the routes that are still there; requests pause only
        // where a route's pattern may answer them.
        std::map<int64_t, int64_t> kept;
        // A new route gets the count 0 from operator[]. With counts for 1, 2 and 3 and a record
        // that names 1 and 4, what remains is 1's count and 0 for 4.
        for (const auto& route : record.routes) kept[route.at("id").as_int64()] = answered[route.at("id").as_int64()];
        answered = std::move(kept);
        json::array patterns = fetchPatterns(record.routes);
        // Starts as a success, so that a record which needs neither call reports no failure.
        Result<json::object> fetch = json::object{};
        if (!patterns.empty())
          fetch = conn.call("Fetch.enable", {{"patterns", std::move(patterns)}}, session, after(connectTimeout));
        else if (intercepting)
          fetch = conn.call("Fetch.disable", {}, session, after(connectTimeout));
        intercepting = !record.routes.empty();
        // Set before status(), which writes it, and set after a failure too: the command learns of
        // the failure, and the same version is not tried again.
        laid = record.version;
        status(!r ? r.error().text : !fetch ? "cannot answer the tab's requests: " + fetch.error().text : "");
      }
      // Checked only after the laying above, so an empty record first takes the settings back from
      // the tab.
      if (record.empty()) break;
    }
    // A change of the record raises no event, so the wait is never longer than holderLook. Delayed
    // answers shorten it: with some due in 30 and 200 ms it is at most 30 ms, and an overdue one
    // makes it 0.
    Clock::duration wait = holderLook;
    for (const auto& d : waiting)
      wait = std::min<Clock::duration>(wait, std::max<Clock::duration>(d.due - Clock::now(), Clock::duration(0)));
    // The tab's own news, at once; the browser's (the tab's end) through the
    // hook.
    auto event = conn.waitEvent("", session, {}, after(wait));
    if (conn.queuedEvents() > 100) (void)conn.takeEvents();
    readReplies();
    // Done before the event is looked at, because a wait that merely ran out goes straight to the
    // next round.
    for (auto d = waiting.begin(); d != waiting.end();) {
      if (d->due > Clock::now()) {
        ++d;
        continue;
      }
      answer(d->requestId, d->route);
      d = waiting.erase(d);
    }
    if (tabGone) break;
    if (!event) {
      if (event.error().kind == ErrorKind::deadline) continue;
      break;  // the browser has gone
    }
    if (event->method == "Inspector.detached" || event->method == "Inspector.targetCrashed") break;
    if (event->method != "Fetch.requestPaused" || event->sessionId != session) continue;
    std::string requestId = stringField(event->params, "requestId");
    auto* request = event->params.if_contains("request");
    std::string url = request && request->is_object() ? stringField(request->as_object(), "url") : "";
    // In the order of record.routes, so that one index fits both lists in routeFor.
    std::vector<int64_t> given;
    for (const auto& route : record.routes) given.push_back(answered[route.at("id").as_int64()]);
    int chosen = routeFor(record.routes, given, url);
    if (chosen < 0) {
      // A paused request stays paused until it is continued, failed or fulfilled, so one that no
      // route takes must be let through.
      sent(conn.send("Fetch.continueRequest", {{"requestId", requestId}}, session));
      continue;
    }
    const auto& route = record.routes[static_cast<size_t>(chosen)].as_object();
    // Counted when chosen, not when answered, so a request that comes during the delay already
    // sees the higher count.
    answered[route.at("id").as_int64()]++;
    status();
    if (auto* delay = route.if_contains("delay"); delay && delay->is_int64() && delay->as_int64() > 0)
      waiting.push_back({Clock::now() + std::chrono::milliseconds(delay->as_int64()), requestId, route});
    else
      answer(requestId, route);
  }
  // Nothing left to hold: the files go, unless a newer holder took over.
  if (readStatus(path).pid == ::getpid()) {
    ::unlink(path.c_str());
    ::unlink(statusPath(path).c_str());
  }
  return {};
}

void forgetHeldTabs(std::string_view browserKey) {
  std::string prefix = fmt::format("vorn-{}-", browserKey);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tempDir(), ec)) {
    std::string name = e.path().filename().string();
    // Both endings are needed, as "x.hold.status" does not end with ".hold".
    if (name.starts_with(prefix) && (name.ends_with(".hold") || name.ends_with(".hold.status")))
      std::filesystem::remove(e.path(), ec);
  }
}

Result<heldTab> heldTabOf(const cliOptions& opts) {
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  std::string path = holdPath(c->browser.key, c->page->targetId());
  holdRecord record = readHold(path);
  return heldTab{std::move(*c), std::move(path), std::move(record)};
}

// The record is passed as a copy, so tab.record keeps its old version. A second call still moves
// on: with 3 in tab.record and 4 laid by the first call, it writes 5.
Result<void> holdTab(const cliOptions& opts, heldTab& tab) {
  return holdAndWait(opts, tab.c.page->targetId(), tab.path, tab.record, after(loadTimeout));
}
