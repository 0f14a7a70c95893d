/*
 * Answers HTTP requests from one background thread that runs a Boost.Asio context. Impl::accept
 * hands each new connection to a Session, which reads a request, asks Impl::route for an Answer,
 * writes it at once or after a timer, and reads again while the connection is kept alive. The
 * test's thread shares only the pages and the log with that thread, both under Impl's mutex. The
 * constructor must queue the accepts before the thread starts, and stop must join the thread
 * before it frees Impl.
 */
#include "test_server.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Response = http::response<http::string_body>;
constexpr std::string_view htmlType = "text/html; charset=utf-8";

// Decodes form style: "a+b%21" becomes "a b!". A percent sign without two hex digits after it
// stays as it is, so "5%" and "%zz" come out unchanged.
std::string urlDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      unsigned v = 0;
      auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      if (ec == std::errc() && p == s.data() + i + 3) {
        out += static_cast<char>(v);
        i += 2;
      } else {
        out += '%';
      }
    } else {
      out += s[i];
    }
  }
  return out;
}

// The url-decoded value of name in a query string, if present.
std::optional<std::string> queryParam(std::string_view query, std::string_view name) {
  // The first pair with the name wins. Names are compared undecoded, and a name without an equals
  // sign counts as present with an empty value: in "a&b=1", a gives "" and b gives "1".
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name)
      return eq == std::string_view::npos ? std::string() : urlDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string contentTypeOf(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", std::string(htmlType)},
      {".htm", std::string(htmlType)},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".jpg", "image/jpeg"},
      {".gif", "image/gif"},
  };
  // The extension is compared with its case, so "A.PNG" gets the default type.
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

Response makeResponse(unsigned status, std::string_view contentType, std::string body) {
  Response res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, contentType);
  res.set(http::field::cache_control, "no-store");
  // A 204 or 304 answer has no body, and Beast refuses one there.
  if (status != 204 && status != 304) res.body() = std::move(body);
  return res;
}

// What to answer, and how long to wait before answering.
struct Answer {
  Answer(Response r, std::chrono::milliseconds d = {}) : res(std::move(r)), delay(d) {}
  Response res;
  std::chrono::milliseconds delay;
};

Response notFound() {
  return makeResponse(404, htmlType, "<title>not found</title><p>not found</p>");
}

// The file under the fixtures directory that path names, refusing any path
// that climbs out of it.
std::optional<std::filesystem::path> fixtureFile(std::string_view path) {
  std::string decoded = urlDecode(path);
  // The check comes after decoding, so %2e%2e is refused like "..". A name that merely contains
  // two dots in a row, such as "a..b", is refused too.
  if (decoded.find("..") != std::string::npos || decoded.find('\0') != std::string::npos)
    return std::nullopt;
  std::filesystem::path file = std::filesystem::path(FIXTURES_DIR) / decoded.substr(1);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

Response fileResponse(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  // The input stream is tested, not data: inserting an empty file sets the fail bit on data alone,
  // so an empty fixture still gives 200 with an empty body.
  if (!in) return makeResponse(500, htmlType, "<p>cannot read fixture</p>");
  return makeResponse(200, contentTypeOf(file), std::move(data).str());
}

Response statusResponse(std::string_view codeText) {
  unsigned code = 0;
  const char* end = codeText.data() + codeText.size();
  auto [p, ec] = std::from_chars(codeText.data(), end, code);
  // The whole text must be a number in range: "/status/404" gives that status as asked, while
  // "/status/", "/status/40x" and "/status/600" end in the ordinary not found page.
  if (ec != std::errc() || p != end || code < 200 || code > 599) return notFound();
  std::string reason(http::obsolete_reason(static_cast<http::status>(code)));
  std::string page = "<title>status " + std::to_string(code) + "</title><p>" +
                     std::to_string(code) + " " + htmlEscape(reason) + "</p>";
  Response res = makeResponse(code, htmlType, std::move(page));
  res.reason(reason);
  return res;
}

Response redirectResponse(std::string_view query) {
  Response res = makeResponse(302, htmlType, "<p>redirecting</p>");
  res.set(http::field::location, queryParam(query, "to").value_or("/"));
  return res;
}

// /slow?ms=N&body=H: H (url-decoded) or a default page, after N ms.
Answer slowAnswer(std::string_view query) {
  // An unreadable number leaves n at 0 and a negative one is raised to 0, so both are answered
  // without delay; "12x" counts as 12. An empty "body=" is present and gives an empty page, not
  // the default one.
  std::string ms = queryParam(query, "ms").value_or("0");
  long n = 0;
  std::from_chars(ms.data(), ms.data() + ms.size(), n);
  auto body = queryParam(query, "body");
  return {makeResponse(200, htmlType, body ? *body : "<title>slow</title><p>slow answer</p>"),
          std::chrono::milliseconds(std::max(n, 0L))};
}

// /download/NAME: a file that the browser saves as NAME, holding "NAME\n".
Response downloadResponse(std::string_view name) {
  // The name is used as it stands in the target, without decoding: /download/a%20b.txt yields a
  // file holding "a%20b.txt" and a line end.
  Response res = makeResponse(200, "application/octet-stream", std::string(name) + "\n");
  res.set(http::field::content_disposition, "attachment; filename=\"" + std::string(name) + "\"");
  return res;
}

Response echoResponse(const http::request<http::string_body>& req) {
  // The request's parts are escaped so that markup in a submitted form shows up as text and cannot
  // alter the page that the test inspects.
  std::string page = "<title>echo</title><pre id=\"method\">" +
                     htmlEscape(std::string(req.method_string())) + "</pre><pre id=\"target\">" +
                     htmlEscape(std::string(req.target())) + "</pre><pre id=\"body\">" +
                     htmlEscape(req.body()) + "</pre>";
  return makeResponse(200, htmlType, std::move(page));
}

}  // namespace

struct TestServer::Impl {
  // Declared first and therefore destroyed last: the acceptors need their context while they
  // close, and the handlers still queued in it own the sessions.
  net::io_context ioc;
  std::vector<tcp::acceptor> acceptors;

  struct Page {
    std::string contentType, body;
  };
  mutable std::mutex mutex;  // guards pages and log: tests call in from their own thread
  // The transparent comparison lets route look up a string_view without building a string.
  std::map<std::string, Page, std::less<>> pages;
  std::vector<std::string> log;

  void accept(tcp::acceptor& acceptor);

  // Pages given to serve() first, then the fixed routes, then the fixtures.
  Answer route(const http::request<http::string_body>& req) {
    std::string_view target = req.target();
    auto qmark = target.find('?');
    std::string_view path = target.substr(0, qmark);
    std::string_view query = qmark == std::string_view::npos ? "" : target.substr(qmark + 1);
    {
      // The target is logged before the answer is made, so a test that has received an answer
      // finds its request in requests(). The page is copied into the response under the same lock,
      // which lets serve() replace it right afterwards.
      std::lock_guard lock(mutex);
      log.emplace_back(target);
      if (auto it = pages.find(path); it != pages.end())
        return makeResponse(200, it->second.contentType, it->second.body);
    }
    if (path.starts_with("/status/")) return statusResponse(path.substr(8));
    if (path == "/redirect") return redirectResponse(query);
    if (path == "/echo") return echoResponse(req);
    if (path == "/slow") return slowAnswer(query);
    if (path.starts_with("/download/")) return downloadResponse(path.substr(10));
    if (path == "/hang-load")
      return makeResponse(200, htmlType,
                          "<title>hang load</title><p>loading</p><img src=\"/slow?ms=15000\">");
    if (auto file = fixtureFile(path)) return fileResponse(*file);
    return notFound();
  }
};

namespace {

// One connection: read a request, answer it (after a delay for /slow), and
// again while the client keeps the connection alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // A session is owned by the handlers of its pending operations, each holding a shared pointer to
  // it. When a handler ends without starting another operation, the session is freed and its
  // socket closes. It must therefore be created with make_shared.
  Session(tcp::socket socket, TestServer::Impl& server)
      : stream_(std::move(socket)), timer_(stream_.get_executor()), server_(server) {}

  void read() {
    // The request is reset for each round, but buffer_ is kept, since it may already hold the
    // start of the client's next request.
    req_ = {};
    http::async_read(stream_, buffer_, req_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
                       self->respond();
                     });
  }

 private:
  void respond() {
    Answer answer = server_.route(req_);
    // The response moves into a member because async_write refers to it until its handler runs; a
    // local would be gone by then.
    res_ = std::move(answer.res);
    // The answer follows the client's wish about keeping the connection, and write() reads it back
    // from res_ to choose between another read and closing. prepare_payload sets the length header
    // from the body, so it comes after the body is in place.
    res_.keep_alive(req_.keep_alive());
    res_.prepare_payload();
    if (answer.delay.count() == 0) return write();
    timer_.expires_after(answer.delay);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->write();
    });
  }

  void write() {
    http::async_write(stream_, res_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec || !self->res_.keep_alive()) return self->close();
                        self->read();
                      });
  }

  void close() {
    beast::error_code ec;
    // Ends only the sending side, which tells the client that no more will come. The error is
    // ignored, as the client may have gone already.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  net::steady_timer timer_;
  TestServer::Impl& server_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  Response res_;
};

}  // namespace

void TestServer::Impl::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
    // A cancelled accept ends the chain. After another error no session is made, but the acceptor
    // goes on waiting for the next connection.
    if (ec == net::error::operation_aborted) return;
    if (!ec) std::make_shared<Session>(std::move(socket), *this)->read();
    accept(acceptor);
  });
}

namespace {

// An acceptor listening at address:port, or the error text.
std::optional<std::string> listenOn(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec && endpoint.address().is_v6()) acceptor.set_option(net::ip::v6_only(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  // The result is the error, so a caller's "if" is taken on failure. Each step above runs only if
  // those before it succeeded, so ec still holds the first error.
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {
  // Sessions and handlers refer to the acceptors by address: no reallocation.
  impl_->acceptors.reserve(2);
  auto& v4 = impl_->acceptors.emplace_back(impl_->ioc);
  // Port 0 lets the system choose; the choice is read back below and then asked for on IPv6 as
  // well.
  if (auto err = listenOn(v4, {net::ip::make_address_v4("127.0.0.1"), 0})) {
    error_ = "test server cannot listen: " + *err;
    return;
  }
  beast::error_code ec;
  port_ = v4.local_endpoint(ec).port();
  if (ec) {
    port_ = 0;
    error_ = "test server has no port: " + ec.message();
    return;
  }
  // Same port on the IPv6 loopback, for clients that try ::1 first for
  // "localhost"; without it they fall back to 127.0.0.1 anyway.
  auto& v6 = impl_->acceptors.emplace_back(impl_->ioc);
  // Failure here is no error: the acceptor is removed so that the loop below does not accept on
  // it, and ok() remains true.
  if (listenOn(v6, {net::ip::make_address_v6("::1"), static_cast<unsigned short>(port_)}))
    impl_->acceptors.pop_back();

  // run() returns as soon as the context has no work, so the accepts are queued before the thread
  // starts. Each one queues its successor, which keeps the thread running.
  for (auto& acceptor : impl_->acceptors) impl_->accept(acceptor);
  thread_ = std::thread([this] { impl_->ioc.run(); });
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  if (!impl_) return;
  // Stopping the context ends every pending read, write and timer; the
  // sessions they held are freed with the context below.
  impl_->ioc.stop();
  // The thread uses Impl until run() returns, so it is joined before the reset. After a failed
  // start there is no thread to join. The null impl_ then marks the server as stopped: serve()
  // does nothing and requests() is empty, while port() and url() keep their values.
  if (thread_.joinable()) thread_.join();
  impl_.reset();
}

std::string TestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string TestServer::localhostUrl(std::string_view path) const {
  return "http://localhost:" + std::to_string(port_) + std::string(path);
}

void TestServer::serve(std::string path, std::string body, std::string contentType) {
  if (!impl_) return;
  std::lock_guard lock(impl_->mutex);
  impl_->pages[std::move(path)] = {std::move(contentType), std::move(body)};
}

std::vector<std::string> TestServer::requests() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mutex);
  // The copy is made while the lock is held, so the caller gets a snapshot that later requests do
  // not change.
  return impl_->log;
}
