// The wire: HTTP GET and a WebSocket of text messages, with deadlines.
// The only part of the program that sees Beast and Asio.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devtools/client.h"

namespace devtools {

class WebSocket {
 public:
  // Connects to host:port and performs the WebSocket handshake for target.
  static Result<std::unique_ptr<WebSocket>> open(const std::string& host, const std::string& port,
                                                 const std::string& target, Deadline deadline);
  ~WebSocket();

  Result<void> write(const std::string& text, Deadline deadline);

  // The next whole message. A read that outlives its deadline stays pending
  // and delivers its message to the next call, so no message is lost.
  Result<std::string> read(Deadline deadline);

 private:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace devtools
