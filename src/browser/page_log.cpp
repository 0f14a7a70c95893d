#include "browser/page_log.h"

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/json_text.h"
#include "browser/page.h"

namespace json = boost::json;

namespace {

// A value of the page as the console would write it: a string as it is,
// an error by its stack, anything else by its description or value.
std::string remoteText(const json::value& v) {
  auto* o = v.if_object();
  if (!o) return {};
  if (auto* value = o->if_contains("value")) return defaultText(*value);
  std::string description = stringField(*o, "description");
  if (!description.empty()) return description;
  std::string type = stringField(*o, "type");
  if (type == "undefined") return "undefined";
  return stringField(*o, "unserializableValue");
}

// The address of the script that raised it, as the first call frame has it.
std::string scriptAddress(const json::object& params, const char* traceKey) {
  auto* trace = params.if_contains(traceKey);
  auto* frames = trace && trace->is_object() ? trace->as_object().if_contains("callFrames") : nullptr;
  if (!frames || !frames->is_array() || frames->as_array().empty()) return {};
  auto* first = frames->as_array().front().if_object();
  return first ? stringField(*first, "url") : std::string();
}

std::string timestampKey(const json::object& params) {
  auto* t = params.if_contains("timestamp");
  return t && t->is_number() ? fmt::format("{}", t->to_number<double>()) : std::string();
}

int64_t contextOf(const json::object& o) {
  auto* id = o.if_contains("executionContextId");
  return id && id->is_int64() ? id->as_int64() : 0;
}

}  // namespace

void pageErrorLog::add(std::string key, std::string text) {
  key += '\n' + text;
  if (!seen_.insert(key).second) return;
  seenOrder_.push_back(std::move(key));
  if (seenOrder_.size() > remembered) {
    seen_.erase(seenOrder_.front());
    seenOrder_.pop_front();
  }
  texts_.push_back(std::move(text));
  if (texts_.size() > limit) texts_.erase(texts_.begin());
}

void pageErrorLog::take(const devtools::Event& e, const PageHandle& tab) {
  bool ownSession = e.sessionId == tab.sessionId();
  bool frameSession = false;
  for (const auto& [frame, session] : tab.frameSessions) frameSession = frameSession || session == e.sessionId;
  if (!ownSession && !frameSession) return;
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
    if (stringField(e.params, "type") != "error") return;
    std::string text;
    if (auto* args = e.params.if_contains("args"); args && args->is_array())
      for (const auto& arg : args->as_array()) text += (text.empty() ? "" : " ") + remoteText(arg);
    add(timestampKey(e.params), text + origin(e.params, "stackTrace", ""));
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
    add(timestampKey(e.params),
        (rejection ? "unhandled rejection: " : "uncaught: ") + what + origin(*d, "stackTrace", stringField(*d, "url")));
  }
}
