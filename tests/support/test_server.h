// The HTTP server that gives the browser its pages during tests: fixture
// files, status codes, redirects and slow answers, on the loopback interface
// at a port the operating system picks.
//
// Routes (the query string is ignored unless named):
//   /<file>             a file under tests/fixtures, typed by extension; else 404
//   /status/<code>      an HTML page "<title>status CODE</title>" with that
//                       status (200 to 599) and its reason text
//   /redirect?to=<path> 302 to the url-decoded path
//   /slow?ms=N[&body=H] 200 after N ms; H (url-decoded HTML) is the page's
//                       body, a default page when absent
//   /download/<name>    a file to save as name (Content-Disposition:
//                       attachment), holding the name and a line end
//   /hang-load          a page whose image comes from /slow?ms=15000, so its
//                       load event waits 15 s
//   /echo               an HTML page showing the method, the request target
//                       and the request body, each in a <pre> (ids method,
//                       target, body), for checking form submissions
//   any path given to serve(): that content
//
// All I/O runs on one background thread, asynchronously: a slow answer waits
// on a timer and never holds up other connections. stop() (and the
// destructor) abandons pending answers at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TestServer {
 public:
  // Starts listening on 127.0.0.1 at a free port, and on [::1] at the same port
  // when it is free there, so that "localhost" reaches it whichever address
  // the client tries first. ok() tells whether it listens.
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool ok() const { return port_ != 0; }
  // Why the server could not listen, when !ok().
  const std::string& error() const { return error_; }

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string url(std::string_view path) const;
  // "http://localhost:PORT" + path.
  std::string localhostUrl(std::string_view path) const;

  // Serves body at path (exact match, query ignored) from now on; replaces an
  // earlier body of that path. The server is shared by the tests of a binary,
  // so each test picks paths of its own.
  void serve(std::string path, std::string body,
             std::string contentType = "text/html; charset=utf-8");

  // The request targets received so far, in order of arrival; empty once
  // stopped.
  std::vector<std::string> requests() const;

  // Closes the listeners and every connection, drops pending answers, joins
  // the thread. Idempotent.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  int port_ = 0;
  std::string error_;
};
