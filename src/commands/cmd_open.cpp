// open, close and the watcher of a windowed browser.
#include <csignal>
#include <fmt/format.h>
#include <thread>

#include "base/addresses.h"
#include "base/options.h"
#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/launch.h"
#include "browser/ports.h"
#include "runner/grid.h"

namespace {


}  // namespace

Result<void> cmdOpen(cliOptions& opts, const Words& words) {
  // A browser reached by address is running already, wherever it is.
  if (!opts.cdp.empty())
    return fail(fmt::format("open starts a browser on this machine; the browser at {} runs already: vorn newpage "
                            "[url] opens a tab there",
                            shownAddress(opts.cdp)));
  std::optional<std::string> url;
  if (!words.empty()) {
    auto address = pageAddress(words[0], opts.baseURL, opts.fileDir);
    if (!address) return std::unexpected(address.error());
    url = std::move(*address);
  }
  return openBrowser(opts, url, [&opts](int64_t port) {
    report(opts, fmt::format("{}\n", port), {{"port", port}});
    std::fflush(stdout);
  });
}

Result<void> cmdClose(cliOptions& opts, const Words&) {
  if (opts.cdp.empty() && !isPortOpen(opts.port)) return fail(fmt::format("no Chrome running on port {}", opts.port));
  // A grid's session ends through the grid, which ends its browser; the
  // browser alone would leave the session holding its slot.
  if (auto session = gridSessionOf(opts.cdp)) {
    if (auto r = stopIfCheckOnly(opts); !r) return r;
    if (auto r = endGridSession(session->grid, session->id, devtools::after(connectTimeout)); !r)
      return wrap("failed to close Chrome", r.error());
    forgetTab(opts);
    if (auto key = endpointKey(opts)) forgetDialogBooks(*key);
    std::string shown = shownAddress(opts.cdp);
    report(opts, fmt::format("the browser at {} closed, and its grid session ended\n", shown),
           {{"cdp", shown}, {"closed", true}});
    return {};
  }
  auto b = connectBrowser(opts);
  if (!b) return std::unexpected(b.error());
  auto r = b->conn->call("Browser.close", {}, {}, devtools::after(connectTimeout));
  // The browser may drop the connection as it goes, before its reply.
  if (!r && r.error().kind != ErrorKind::closed)
    return wrap("failed to close Chrome", r.error());
  forgetTab(*b);
  forgetDialogBooks(b->key);
  // The port's record of the browser goes with it.
  if (opts.cdp.empty()) forgetTab(opts.port);
  if (!opts.cdp.empty()) {
    std::string shown = shownAddress(opts.cdp);
    report(opts, fmt::format("the browser at {} closed\n", shown), {{"cdp", shown}, {"closed", true}});
    return {};
  }
  report(opts, fmt::format("Chrome on port {} closed\n", opts.port), {{"port", opts.port}, {"closed", true}});
  return {};
}

Result<void> cmdMonitor(cliOptions&, const Words& words) {
  if (words.size() < 2) return {};
  int64_t port = parseInt(words[0]).value_or(0);
  int64_t pid = parseInt(words[1]).value_or(0);
  // Signalling pid 0 or below would hit a whole process group.
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return {};
  std::this_thread::sleep_for(monitorFirstDelay);
  for (;;) {
    std::this_thread::sleep_for(monitorInterval);
    auto body = devtools::httpGet(loopbackHost, port, "/json/list", devtools::after(connectTimeout));
    if (!body) {
      if (body.error().kind == ErrorKind::deadline) continue;  // busy, not gone
      return {};
    }
    bool ordinaryPage = false;
    if (auto all = parsePageTargets(*body))
      for (const auto& t : *all)
        if (t.Type == "page" && !t.URL.starts_with("chrome://")) ordinaryPage = true;
    if (!ordinaryPage) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      return {};
    }
  }
}
