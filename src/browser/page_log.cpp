#include "browser/page_log.h"

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "base/utf8.h"
#include "browser/frames.h"
#include "browser/page.h"
#include "browser/records.h"

namespace json = boost::json;

namespace {

// An object as the browser's preview of it shows it: {a: 1, b: Array(2)},
// [2, 3].
std::string previewText(const json::object& preview) {
  bool array = stringField(preview, "subtype") == "array";
  std::string out;
  if (auto* props = preview.if_contains("properties"); props && props->is_array())
    for (const auto& p : props->as_array()) {
      auto* o = p.if_object();
      if (!o) continue;
      std::string value = stringField(*o, "value");
      if (stringField(*o, "type") == "string") value = "\"" + value + "\"";
      if (!out.empty()) out += ", ";
      out += array ? value : stringField(*o, "name") + ": " + value;
    }
  auto* overflow = preview.if_contains("overflow");
  if (overflow && overflow->is_bool() && overflow->as_bool()) out += out.empty() ? "…" : ", …";
  return array ? "[" + out + "]" : "{" + out + "}";
}

// A value of the page as the console would write it: a string as it is,
// an error by its stack, an object by its preview, anything else by its
// value or description.
std::string remoteText(const json::value& v) {
  auto* o = v.if_object();
  if (!o) return {};
  if (auto* value = o->if_contains("value")) {
    if (value->is_null()) return "null";
    if (value->is_bool()) return value->as_bool() ? "true" : "false";
    return defaultText(*value);
  }
  std::string type = stringField(*o, "type");
  if (type == "undefined") return "undefined";
  std::string unserializable = stringField(*o, "unserializableValue");
  if (!unserializable.empty()) return unserializable;
  auto* preview = o->if_contains("preview");
  if (preview && preview->is_object() && stringField(*o, "subtype") != "error" && type == "object")
    return previewText(preview->as_object());
  return stringField(*o, "description");
}

// The address of the script that raised it, as the first call frame has it.
std::string scriptAddress(const json::object& params, const char* traceKey) {
  auto* trace = params.if_contains(traceKey);
  auto* frames = trace && trace->is_object() ? trace->as_object().if_contains("callFrames") : nullptr;
  if (!frames || !frames->is_array() || frames->as_array().empty()) return {};
  auto* first = frames->as_array().front().if_object();
  return first ? stringField(*first, "url") : std::string();
}

double timestampOf(const json::object& params) {
  auto* t = params.if_contains("timestamp");
  return t && t->is_number() ? t->to_number<double>() : 0;
}

int64_t contextOf(const json::object& o) {
  auto* id = o.if_contains("executionContextId");
  return id && id->is_int64() ? id->as_int64() : 0;
}

// text cut to its first n characters, with "…" for what was left out.
std::string shortened(std::string text, size_t n) {
  size_t count = 0, end = 0;
  bool cut = false;
  forEachCodePoint(text, [&](int32_t, std::string_view bytes) {
    if (cut) return;
    if (count == n) {
      cut = true;
      return;
    }
    count++;
    end += bytes.size();
  });
  if (!cut) return text;
  text.resize(end);
  return text + "…";
}

// A console call's level as the console command prints it; empty for the
// calls that print nothing.
std::string consoleLevel(const std::string& type) {
  if (type == "error" || type == "assert") return "error";
  if (type == "warning") return "warn";
  if (type == "info" || type == "debug" || type == "clear") return type;
  if (type == "endGroup") return {};
  return "log";
}

std::string logLevel(const std::string& level) {
  if (level == "error") return "error";
  if (level == "warning") return "warn";
  if (level == "info") return "info";
  return {};  // verbose: the browser's own chatter
}

}  // namespace

std::string pageLog::argText(const json::value& arg, const std::string& session) {
  // What the browser replays comes without previews: the object is still
  // held, and its preview is asked for later (resolveObjects).
  auto* o = arg.if_object();
  if (!errorsOnly_ && o && stringField(*o, "type") == "object" && !o->contains("preview") &&
      stringField(*o, "subtype") != "error" && stringField(*o, "subtype") != "null") {
    std::string objectId = stringField(*o, "objectId");
    if (!objectId.empty()) {
      std::string token = fmt::format("\x01{}\x02", unresolved_.size());
      unresolved_.push_back({token, session, objectId, remoteText(arg)});
      return token;
    }
  }
  return remoteText(arg);
}

void pageLog::resolveObjects(devtools::Connection& conn, Deadline deadline) {
  std::vector<std::pair<size_t, int64_t>> asked;
  for (size_t i = 0; i < unresolved_.size(); i++) {
    const auto& u = unresolved_[i];
    json::object params{{"objectId", u.objectId}, {"functionDeclaration", "function() { return this; }"},
                        {"generatePreview", true}};
    if (auto id = conn.send("Runtime.callFunctionOn", std::move(params), u.session)) asked.push_back({i, *id});
  }
  for (auto [i, id] : asked) {
    auto r = conn.reply(id, deadline);
    auto* result = r ? r->if_contains("result") : nullptr;
    if (result) unresolved_[i].text = remoteText(*result);
  }
  for (auto& l : lines_) {
    for (const auto& u : unresolved_)
      if (auto at = l.text.find(u.token); at != std::string::npos) l.text.replace(at, u.token.size(), u.text);
    l.text = shortened(std::move(l.text), textLimit);
  }
  unresolved_.clear();
}

std::vector<std::string> pageLog::texts() const {
  std::vector<std::string> out;
  for (const auto& l : lines_) out.push_back(l.text);
  return out;
}

void pageLog::add(std::string key, line l) {
  if (l.level.empty() || (errorsOnly_ && l.level != "error")) return;
  // A message may be of any length: what a report shows of it is not. The
  // full log is cut once its objects are in (resolveObjects).
  if (errorsOnly_) l.text = shortened(std::move(l.text), textLimit);
  key = fmt::format("{}\n{}\n{}", key, l.at, l.text);
  if (!seen_.insert(key).second) return;
  seenOrder_.push_back(std::move(key));
  if (seenOrder_.size() > remembered) {
    seen_.erase(seenOrder_.front());
    seenOrder_.pop_front();
  }
  lines_.push_back(std::move(l));
  if (lines_.size() > limit_) lines_.erase(lines_.begin());
}

void pageLog::take(const devtools::Event& e, const PageHandle& tab) {
  if (!sessionOfTab(tab, e.sessionId)) return;
  bool ownSession = e.sessionId == tab.sessionId();
  bool frameSession = !ownSession;
  if (e.method == "Runtime.executionContextCreated") {
    auto* context = e.params.if_contains("context");
    auto* c = context ? context->if_object() : nullptr;
    auto* aux = c ? c->if_contains("auxData") : nullptr;
    auto* a = aux ? aux->if_object() : nullptr;
    auto* isDefault = a ? a->if_contains("isDefault") : nullptr;
    if (ownSession && a && stringField(*a, "frameId") == tab.frameId() && isDefault && isDefault->is_bool() &&
        isDefault->as_bool()) {
      auto* id = c->if_contains("id");
      if (id && id->is_int64()) mainWorlds_.insert({e.sessionId, id->as_int64()});
    }
    return;
  }
  // Where it came from: the tab's own document, or a frame, named by the
  // address of the script that raised it.
  auto origin = [&](const json::object& o, const char* traceKey, std::string script) {
    if (ownSession && mainWorlds_.contains({e.sessionId, contextOf(o)})) return std::string();
    if (script.empty()) script = scriptAddress(o, traceKey);
    return fmt::format(" (in frame {})", script.empty() ? "?" : script);
  };
  if (e.method == "Runtime.consoleAPICalled") {
    std::string type = stringField(e.params, "type");
    std::string text;
    if (type == "clear") {
      text = "the page cleared its console: what it logged before is gone";
    } else if (auto* args = e.params.if_contains("args"); args && args->is_array()) {
      for (const auto& arg : args->as_array()) text += (text.empty() ? "" : " ") + argText(arg, e.sessionId);
    }
    if (type == "assert") text = "Assertion failed: " + text;
    add(e.method, {consoleLevel(type), text + origin(e.params, "stackTrace", ""), timestampOf(e.params)});
    return;
  }
  if (e.method == "Runtime.exceptionThrown") {
    auto* details = e.params.if_contains("exceptionDetails");
    auto* d = details ? details->if_object() : nullptr;
    if (!d) return;
    std::string what;
    if (auto* ex = d->if_contains("exception")) what = remoteText(*ex);
    if (what.empty()) what = stringField(*d, "text");
    bool rejection = stringField(*d, "text").starts_with("Uncaught (in promise)");
    add(e.method, {"error",
                   (rejection ? "unhandled rejection: " : "uncaught: ") + what +
                       origin(*d, "stackTrace", stringField(*d, "url")),
                   timestampOf(e.params)});
    return;
  }
  if (e.method == "Log.entryAdded") {
    auto* entry = e.params.if_contains("entry");
    auto* o = entry ? entry->if_object() : nullptr;
    if (!o) return;
    std::string text = stringField(*o, "text");
    std::string url = stringField(*o, "url");
    if (stringField(*o, "source") == "network" && browsersOwnIcon(url)) return;
    if (!url.empty() && text.find(url) == std::string::npos) text += " (" + url + ")";
    if (frameSession) text += " (in a frame)";
    add(e.method, {logLevel(stringField(*o, "level")), text, timestampOf(*o)});
  }
}

namespace {

// The frames of tab that report through sessions of their own: they run in
// processes of their own.
std::vector<PageHandle*> framesWithSessions(PageHandle& tab, Deadline deadline) {
  // Reading a log waits for no frame longer than it must: what a frame that
  // is busy now logged reaches us all the same once it is free again.
  commandLimit limit(after(framePatience));
  std::vector<PageHandle*> out;
  if (auto frames = listFrames(tab, deadline))
    for (PageHandle* f : *frames)
      if (!f->sharesSession()) out.push_back(f);
  return out;
}

}  // namespace

Result<void> catchUpLog(PageHandle& tab, Deadline deadline) {
  // A session's reports come before its answers.
  auto nothing = [&](PageHandle& document) -> Result<bool> {
    if (auto r = document.call("Runtime.evaluate", {{"expression", "0"}}, deadline); !r)
      return std::unexpected(r.error());
    return true;
  };
  if (auto r = nothing(tab); !r) return std::unexpected(r.error());
  std::function<Result<bool>(PageHandle&)> probe = nothing;
  for (PageHandle* f : framesWithSessions(tab, deadline)) {
    commandLimit limit(after(framePatience));
    (void)probeFrame(*f, deadline, probe);
  }
  return {};
}

Result<void> hearBrowserLog(PageHandle& tab, pageLog& log, Deadline deadline) {
  tab.log = &log;
  // Frames attached from now on are asked as they come.
  std::vector<PageHandle*> others = framesWithSessions(tab, deadline);
  auto runtime = tab.send("Runtime.enable");
  auto browserLog = tab.send("Log.enable");
  if (!runtime) return std::unexpected(runtime.error());
  if (!browserLog) return std::unexpected(browserLog.error());
  for (PageHandle* f : others) {
    std::function<Result<bool>(PageHandle&)> enable = [&](PageHandle& frame) -> Result<bool> {
      if (auto r = frame.call("Runtime.enable", {}, deadline); !r) return std::unexpected(r.error());
      if (auto r = frame.call("Log.enable", {}, deadline); !r) return std::unexpected(r.error());
      return true;
    };
    commandLimit limit(after(framePatience));
    (void)probeFrame(*f, deadline, enable);
  }
  // The replay comes before the answer.
  if (auto r = tab.conn().reply(*runtime, deadline); !r) return std::unexpected(r.error());
  if (auto r = tab.conn().reply(*browserLog, deadline); !r) return std::unexpected(r.error());
  log.resolveObjects(tab.conn(), deadline);
  return {};
}
