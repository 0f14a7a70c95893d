#include "devtools/client.h"
#include "base/limits.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <deque>
#include <new>
#include <sys/mman.h>
#include <unordered_map>
#include <utf8proc.h>

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/surrogates.h"
#include "base/text.h"
#include "devtools/transport.h"

namespace devtools {

namespace json = boost::json;

namespace {

// VORN_TRACE=1 in the environment writes every message to and from the
// browser to standard error, with the time since the process started: where
// a command's time goes, call by call.
const Clock::time_point processStart = Clock::now();
const bool tracing = [] {
  const char* v = std::getenv("VORN_TRACE");
  return v && *v && std::string_view(v) != "0";
}();

void trace(std::string_view arrow, std::string_view what, size_t bytes) {
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - processStart).count();
  fmt::print(stderr, "vorn trace {:9.3f} ms {} {} ({} B)\n", ms, arrow, what, bytes);
}

// The browser's messages for a call on a document or an object of it that
// is gone (the page navigated or closed meanwhile).
bool goneMessage(std::string_view text) {
  return text.find("Cannot find context with specified id") != std::string_view::npos ||
         text.find("Execution context was destroyed") != std::string_view::npos ||
         text.find("Could not find object with given id") != std::string_view::npos ||
         text.find("Inspected target navigated or closed") != std::string_view::npos;
}

// The text with every byte that is not part of a UTF-8 character replaced
// by U+FFFD. The browser drops a message that is not UTF-8 without a word,
// so the call would wait for a reply that never comes; such bytes reach us
// in arguments from a terminal that is not set to UTF-8.
std::string validUtf8(std::string text) {
  const auto* begin = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* p = begin;
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  std::string out;
  bool replaced = false;
  while (left > 0) {
    // Runs of ASCII, nearly all of a message, pass without a character's
    // decoding each.
    if (*p < 0x80) {
      const auto* q = p;
      while (left > 0 && *q < 0x80) {
        q++;
        left--;
      }
      if (replaced) out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
      p = q;
      continue;
    }
    utf8proc_int32_t r;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &r);
    if (n <= 0) {
      if (!replaced) out.assign(text, 0, static_cast<size_t>(p - begin));
      replaced = true;
      out += "\xef\xbf\xbd";
      n = 1;
    } else if (replaced) {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    p += n;
    left -= n;
  }
  return replaced ? out : text;
}

}  // namespace

// The size from which a message's values are allocated together.
constexpr size_t largeMessage = 64 * 1024;

constexpr size_t hugePage = 2 * 1024 * 1024;

// Memory straight from the kernel in whole huge pages, where the system
// grants them: the values of a large answer fill tens of megabytes, and
// faulting those in page by page of 4 KiB costs more than parsing them.
class hugePageResource final : public json::memory_resource {
  static size_t rounded(size_t n) { return (n + hugePage - 1) / hugePage * hugePage; }

  void* do_allocate(size_t n, size_t) override {
    size_t size = rounded(n);
    // One huge page more than asked, so that the block can start on a huge
    // page boundary; the ends outside it go back at once.
    size_t mapped = size + hugePage;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start) ::munmap(p, aligned - start);
    if (uintptr_t end = start + mapped, used = aligned + size; end > used)
      ::munmap(reinterpret_cast<void*>(used), end - used);
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }

  void do_deallocate(void* p, size_t n, size_t) override { ::munmap(p, rounded(n)); }

  bool do_is_equal(const json::memory_resource& other) const noexcept override { return this == &other; }
};

json::storage_ptr largeMessageStorage(size_t size) {
  static hugePageResource pages;
  return json::make_shared_resource<json::monotonic_resource>(size, json::storage_ptr(&pages));
}

struct Connection::Impl {
  std::unique_ptr<WebSocket> ws;
  int64_t nextId = 1;
  std::unordered_map<int64_t, json::object> replies;
  std::deque<Event> events;
  size_t eventLimit = defaultEventLimit;
  uint64_t dropped = 0;  // events dropped from the front of the queue so far
  std::function<void(const Event&)> hook;
  // Set when a message taken by the streaming hook has ended.
  bool streamEnded = false;

  // Reads one message and files it as a reply or an event.
  Result<void> pump(Deadline deadline) {
    auto msg = ws->read(deadline);
    if (!msg) return std::unexpected(msg.error());
    if (msg->empty()) {
      streamEnded = true;
      return {};
    }
    boost::system::error_code ec;
    // A large answer (a page's whole accessibility tree runs to megabytes)
    // becomes hundreds of thousands of small values: they come from one
    // growing arena, shared by whatever part of the answer is kept, rather
    // than from a heap allocation each.
    json::storage_ptr storage;
    if (msg->size() >= largeMessage) storage = largeMessageStorage(msg->size());
    json::value v = parseJsonText(*msg, ec, std::move(storage));
    // Dropping a message would leave whoever waits for it waiting in vain:
    // the wait fails instead.
    if (ec) return fail("the browser sent a message that is not JSON: " + ec.message());
    if (!v.is_object()) return fail("the browser sent a message that is not a JSON object");
    json::object& o = v.as_object();
    if (auto* id = o.if_contains("id"); id && id->is_int64()) {
      if (tracing) trace("<-", fmt::format("#{}{}", id->as_int64(), o.contains("error") ? " error" : ""), msg->size());
      replies.emplace(id->as_int64(), std::move(o));
      return {};
    }
    Event e;
    if (auto* m = o.if_contains("method"); m && m->is_string()) e.method = m->as_string();
    if (auto* s = o.if_contains("sessionId"); s && s->is_string()) e.sessionId = s->as_string();
    if (auto* p = o.if_contains("params"); p && p->is_object()) e.params = std::move(p->as_object());
    if (tracing) trace("<-", e.method, msg->size());
    if (hook) hook(e);
    events.push_back(std::move(e));
    trim();
    return {};
  }

  void trim() {
    while (events.size() > eventLimit) {
      events.pop_front();
      dropped++;
    }
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::~Connection() = default;

Result<std::unique_ptr<Connection>> Connection::open(const std::string& url, Deadline deadline) {
  auto where = parseWebSocketAddress(url);
  if (!where) return std::unexpected(where.error());
  return open(*where, deadline);
}

Result<std::unique_ptr<Connection>> Connection::open(const httpAddress& at, Deadline deadline) {
  if (tracing) trace("..", "opening the WebSocket", 0);
  auto ws = WebSocket::open(at, deadline);
  if (!ws) return std::unexpected(ws.error());
  if (tracing) trace("..", "WebSocket open", 0);
  auto impl = std::make_unique<Impl>();
  impl->ws = std::move(*ws);
  return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

Result<int64_t> Connection::send(std::string_view method, json::object params,
                                 std::string_view sessionId) {
  int64_t id = impl_->nextId++;
  json::object msg;
  msg["id"] = id;
  msg["method"] = method;
  msg["params"] = std::move(params);
  if (!sessionId.empty()) msg["sessionId"] = sessionId;
  // Writes are small and the socket takes them at once; a stuck write means a
  // stuck browser, which the reply's deadline then reports.
  std::string text = validUtf8(json::serialize(msg));
  if (tracing) trace("->", fmt::format("#{} {}{}", id, method, sessionId.empty() ? "" : " (page)"), text.size());
  auto written = impl_->ws->write(std::move(text), after(writeTimeout));
  if (!written) return std::unexpected(written.error());
  return id;
}

Result<json::object> Connection::reply(int64_t id, Deadline deadline) {
  deadline = capped(deadline);
  if (tracing && !impl_->replies.contains(id)) trace("..", fmt::format("waiting for #{}", id), 0);
  for (;;) {
    if (auto it = impl_->replies.find(id); it != impl_->replies.end()) {
      json::object msg = std::move(it->second);
      impl_->replies.erase(it);
      if (auto* err = msg.if_contains("error")) {
        std::string text = "unknown protocol error";
        if (err->is_object())
          if (auto* m = err->as_object().if_contains("message"); m && m->is_string())
            text = m->as_string();
        ErrorKind kind = goneMessage(text) ? ErrorKind::contextGone : ErrorKind::other;
        return fail(std::move(text), kind);
      }
      if (auto* r = msg.if_contains("result"); r && r->is_object()) return std::move(r->as_object());
      return json::object{};
    }
    if (auto pumped = impl_->pump(deadline); !pumped) return std::unexpected(pumped.error());
  }
}

Result<void> Connection::replyStream(int64_t id, Deadline deadline,
                                     const std::function<void(std::string_view)>& part) {
  deadline = capped(deadline);
  // A result follows the id; an error is small and read as a reply.
  std::string head = fmt::format("{{\"id\":{},\"result\":", id);
  impl_->streamEnded = false;
  surrogateMender mender;
  impl_->ws->setStreaming([&head](std::string_view h) { return h.starts_with(head); },
                          [&](std::string_view p) { mender.feed(p, part); });
  struct Unset {
    WebSocket& ws;
    ~Unset() { ws.setStreaming({}, {}); }
  } unset{*impl_->ws};
  for (;;) {
    if (impl_->streamEnded) {
      mender.finish(part);
      return {};
    }
    // An error, or a reply filed as a value before it was wanted in parts.
    if (impl_->replies.contains(id)) {
      auto r = reply(id, deadline);
      if (!r) return std::unexpected(r.error());
      part(json::serialize(json::object{{"id", id}, {"result", std::move(*r)}}));
      return {};
    }
    if (auto pumped = impl_->pump(deadline); !pumped) return std::unexpected(pumped.error());
  }
}

Result<json::object> Connection::call(std::string_view method, json::object params,
                                      std::string_view sessionId, Deadline deadline) {
  auto id = send(method, std::move(params), sessionId);
  if (!id) return std::unexpected(id.error());
  return reply(*id, deadline);
}

Result<Event> Connection::waitEvent(std::string_view method, std::string_view sessionId,
                                    const std::function<bool(const Event&)>& match,
                                    Deadline deadline) {
  deadline = capped(deadline);
  // seen counts the events already looked at since the start, dropped ones
  // included, so that trimming the queue's front does not skip any.
  uint64_t seen = impl_->dropped;
  for (;;) {
    auto& q = impl_->events;
    if (seen < impl_->dropped) seen = impl_->dropped;
    for (size_t i = seen - impl_->dropped; i < q.size(); i++, seen++) {
      if ((method.empty() || q[i].method == method) && q[i].sessionId == sessionId &&
          (!match || match(q[i]))) {
        Event e = std::move(q[i]);
        q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
        return e;
      }
    }
    if (auto pumped = impl_->pump(deadline); !pumped) return std::unexpected(pumped.error());
  }
}

void Connection::setEventHook(std::function<void(const Event&)> hook) { impl_->hook = std::move(hook); }

std::vector<Event> Connection::takeEvents() {
  std::vector<Event> out(std::make_move_iterator(impl_->events.begin()), std::make_move_iterator(impl_->events.end()));
  impl_->dropped += impl_->events.size();
  impl_->events.clear();
  return out;
}

void Connection::setEventLimit(size_t limit) {
  impl_->eventLimit = limit;
  impl_->trim();
}

size_t Connection::queuedEvents() const { return impl_->events.size(); }

}  // namespace devtools
