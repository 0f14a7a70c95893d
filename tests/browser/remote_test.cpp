// A browser reached by address (--cdp, VORN_CDP): only through its
// DevTools WebSocket, as a grid or a hosted browser gives it, or through
// its HTTP endpoint. A recording relay in front of the browser shows what
// vorn asked of it.
#include <boost/asio.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "browser/launch.h"
#include "browser/ports.h"
#include "browser_env.h"
#include "http_client.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Listens on 127.0.0.1 and relays every connection to the browser's port,
// noting the first line of each (the request that opened it).
class RecordingRelay {
 public:
  explicit RecordingRelay(int target) : target_(target), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RecordingRelay() {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      for (auto& s : sockets_) s->close(ignored);
    });
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> firstLines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  struct Pipe {
    std::shared_ptr<tcp::socket> from, to;
    std::array<char, 16384> buffer;
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket client) {
      if (ec) return;
      auto c = std::make_shared<tcp::socket>(std::move(client));
      auto s = std::make_shared<tcp::socket>(io_);
      boost::system::error_code connected;
      s->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(target_)), connected);
      if (!connected) {
        sockets_.push_back(c);
        sockets_.push_back(s);
        relay(std::make_shared<Pipe>(Pipe{c, s, {}}), true);
        relay(std::make_shared<Pipe>(Pipe{s, c, {}}), false);
      }
      accept();
    });
  }

  void relay(std::shared_ptr<Pipe> p, bool first) {
    p->from->async_read_some(asio::buffer(p->buffer), [this, p, first](boost::system::error_code ec, size_t n) {
      boost::system::error_code ignored;
      if (ec) {
        p->to->shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      if (first) {
        std::string_view data(p->buffer.data(), n);
        std::lock_guard lock(mutex_);
        lines_.emplace_back(data.substr(0, data.find("\r\n")));
      }
      asio::write(*p->to, asio::buffer(p->buffer.data(), n), ignored);
      relay(p, false);
    });
  }

  int target_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<tcp::socket>> sockets_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RemoteTest : public TabTest {
 protected:
  // The browser's WebSocket path, as its /json/version names it (asked by
  // the test, not by vorn).
  std::string socketPath() {
    auto version = httpRequest("GET", browserPort(), "/json/version", std::chrono::seconds(5));
    EXPECT_TRUE(version.has_value());
    if (!version) return {};
    std::string url(boost::json::parse(version->body).at("webSocketDebuggerUrl").as_string());
    return url.substr(url.find('/', url.find("://") + 3));
  }
  // vorn with the words, without --port: the browser is the one at address.
  RunResult remote(const std::string& address, std::vector<std::string> words) {
    words.insert(words.begin(), {"--cdp", address});
    return runVorn(words, {{"TMPDIR", tmpDir()}}, std::chrono::seconds(60));
  }
};

TEST_F(RemoteTest, EveryCommandWorksThroughTheBrowsersWebSocketAlone) {
  std::string tab = openTab(server().url("/hello.html"), false);
  RecordingRelay relay(browserPort());
  std::string address = "ws://127.0.0.1:" + std::to_string(relay.port()) + socketPath();

  struct {
    std::vector<std::string> words;
    std::string out;
  } steps[] = {
      {{"navigate", server().url("/form/fill.html")}, server().url("/form/fill.html") + "\n"},
      {{"url"}, server().url("/form/fill.html") + "\n"},
      {{"fill", "First", "Ada"}, "filled \"First\" = \"Ada\"\n"},
      {{"click", "Checked"}, "clicked \"Checked\"\n"},
      {{"wait", "Elsewhere"}, "found \"Elsewhere\"\n"},
      {{"js", "document.getElementById('check').checked"}, "true\n"},
      {{"texts", "--css", "#first"}, "{\"total\":1,\"texts\":[]}\n"},
  };
  for (const auto& s : steps) {
    RunResult r = remote(address, s.words);
    EXPECT_EQ(r.out, s.out) << s.words[0] << ": " << r.err;
    EXPECT_EQ(r.status, 0) << s.words[0] << ": " << r.err;
  }
  // The other commands, each on its main path.
  const std::vector<std::string> more[] = {
      {"navigate", server().url("/form/select.html")},
      {"select", "Country", "Greenland"},
      {"hover", "Fruit"},
      {"dblclick", "Fruit"},
      {"rightclick", "Fruit"},
      {"press", "Tab"},
      {"html"},
      {"styles", "--css", "#country"},
      {"console"},
      {"dialog", "accept"},
      {"resize", "800", "600"},
      {"reload"},
      {"back"},
      {"forward"},
      {"page", "0"},
      {"wait", "--css", "#country"},
  };
  for (const auto& words : more) {
    RunResult r = remote(address, words);
    EXPECT_EQ(r.status, 0) << words[0] << ": " << r.out << r.err;
    if (words[0] == "select") {
      r = remote(address, {"js", "window.changed"});
      EXPECT_EQ(r.out, "country=Greenland\n") << r.err;
    }
  }
  RunResult r = remote(address, {"navigate", server().url("/form/fill.html")});
  EXPECT_EQ(r.status, 0) << r.err;
  r = remote(address, {"pages"});
  EXPECT_NE(r.out.find("* [0] " + server().url("/form/fill.html")), std::string::npos) << r.out << r.err;
  r = remote(address, {"newpage", server().url("/pointer/upload.html")});
  EXPECT_EQ(r.status, 0) << r.err;
  r = remote(address, {"js", "document.title"});
  EXPECT_EQ(r.out, "Upload\n") << r.err;
  r = remote(address, {"snapshot"});
  EXPECT_NE(r.out.find("RootWebArea \"Upload\""), std::string::npos) << r.out << r.err;
  r = remote(address, {"screenshot", tmpDir() + "/shot.png", "--png"});
  EXPECT_EQ(r.out, tmpDir() + "/shot.png\n") << r.err;
  // A file to upload is the browser's machine's to read.
  r = remote(address, {"upload", "#photo", "/etc/hostname"});
  EXPECT_EQ(r.out, "uploaded /etc/hostname (a path that the browser at " + address + " reads on its own machine)\n")
      << r.err;
  r = remote(address, {"closepage"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = remote(address, {"url"});
  EXPECT_EQ(r.out, server().url("/form/fill.html") + "\n") << r.err;
  // The HTTP endpoint serves as well: its WebSocket is read from there.
  r = remote("http://127.0.0.1:" + std::to_string(browserPort()), {"url"});
  EXPECT_EQ(r.out, server().url("/form/fill.html") + "\n") << r.err;
  // Schemes know no letter case.
  r = remote("HTTP://127.0.0.1:" + std::to_string(browserPort()), {"url"});
  EXPECT_EQ(r.out, server().url("/form/fill.html") + "\n") << r.err;
  r = runVorn({"url"}, {{"TMPDIR", tmpDir()}, {"VORN_CDP", address}});
  EXPECT_EQ(r.out, server().url("/form/fill.html") + "\n") << r.err;

  r = remote(address, {"open"});
  EXPECT_EQ(r.err, "vorn: open starts a browser on this machine; the browser at " + address +
                       " runs already: vorn newpage [url] opens a tab there\n");
  EXPECT_EQ(r.status, 1);

  // Nothing but the WebSocket was asked for: no /json listing or version.
  for (const auto& line : relay.firstLines()) EXPECT_TRUE(line.starts_with("GET /devtools/browser/")) << line;
  EXPECT_FALSE(relay.firstLines().empty());
}

// The tab in use is the browser's, whichever address reaches it: its HTTP
// endpoint, its WebSocket (by either host name) or its port. Choosing and
// forgetting it through one is seen through every other. The tabs chosen
// are last in no listing (the port's and the WebSocket's orders differ), so
// that only the memory can make them the tab in use.
TEST_F(RemoteTest, TheTabInUseIsTheBrowsersWhicheverAddressReachesIt) {
  for (const char* page : {"/nav/one.html", "/nav/two.html", "/hello.html", "/form/fill.html"})
    openTab(server().url(page), false);
  std::string port = std::to_string(browserPort());
  std::string http = "http://127.0.0.1:" + port;
  std::vector<std::string> sockets = {"ws://127.0.0.1:" + port + socketPath(),
                                      "ws://localhost:" + port + socketPath()};
  // The addresses that pages lists, in its order.
  auto listed = [](const RunResult& r) {
    std::vector<std::string> urls;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line) && !line.empty();)
      urls.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(r.status, 0) << r.err;
    return urls;
  };
  // A tab other than other that is last in neither listing: its address,
  // and its index in the listing of the port or of the HTTP endpoint.
  auto pick = [&](bool throughPort, const std::string& other) {
    auto onPort = listed(vorn("pages")), onSocket = listed(remote(sockets[0], {"pages"}));
    auto mine = throughPort ? onPort : listed(remote(http, {"pages"}));
    for (size_t i = 0; i < mine.size(); i++)
      if (mine[i] != other && mine[i] != onPort.back() && mine[i] != onSocket.back())
        return std::make_pair(mine[i], std::to_string(i));
    ADD_FAILURE() << "no tab to choose";
    return std::make_pair(std::string(), std::string());
  };
  // The tab in use as each address sees it.
  auto inUse = [&](const std::string& expected) {
    for (const auto& address : {sockets[0], sockets[1], http}) {
      RunResult r = remote(address, {"url"});
      EXPECT_EQ(r.out, expected + "\n") << address << ": " << r.err;
    }
    RunResult r = vorn("url");
    EXPECT_EQ(r.out, expected + "\n") << "--port: " << r.err;
  };

  auto [first, at] = pick(false, "");
  RunResult r = remote(http, {"page", at});
  EXPECT_EQ(r.out, "switched to [" + at + "] " + first + "\n") << r.err;
  inUse(first);

  auto [next, nextAt] = pick(true, first);
  r = vorn("page", nextAt);
  EXPECT_EQ(r.out, "switched to [" + nextAt + "] " + next + "\n") << r.err;
  inUse(next);

  // One memory, named after the browser: closing the tab in use through one
  // address forgets it for all.
  std::vector<std::string> tabFiles;
  for (const auto& e : std::filesystem::directory_iterator(tmpDir()))
    if (e.path().extension() == ".tab") tabFiles.push_back(e.path().string());
  EXPECT_EQ(tabFiles, std::vector<std::string>{tabFile()});
  r = remote(sockets[1], {"closepage"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(tabFile()));
}

// Over TLS: a proxy in front of the browser that speaks it (socat, with a
// certificate of the test's own for localhost and 127.0.0.1), trusted
// through SSL_CERT_FILE; without that, nothing vouches for the certificate
// and the connection is refused.
TEST_F(RemoteTest, TlsAddressesAreSpokenAndTheirCertificatesChecked) {
  std::string cert = tmpDir() + "/cert.pem", key = tmpDir() + "/key.pem";
  RunResult made = runProgram("/usr/bin/openssl",
                              {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                               "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
  ASSERT_EQ(made.status, 0) << made.err;
  auto port = freePort();
  ASSERT_TRUE(port.has_value());
  std::string p = std::to_string(*port);
  BackgroundProgram proxy("/usr/bin/socat",
                          {"OPENSSL-LISTEN:" + p + ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + cert + ",key=" + key,
                           "TCP:127.0.0.1:" + std::to_string(browserPort())},
                          {}, tmpDir() + "/socat.log");
  ASSERT_TRUE(waitUntil([&] { return isPortOpen(*port); }));
  openTab(server().url("/hello.html"), false);
  auto secure = [&](const std::string& address, std::vector<std::string> words, bool trusted = true) {
    words.insert(words.begin(), {"--cdp", address});
    std::map<std::string, std::string> env{{"TMPDIR", tmpDir()}};
    if (trusted) env["SSL_CERT_FILE"] = cert;
    return runVorn(words, env, std::chrono::seconds(60));
  };
  RunResult r = secure("https://localhost:" + p, {"navigate", server().url("/form/fill.html")});
  EXPECT_EQ(r.out, server().url("/form/fill.html") + "\n") << r.err;
  r = secure("wss://127.0.0.1:" + p + socketPath(), {"js", "document.title"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = secure("wss://localhost:" + p + socketPath(), {"fill", "First", "Ada"});
  EXPECT_EQ(r.out, "filled \"First\" = \"Ada\"\n") << r.err;

  std::string address = "wss://localhost:" + p + socketPath();
  r = secure(address, {"url"}, false);
  EXPECT_EQ(r.err, "vorn: cannot connect to the browser at " + address + ": TLS: certificate verify failed\n");
  EXPECT_EQ(r.status, 1);
  r = secure("https://localhost:" + p, {"url"}, false);
  EXPECT_EQ(r.err, "vorn: cannot connect to the browser at https://localhost:" + p +
                       ": TLS: certificate verify failed\n");
}

TEST_F(RemoteTest, CloseEndsABrowserKnownOnlyByTheWebSocketItPrinted) {
  // A browser of the test's own, on a port of the system's choosing, known
  // only by the address it prints.
  std::string log = tmpDir() + "/browser.log";
  auto chrome = findChromePath();
  ASSERT_TRUE(chrome.has_value()) << chrome.error().text;
  BackgroundProgram browser(*chrome, chromeArgs(0, tmpDir() + "/profile", true, geteuid() == 0),
                            {{"TMPDIR", tmpDir()}}, log);
  std::string address;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        std::string all = text.str();
        auto at = all.find("DevTools listening on ");
        if (at == std::string::npos) return false;
        at += std::string_view("DevTools listening on ").size();
        auto end = all.find('\n', at);
        if (end == std::string::npos) return false;
        address = all.substr(at, end - at);
        return true;
      },
      std::chrono::seconds(20)));
  ASSERT_TRUE(address.starts_with("ws://")) << address;

  RunResult r = remote(address, {"navigate", server().url("/hello.html")});
  EXPECT_EQ(r.out, server().url("/hello.html") + "\n") << r.err;
  r = remote(address, {"js", "document.title"});
  EXPECT_EQ(r.out, "Hello\n") << r.err;
  r = remote(address, {"close"});
  EXPECT_EQ(r.out, "the browser at " + address + " closed\n") << r.err;
  EXPECT_GE(browser.waitExit(std::chrono::seconds(10)), 0);
}

}  // namespace
