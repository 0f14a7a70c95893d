// A blocking HTTP/1.1 client for the tests: one request per connection to a
// loopback port, any method, with a time limit. The browser's endpoints need
// more than GET (PUT /json/new), and tests sometimes ask the test server
// directly.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/errors.h"

struct HttpReply {
  int status = 0;
  std::string body;
  std::string location;  // the Location header, empty when absent
};

// Sends method target to 127.0.0.1:port (with body as JSON, when there is
// one, and the Authorization header's value, when there is one) and reads
// the whole answer. Fails with the library's error text (or
// "context deadline exceeded" after timeout).
Result<HttpReply> httpRequest(std::string_view method, int port, std::string_view target,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10),
                              std::string_view body = {}, std::string_view authorization = {});
