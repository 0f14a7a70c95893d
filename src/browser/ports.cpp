/*
 * Probes loopback ports with real TCP connects and asks the kernel for an unused port. isPortOpen
 * resolves the loopback host and tries its addresses in turn; findFreePort builds on it, taking a
 * port where no connect succeeds as free. freePort instead binds a listening socket, reads its
 * number and closes it, so the port is reported but not reserved.
 */
#include "browser/ports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "browser/browser.h"

namespace {

constexpr int probeTimeoutMs = 500;

// A non-blocking connect to one address, given up after the probe timeout.
bool connectsWithin(const addrinfo* ai, int timeoutMs) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      // A socket also turns writable when the connect has failed, so SO_ERROR tells the two apart:
      // 0 means connected, a refused port leaves ECONNREFUSED.
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool isPortOpen(int64_t port) {
  if (port < 0 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(loopbackHost, std::to_string(port).c_str(), &hints, &res) != 0) return false;
  bool open = false;
  for (const addrinfo* ai = res; ai && !open; ai = ai->ai_next) open = connectsWithin(ai, probeTimeoutMs);
  ::freeaddrinfo(res);
  return open;
}

int64_t findFreePort(int64_t start) {
  for (int64_t p = start; p < start + 100; p++)
    if (!isPortOpen(p)) return p;
  return start + 100;
}

Result<int64_t> freePort() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool v6 = fd >= 0;
  if (!v6) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(fmt::format("failed to find free port: {}", std::strerror(errno)));
  int rc;
  if (v6) {
    // With IPV6_V6ONLY off, the wildcard socket covers IPv4 too, so the port found is free in both
    // families.
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc == 0) rc = ::listen(fd, 1);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // The bind asked for port 0, so the kernel chose one; getsockname tells which.
  if (rc == 0) rc = ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(fmt::format("failed to find free port: {}", std::strerror(err)));
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}
