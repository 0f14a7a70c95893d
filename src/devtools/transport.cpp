#include "devtools/transport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <fmt/format.h>
#include <mutex>

#include "base/base64.h"
#include "base/text.h"

namespace devtools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
namespace ssl = asio::ssl;
using boost::system::error_code;

namespace {

Error errorOf(const error_code& ec) { return Error{ec.message()}; }

// What every TLS connection trusts: the system's certificate store (or
// SSL_CERT_FILE and SSL_CERT_DIR where they are set); the peer must show a
// certificate for the host it was asked for.
void trustSystemStore(ssl::context& ctx) {
  error_code ignored;
  ctx.set_default_verify_paths(ignored);
  ctx.set_verify_mode(ssl::verify_peer, ignored);
}

// A TLS stream over a new socket, verifying host and naming it to the
// server (SNI, for servers that hold several names).
void expectPeer(beast::ssl_stream<tcp::socket>& stream, const std::string& host) {
  error_code notAddress;
  (void)asio::ip::make_address(host, notAddress);
  if (notAddress) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  stream.set_verify_callback(ssl::host_name_verification(host));
}

// A TLS failure as people read it: OpenSSL's reason, such as "certificate
// verify failed".
Error tlsErrorOf(const error_code& ec) {
  if (ec.category() == asio::error::get_ssl_category()) {
    std::string reason = ec.message();
    if (auto paren = reason.find(" ("); paren != std::string::npos) reason.resize(paren);
    return Error{"TLS: " + reason};
  }
  return errorOf(ec);
}

// Runs handlers until done() holds. At the deadline, cancel() is called and,
// when drain is set, the cancelled operations are run to their end; the result
// is then false.
template <class Done, class Cancel>
bool runUntil(asio::io_context& ioc, Done done, Deadline deadline, Cancel cancel,
              bool drain = true) {
  ioc.restart();
  while (!done()) {
    std::size_t n = deadline.bounded() ? ioc.run_one_until(deadline.time()) : ioc.run_one();
    if (n == 0 && !done()) {
      if (ioc.stopped() && !deadline.passed()) return false;
      cancel();
      if (!drain) return false;
      ioc.restart();
      while (!done() && ioc.run_one() > 0) {
      }
      return false;
    }
  }
  return true;
}

// "localhost" is ::1 and 127.0.0.1; browsers listen on the IPv4 address by
// default, so try that first instead of paying a refused ::1.
// A command asks for the same host several times (HTTP, then the WebSocket):
// the answer is kept for the life of the process, shared by its threads.
std::vector<tcp::endpoint> resolve(asio::io_context& ioc, const std::string& host,
                                   const std::string& port, error_code& ec) {
  static std::mutex lock;
  static std::string lastKey;
  static std::vector<tcp::endpoint> lastEndpoints;
  std::string key = host + ":" + port;
  {
    std::lock_guard held(lock);
    if (key == lastKey) return lastEndpoints;
  }
  std::vector<tcp::endpoint> eps;
  // localhost is the loopback addresses, whatever the system's files say
  // (as browsers hold it too): asking the resolver reads four of them, a
  // millisecond of every command.
  if (equalFold(host, "localhost")) {
    auto number = parseInt(port);
    if (number && *number > 0 && *number <= 65535) {
      auto p = static_cast<unsigned short>(*number);
      return {tcp::endpoint(asio::ip::address_v4::loopback(), p), tcp::endpoint(asio::ip::address_v6::loopback(), p)};
    }
  }
  tcp::resolver resolver(ioc);
  auto results = resolver.resolve(host, port, ec);
  if (ec) return eps;
  for (const auto& r : results)
    if (r.endpoint().address().is_v4()) eps.push_back(r.endpoint());
  for (const auto& r : results)
    if (!r.endpoint().address().is_v4()) eps.push_back(r.endpoint());
  std::lock_guard held(lock);
  lastKey = key;
  lastEndpoints = eps;
  return eps;
}

// The Host header's value: host:port.
std::string hostField(const httpAddress& at) { return fmt::format("{}:{}", addressHost(at.host), at.port); }

std::string basicAuthorization(std::string_view credentials) {
  return fmt::format("Basic {}", encodeBase64(credentials));
}

}  // namespace

std::vector<Result<std::string>> httpGetMany(const std::string& host, int64_t port,
                                             const std::vector<std::string>& paths,
                                             Deadline deadline) {
  std::vector<Result<std::string>> out;
  asio::io_context ioc;
  std::string portText = std::to_string(port);
  error_code ec;
  auto endpoints = resolve(ioc, host, portText, ec);
  if (ec) {
    for (size_t i = 0; i < paths.size(); i++) out.push_back(fail(ec.message()));
    return out;
  }

  struct Get {
    tcp::socket socket;
    http::request<http::empty_body> req;
    http::response<http::string_body> res;
    beast::flat_buffer buffer;
    error_code ec;
    bool done = false;
  };
  std::vector<std::unique_ptr<Get>> gets;
  for (const auto& path : paths) {
    auto g = std::make_unique<Get>(Get{tcp::socket(ioc), {}, {}, {}, {}, false});
    g->req = http::request<http::empty_body>(http::verb::get, path, 11);
    g->req.set(http::field::host, host + ":" + portText);
    gets.push_back(std::move(g));
  }
  // Each GET: connect, send, read; all of them under way at once.
  for (auto& gp : gets) {
    Get* g = gp.get();
    asio::async_connect(g->socket, endpoints, [g](error_code ec, const tcp::endpoint&) {
      if (ec) {
        g->ec = ec;
        g->done = true;
        return;
      }
      http::async_write(g->socket, g->req, [g](error_code ec, std::size_t) {
        if (ec) {
          g->ec = ec;
          g->done = true;
          return;
        }
        http::async_read(g->socket, g->buffer, g->res, [g](error_code ec, std::size_t) {
          g->ec = ec;
          g->done = true;
        });
      });
    });
  }
  auto allDone = [&] {
    for (auto& g : gets)
      if (!g->done) return false;
    return true;
  };
  bool inTime = runUntil(ioc, allDone, deadline, [&] {
    for (auto& g : gets) {
      error_code ignored;
      g->socket.close(ignored);
    }
  });
  for (auto& g : gets) {
    if (!g->done || (!inTime && g->ec))
      out.push_back(deadlineError());
    else if (g->ec)
      out.push_back(std::unexpected(errorOf(g->ec)));
    else
      out.push_back(std::move(g->res.body()));
    error_code ignored;
    g->socket.close(ignored);
  }
  return out;
}

Result<std::string> httpGet(const std::string& host, int64_t port, const std::string& path,
                            Deadline deadline) {
  auto all = httpGetMany(host, port, {path}, deadline);
  return std::move(all.front());
}

Result<httpAnswer> httpRequest(std::string_view method, const httpAddress& at, const std::string& target,
                               const std::string& body, Deadline deadline) {
  const std::string& host = at.host;
  bool tls = at.tls;
  asio::io_context ioc;
  std::string portText = std::to_string(at.port);
  error_code ec;
  auto endpoints = resolve(ioc, host, portText, ec);
  if (ec) return std::unexpected(errorOf(ec));
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  req.set(http::field::host, hostField(at));
  if (!at.credentials.empty()) req.set(http::field::authorization, basicAuthorization(at.credentials));
  if (!body.empty()) {
    req.set(http::field::content_type, "application/json; charset=utf-8");
    req.body() = body;
  }
  req.prepare_payload();
  http::response<http::string_body> res;
  beast::flat_buffer buffer;
  bool done = false;
  tcp::socket plain(ioc);
  std::optional<ssl::context> ctx;
  std::optional<beast::ssl_stream<tcp::socket>> secure;
  if (tls) {
    ctx.emplace(ssl::context::tls_client);
    trustSystemStore(*ctx);
    secure.emplace(ioc, *ctx);
    expectPeer(*secure, host);
  }
  tcp::socket& lowest = secure ? secure->next_layer() : plain;
  auto finish = [&](error_code e) {
    ec = e;
    done = true;
  };
  // Send, then read.
  auto exchange = [&](auto& stream) {
    http::async_write(stream, req, [&](error_code e, std::size_t) {
      if (e) return finish(e);
      http::async_read(stream, buffer, res, [&](error_code e, std::size_t) { finish(e); });
    });
  };
  // Connect, and over TLS the handshake first.
  asio::async_connect(lowest, endpoints, [&](error_code e, const tcp::endpoint&) {
    if (e) return finish(e);
    if (!secure) return exchange(plain);
    secure->async_handshake(ssl::stream_base::client, [&](error_code e) {
      if (e) return finish(e);
      exchange(*secure);
    });
  });
  bool inTime = runUntil(ioc, [&] { return done; }, deadline, [&] {
    error_code ignored;
    lowest.close(ignored);
  });
  error_code ignored;
  lowest.close(ignored);
  if (!done || (!inTime && ec)) return deadlineError();
  // A server that closes without TLS's own ending has still sent its whole answer.
  if (ec && !(secure && ec == ssl::error::stream_truncated && res.result_int() != 0)) return std::unexpected(tlsErrorOf(ec));
  return httpAnswer{static_cast<int>(res.result_int()), std::move(res.body())};
}

struct WebSocket::Impl {
  asio::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  // Over TLS (wss://), the stream is this one instead.
  std::optional<ssl::context> tlsContext;
  std::optional<websocket::stream<beast::ssl_stream<tcp::socket>>> wss;

  // f on the WebSocket stream in use.
  template <class F>
  decltype(auto) stream(F&& f) {
    if (wss) return f(*wss);
    return f(ws);
  }
  tcp::socket& socket() { return wss ? beast::get_lowest_layer(*wss) : beast::get_lowest_layer(ws); }
  // A message is read in parts straight into the text handed out, never
  // copied: a large page's accessibility tree is tens of megabytes.
  std::string incoming;
  // The read takes its buffer by reference: it must outlive the read.
  std::optional<asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>> buffer;
  bool reading = false;
  std::deque<std::string> inbox;
  std::optional<error_code> readError;

  // Streaming: the hook, and the state of the message under way.
  std::function<bool(std::string_view)> wants;
  std::function<void(std::string_view)> part;
  enum class Mode { undecided, kept, streamed, dropped } mode = Mode::undecided;

  // The most read into memory at a time while streaming.
  static constexpr size_t partSize = 256 * 1024;

  void readPart() {
    reading = true;
    buffer.emplace(asio::dynamic_buffer(incoming));
    stream([this](auto& s) { s.async_read_some(*buffer, partSize, [this](error_code e, std::size_t) { onPart(e); }); });
  }

  void onPart(error_code e) {
    incoming.resize(buffer->size());
    buffer.reset();
    if (e) {
      reading = false;
      readError = e;
      return;
    }
    bool done = stream([](auto& s) { return s.is_message_done(); });
    if (mode == Mode::undecided && (incoming.size() >= headSize || done))
      mode = wants && wants(std::string_view(incoming).substr(0, headSize)) ? Mode::streamed : Mode::kept;
    if (mode == Mode::streamed || mode == Mode::dropped) {
      if (mode == Mode::streamed && part) part(incoming);
      incoming.clear();
    }
    if (!done) {
      readPart();
      return;
    }
    if (mode == Mode::dropped) {
      // Nobody waits for it: on to the next message.
      mode = Mode::undecided;
      readPart();
      return;
    }
    reading = false;
    // A streamed message leaves an empty text behind to say it ended.
    inbox.push_back(mode == Mode::kept ? std::move(incoming) : std::string());
    incoming = std::string();
    mode = Mode::undecided;
  }
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;

Result<std::unique_ptr<WebSocket>> WebSocket::open(const httpAddress& at, Deadline deadline) {
  const std::string& host = at.host;
  std::string port = std::to_string(at.port);
  bool tls = at.tls;
  auto impl = std::make_unique<Impl>();
  error_code ec;
  auto endpoints = resolve(impl->ioc, host, port, ec);
  if (ec) return std::unexpected(errorOf(ec));

  Impl* p = impl.get();
  if (tls) {
    p->tlsContext.emplace(ssl::context::tls_client);
    trustSystemStore(*p->tlsContext);
    p->wss.emplace(p->ioc, *p->tlsContext);
    expectPeer(p->wss->next_layer(), host);
  }
  bool done = false;
  auto& lowest = p->socket();
  auto finish = [&](error_code e) {
    ec = e;
    done = true;
  };
  std::string authorization = at.credentials.empty() ? "" : basicAuthorization(at.credentials);
  websocket::response_type answer;
  auto upgrade = [&](auto& s) {
    s.set_option(websocket::stream_base::decorator([&authorization](websocket::request_type& req) {
      req.set(http::field::user_agent, "vorn");
      if (!authorization.empty()) req.set(http::field::authorization, authorization);
    }));
    // Browsers send large messages (whole documents, screenshots, a large
    // page's accessibility tree), but an endpoint that announces more than
    // this would only fill the memory.
    s.read_message_max(maxMessageSize);
    s.async_handshake(answer, hostField(at), at.path, finish);
  };
  // TCP connection, over TLS its handshake, then the upgrade request.
  asio::async_connect(lowest, endpoints, [&](error_code e, const tcp::endpoint&) {
    if (e) return finish(e);
    lowest.set_option(tcp::no_delay(true), e);
    if (!p->wss) return upgrade(p->ws);
    p->wss->next_layer().async_handshake(ssl::stream_base::client, [&](error_code e) {
      if (e) return finish(e);
      upgrade(*p->wss);
    });
  });
  bool inTime = runUntil(p->ioc, [&] { return done; }, deadline, [&] {
    error_code ignored;
    lowest.close(ignored);
  });
  if (!inTime) return deadlineError();
  if (ec == websocket::error::upgrade_declined)
    return fail(fmt::format("the WebSocket was refused: HTTP {} {}", answer.result_int(),
                            std::string_view(answer.reason())));
  if (ec) return std::unexpected(tlsErrorOf(ec));
  return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

Result<void> WebSocket::write(const std::string& text, Deadline deadline) {
  bool done = false;
  error_code ec;
  impl_->stream([&](auto& s) {
    s.text(true);
    s.async_write(asio::buffer(text), [&](error_code e, std::size_t) {
      ec = e;
      done = true;
    });
  });
  bool inTime = runUntil(impl_->ioc, [&] { return done; }, deadline, [&] {
    error_code ignored;
    impl_->socket().close(ignored);
  });
  if (!inTime) return deadlineError();
  if (ec) return std::unexpected(errorOf(ec));
  return {};
}

Result<std::string> WebSocket::read(Deadline deadline) {
  Impl* p = impl_.get();
  auto ready = [p] { return !p->inbox.empty() || p->readError.has_value(); };
  if (!ready() && !p->reading) p->readPart();
  // A read that outlives the deadline is left pending, not cancelled: the
  // message it brings later belongs to a later call.
  bool inTime = runUntil(p->ioc, ready, deadline, [] {}, false);
  if (!p->inbox.empty()) {
    std::string msg = std::move(p->inbox.front());
    p->inbox.pop_front();
    return msg;
  }
  if (p->readError) {
    if (*p->readError == websocket::error::closed || *p->readError == asio::error::eof)
      return fail("the browser closed the connection", ErrorKind::closed);
    if (*p->readError == websocket::error::message_too_big)
      return fail(fmt::format("the browser sent a message larger than {} MiB", WebSocket::maxMessageSize >> 20));
    return std::unexpected(errorOf(*p->readError));
  }
  (void)inTime;
  return deadlineError();
}

void WebSocket::setStreaming(std::function<bool(std::string_view)> wants,
                             std::function<void(std::string_view)> part) {
  Impl* p = impl_.get();
  if (!part && p->mode == Impl::Mode::streamed) p->mode = Impl::Mode::dropped;
  p->wants = std::move(wants);
  p->part = std::move(part);
}

}  // namespace devtools
