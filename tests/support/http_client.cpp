#include "base/errors.h"
#include "http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A timeout gets a fixed text; other errors keep the library's own message.
Result<HttpReply> failed(const beast::error_code& ec) {
  if (ec == beast::error::timeout) return fail("context deadline exceeded");
  return fail(ec.message());
}

}  // namespace

Result<HttpReply> httpRequest(std::string_view method, int port, std::string_view target,
                              std::chrono::milliseconds timeout, std::string_view body,
                              std::string_view authorization) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::error_code ec;

  // One deadline for the whole exchange, set on the stream.
  stream.expires_after(timeout);
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  stream.socket().open(tcp::v4(), ec);
  if (ec) return failed(ec);
  // The stream's deadline applies only to asynchronous operations, hence no plain connect. run()
  // returns once the handler has set ec.
  stream.async_connect(endpoint, [&](beast::error_code e) { ec = e; });
  ioc.run();
  if (ec) return failed(ec);

  // The request. The browser's endpoints check Host against DNS rebinding,
  // and accept a numeric loopback address.
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::connection, "close");
  if (!authorization.empty()) req.set(http::field::authorization, authorization);
  if (!body.empty()) {
    req.set(http::field::content_type, "application/json; charset=utf-8");
    req.body() = std::string(body);
  }
  // Must follow the body, whose size it turns into Content-Length. A PUT without a body gets a
  // length of 0.
  req.prepare_payload();
  // A context that ran out of work stays stopped. Without restart(), run() would return at once
  // and ec would still show the connect's success.
  ioc.restart();
  http::async_write(stream, req, [&](beast::error_code e, std::size_t) { ec = e; });
  ioc.run();
  if (ec) return failed(ec);

  // The answer, read whole.
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  ioc.restart();
  http::async_read(stream, buffer, res, [&](beast::error_code e, std::size_t) { ec = e; });
  ioc.run();
  if (ec) return failed(ec);

  // The reply is already complete, so an error here is ignored; the peer may have closed first.
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return HttpReply{static_cast<int>(res.result_int()), std::move(res.body()),
                   std::string(res[http::field::location])};
}
