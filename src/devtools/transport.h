// The wire: HTTP GET and a WebSocket of text messages, with deadlines.
// The only part of the program that sees Beast and Asio.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/client.h"

namespace devtools {

class WebSocket {
 public:
  // Connects to at's host and port and performs the WebSocket handshake
  // for its path, with its credentials, if any, as Basic authorization;
  // over TLS (wss://) when at says so, the server's certificate checked
  // against the system's store and host. A server that refuses the upgrade
  // fails with its status ("the WebSocket was refused: HTTP 401
  // Unauthorized").
  static Result<std::unique_ptr<WebSocket>> open(const httpAddress& at, Deadline deadline);
  ~WebSocket();

  Result<void> write(const std::string& text, Deadline deadline);

  // The largest message read: a larger one ends the connection with an error.
  static constexpr size_t maxMessageSize = size_t{256} << 20;

  // The next whole message. A read that outlives its deadline stays pending
  // and delivers its message to the next call, so no message is lost.
  // A message that the streaming hook took comes back as an empty text
  // (no message of the protocol is empty).
  Result<std::string> read(Deadline deadline);

  // A message is read in parts. Once its head (its first headSize bytes, or
  // all of it if shorter) is in, wants(head) decides whether its parts go to
  // part() as they arrive instead of being kept; part() then gets the head
  // first. Unset with empty functions. A message under way when the hook is
  // unset is read to its end and dropped.
  static constexpr size_t headSize = 64;
  void setStreaming(std::function<bool(std::string_view)> wants,
                    std::function<void(std::string_view)> part);

 private:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace devtools
