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

namespace json = boost::json;

namespace {

constexpr size_t recordLimit = 1 << 20;

std::string statusPath(const std::string& path) { return path + ".status"; }

// What the holder last said: its process, the version it laid, and what it
// could not lay (empty when it laid it).
struct holderStatus {
  pid_t pid = 0;
  int64_t version = -1;
  std::string failure;
};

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
  return s;
}

void writeStatus(const std::string& path, int64_t version, const std::string& failure) {
  json::object o{{"pid", static_cast<int64_t>(::getpid())}, {"version", version}};
  if (!failure.empty()) o["failure"] = failure;
  (void)replaceFileSafely(statusPath(path), json::serialize(o) + "\n", 0600);
}

// Whether pid is a holder that still runs.
bool holderRuns(pid_t pid) {
  if (pid <= 0 || processEnded(pid)) return false;
  auto commandLine = readOwnFile(fmt::format("/proc/{}/cmdline", pid), recordLimit);
  return commandLine && commandLine->find(std::string("_hold") + '\0') != std::string::npos;
}

Result<void> writeRecord(const std::string& path, const holdRecord& r) {
  json::array permissions;
  for (const auto& p : r.permissions) permissions.push_back(json::value(p));
  json::object o{{"version", r.version}, {"emulate", r.emulate}, {"permissions", std::move(permissions)}};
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
  return r;
}

Result<void> holdAndWait(const cliOptions& opts, const std::string& targetId, const std::string& path,
                         holdRecord record, Deadline deadline) {
  holderStatus before = readStatus(path);
  record.version = std::max(record.version, before.version) + 1;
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
  holderStatus now;
  auto laid = poll(deadline, std::chrono::milliseconds(10), [&]() -> Result<void> {
    now = readStatus(path);
    if (now.version >= record.version) return {};
    // A holder that took everything back ends, its files with it.
    if (record.empty() && !holderRuns(before.pid)) return {};
    return fail("", ErrorKind::notFoundYet);
  });
  if (!laid) return fail("the tab's settings were not laid in time", ErrorKind::deadline);
  if (!now.failure.empty()) return fail(now.failure);
  return {};
}

Result<void> runHolder(cliOptions& opts, const std::string& targetId, const std::string& path) {
  auto browser = connectBrowser(opts);
  if (!browser) {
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
  int64_t laid = -1;
  struct stat seen {};
  for (;;) {
    struct stat now {};
    bool changed = ::stat(path.c_str(), &now) != 0 || now.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
                   now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec || now.st_ino != seen.st_ino;
    if (changed) {
      seen = now;
      holdRecord record = readHold(path);
      if (record.version != laid) {
        auto r = applyEmulation(conn, session, *context, record.emulate, record.permissions, after(connectTimeout));
        laid = record.version;
        writeStatus(path, laid, r ? std::string() : r.error().text);
      }
      if (record.empty()) break;
    }
    auto event = conn.waitEvent("", {}, {}, after(holderLook));
    if (!event) {
      if (event.error().kind == ErrorKind::deadline) continue;
      break;  // the browser has gone
    }
    if ((event->method == "Target.detachedFromTarget" && stringField(event->params, "sessionId") == session) ||
        (event->method == "Inspector.detached" && event->sessionId == session))
      break;  // the tab has gone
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
    if (name.starts_with(prefix) && (name.ends_with(".hold") || name.ends_with(".hold.status")))
      std::filesystem::remove(e.path(), ec);
  }
}
