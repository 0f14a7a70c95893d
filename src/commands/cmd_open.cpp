// open, close and the watcher of a windowed browser.
#include <csignal>
#include <fmt/format.h>
#include <thread>

#include "base/addresses.h"
#include "base/files.h"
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
  Words rest;
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if ((w == "--browser" || w == "--downloads") && i + 1 < words.size()) {
      std::string value = words[++i];
      if (value.empty()) return fail(fmt::format("open: {} needs a value", w));
      if (w == "--browser") {
        opts.browserPath = value;
      } else {
        // A folder that the browser can find from wherever it runs.
        auto folder = absolutePath(inFolder(opts.fileDir, value));
        if (!folder) return std::unexpected(folder.error());
        opts.downloadsDir = std::move(*folder);
      }
    } else {
      rest.push_back(w);
    }
  }
  if (!rest.empty()) {
    auto address = pageAddress(rest[0], opts.baseURL, opts.fileDir);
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
  // The profile that open made for the port goes with its browser; a
  // browser that someone else started keeps its own.
  std::string profile = opts.cdp.empty() ? profileDirectory(opts.port) : std::string();
  pid_t owner = profile.empty() ? 0 : profileBrowser(profile);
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
  if (owner > 0 && !removeProfileOnceGone(owner, profile, devtools::after(connectTimeout)))
    notice(opts, fmt::format("the browser is still ending: its profile {} is left in place", profile));
  report(opts, fmt::format("Chrome on port {} closed\n", opts.port), {{"port", opts.port}, {"closed", true}});
  return {};
}

Result<void> cmdMonitor(cliOptions&, const Words& words) {
  if (words.size() < 2) return {};
  int64_t port = parseInt(words[0]).value_or(0);
  int64_t pid = parseInt(words[1]).value_or(0);
  // Signalling pid 0 or below would hit a whole process group.
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return {};
  // The profile that open made for the port goes with its browser, however
  // that ends (its window closed, or the browser itself).
  std::string profile = profileDirectory(port);
  bool ownsProfile = profileBrowser(profile) == static_cast<pid_t>(pid);
  std::this_thread::sleep_for(monitorFirstDelay);
  for (;;) {
    std::this_thread::sleep_for(monitorInterval);
    auto body = devtools::httpGet(loopbackHost, port, "/json/list", devtools::after(connectTimeout));
    if (!body) {
      if (body.error().kind == ErrorKind::deadline) continue;  // busy, not gone
      break;
    }
    bool ordinaryPage = false;
    if (auto all = parsePageTargets(*body))
      for (const auto& t : *all)
        if (t.Type == "page" && !t.URL.starts_with("chrome://")) ordinaryPage = true;
    if (!ordinaryPage) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      break;
    }
  }
  if (ownsProfile) (void)removeProfileOnceGone(static_cast<pid_t>(pid), profile, devtools::after(connectTimeout));
  return {};
}
