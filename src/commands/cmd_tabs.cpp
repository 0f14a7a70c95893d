// The tab commands: pages, page, newpage and closepage. They list the tabs
// and move the remembered tab of the browser, which decides where every other
// command acts.
#include <boost/json/object.hpp>
#include <fmt/format.h>


#include "base/addresses.h"
#include "base/json_text.h"
#include "base/limits.h"
#include "base/output.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/capture.h"
#include "browser/navigation.h"

namespace json = boost::json;

namespace {


// Attaches to targetId and enables its page events, as page and newpage do
// (without the capture script). Fails with "failed to connect to page: ...".
Result<std::unique_ptr<PageHandle>> attachPage(BrowserHandle& browser, const std::string& targetId) {
  auto page = attachToTarget(browser, targetId);
  if (!page) return page;
  if (auto r = (*page)->call("Page.enable", {}, devtools::after(connectTimeout)); !r)
    return wrap("failed to connect to page", r.error());
  return page;
}

// The text the tab listing shows, and the hint after it.
std::string pagesText(const std::vector<chromeTarget>& pages, const std::string& inUse) {
  std::string out;
  for (size_t i = 0; i < pages.size(); i++)
    out += fmt::format("{} [{}] {}\n", pages[i].ID == inUse ? "*" : " ", i, pages[i].URL);
  out += "\n* is the tab every command acts on. `vorn page <index>` moves it.\n";
  return out;
}

}  // namespace

Result<void> cmdPages(cliOptions& opts, const Words&) {
  auto listing = listPageTargets(opts);
  if (!listing) return std::unexpected(listing.error());
  const auto& pages = listing->pages;
  const std::string& inUse = listing->inUse;
  json::array list;
  for (size_t i = 0; i < pages.size(); i++)
    list.push_back(json::object{{"index", i}, {"url", pages[i].URL}, {"id", pages[i].ID},
                                {"inUse", pages[i].ID == inUse}});
  report(opts, pages.empty() ? "(no pages open)\n" : pagesText(pages, inUse), {{"pages", list}});
  return {};
}

Result<void> cmdPage(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn page <index>");
  auto index = parseInt(words[0]);
  if (!index) return fail("invalid index: " + words[0]);
  auto listing = listPageTargets(opts);
  if (!listing) return std::unexpected(listing.error());
  const auto& pages = listing->pages;
  // With no tab at all there is no range to name.
  if (pages.empty()) return fail("no pages open in Chrome");
  auto count = static_cast<int64_t>(pages.size());
  if (*index < 0 || *index >= count)
    return fail(fmt::format("index {} out of range (0-{})", *index, count - 1));
  const chromeTarget& chosen = pages[static_cast<size_t>(*index)];

  // Only the browser is asked: a tab whose page does not answer (a busy
  // script, a dialog) can be switched to as well.
  auto browser = connectBrowser(opts);
  if (!browser) return std::unexpected(browser.error());
  auto shown = browser->conn->call("Target.activateTarget", {{"targetId", chosen.ID}}, {},
                                   devtools::after(connectTimeout));
  if (!shown) return wrap("failed to activate page", shown.error());
  if (auto r = rememberTab(*browser, chosen.ID); !r) return wrap("cannot remember the selected tab", r.error());
  report(opts, fmt::format("switched to [{}] {}\n", *index, chosen.URL), {{"index", *index}, {"url", chosen.URL}});
  return {};
}

namespace {

// The address the browser reports for the new tab. Its record of the tab
// can lag a moment behind the commit of the first document and show no
// address yet; then its next report of the tab is awaited, until deadline.
Result<std::string> reportedURL(BrowserHandle& browser, const std::string& targetId, Deadline deadline) {
  auto url = targetURL(browser, targetId, devtools::after(connectTimeout));
  if (!url || !url->empty()) return url;
  auto changed = browser.conn->waitEvent(
      "Target.targetInfoChanged", "",
      [&](const devtools::Event& e) {
        auto* info = e.params.if_contains("targetInfo");
        return info && info->is_object() && stringField(info->as_object(), "targetId") == targetId &&
               !stringField(info->as_object(), "url").empty();
      },
      deadline);
  if (!changed) return url;
  return stringField(changed->params.at("targetInfo").as_object(), "url");
}

}  // namespace

Result<void> cmdNewPage(cliOptions& opts, const Words& words) {
  std::string url = "about:blank";
  if (!words.empty()) {
    auto address = pageAddress(words[0], opts.baseURL, opts.fileDir);
    if (!address) return std::unexpected(address.error());
    url = std::move(*address);
  }
  auto browser = connectBrowser(opts);
  if (!browser) return std::unexpected(browser.error());

  json::object params{{"url", "about:blank"}};
  // The new tab opens in the browser context of the tab in use (a test's
  // own, where a test runs).
  if (auto current = findPageTarget(*browser))
    if (auto info = browser->conn->call("Target.getTargetInfo", {{"targetId", *current}}, {},
                                        devtools::after(connectTimeout));
        info && info->contains("targetInfo") && info->at("targetInfo").is_object())
      if (auto context = stringField(info->at("targetInfo").as_object(), "browserContextId"); !context.empty())
        params["browserContextId"] = context;
  auto created = browser->conn->call("Target.createTarget", std::move(params), {}, devtools::after(connectTimeout));
  if (!created) return wrap("failed to create page", created.error());
  std::string targetId = stringField(*created, "targetId");
  if (targetId.empty()) return fail("failed to create page: the browser gave no target id");
  // A tab that could not be set up is closed again, not left behind.
  auto abandon = [&](const Error& cause) {
    (void)browser->conn->call("Target.closeTarget", {{"targetId", targetId}}, {},
                              devtools::after(connectTimeout));
    return wrap("failed to create page", cause);
  };
  auto page = attachPage(*browser, targetId);
  if (!page) return abandon(page.error());
  // Like every way into a page: a dialog that the page opens while it loads
  // is answered (dismissed: a new tab has its own answer), and recorded.
  (*page)->dialogs = loadDialogBook(browser->key, targetId);
  installCapture(**page);

  auto deadline = devtools::after(loadTimeout);
  auto nav = navigatePage(**page, url, deadline);
  // A server that has not answered within the load limit is a slow load,
  // which newpage tolerates: the tab is there, on its way to url. How the
  // load wait ends does not matter either.
  if (!nav && nav.error().kind != ErrorKind::deadline) return abandon(nav.error());
  if (nav && url != "about:blank") (void)waitForLoad(**page, deadline);

  if (auto r = rememberTab(*browser, targetId); !r) return wrap("cannot remember the new tab", r.error());
  if (auto shown = reportedURL(*browser, targetId, deadline)) report(opts, fmt::format("{}\n", *shown), {{"url", *shown}});
  return {};
}

namespace {

// Page.close, asked again while the browser says the page is not attached yet.
Result<void> requestClose(PageHandle& page, Deadline deadline) {
  return poll(deadline, closeRetry, [&]() -> Result<void> {
    auto r = page.call("Page.close", {}, deadline);
    if (r) return {};
    Error e = r.error();
    if (lowerText(e.text).find("not attached") != std::string::npos) e.kind = ErrorKind::notFoundYet;
    return std::unexpected(e);
  });
}

// Waits until the browser reports the tab destroyed. A question of the page
// before it unloads, answered stay (see connectBrowser), means the close
// was refused.
Result<void> awaitClosed(BrowserHandle& browser, PageHandle& page, Deadline deadline) {
  for (;;) {
    auto gone = browser.conn->waitEvent(
        "Target.targetDestroyed", "",
        [&](const devtools::Event& e) { return stringField(e.params, "targetId") == page.targetId(); },
        devtools::after(closeSlice).min(deadline));
    if (gone) return {};
    if (gone.error().kind != ErrorKind::deadline) return std::unexpected(gone.error());
    if (page.askedToStay()) return fail(std::string(stayText));
    if (deadline.passed())
      return fail(fmt::format("the page did not close within {}s", closeTimeout.count()), ErrorKind::deadline);
  }
}

// A tab whose page does not answer is closed by the browser, without asking
// the page.
Result<void> closeStuckTab(cliOptions& opts) {
  auto browser = connectBrowser(opts);
  if (!browser) return std::unexpected(browser.error());
  auto target = findPageTarget(*browser);
  if (!target) return std::unexpected(target.error());
  auto title = targetTitle(*browser, *target, devtools::after(connectTimeout));
  auto closed = browser->conn->call("Target.closeTarget", {{"targetId", *target}}, {},
                                    devtools::after(connectTimeout));
  if (!closed) return wrap("failed to close page", closed.error());
  auto gone = browser->conn->waitEvent(
      "Target.targetDestroyed", "",
      [&](const devtools::Event& e) { return stringField(e.params, "targetId") == *target; },
      devtools::after(closeTimeout));
  if (!gone) return wrap("failed to close page", gone.error());
  forgetTab(*browser);
  forgetDialogBooks(browser->key, *target);
  report(opts, fmt::format("closed {}\n", quote(title ? *title : std::string())),
         {{"closed", title ? *title : std::string()}});
  return {};
}

}  // namespace

Result<void> cmdClosePage(cliOptions& opts, const Words&) {
  auto c = connect(opts);
  if (!c && pageNotAnswering(c.error())) return closeStuckTab(opts);
  if (!c) return std::unexpected(c.error());
  PageHandle& page = *c->page;
  auto title = targetTitle(c->browser, page.targetId(), devtools::after(connectTimeout));

  auto deadline = devtools::after(closeTimeout);
  if (auto r = requestClose(page, deadline); !r) return wrap("failed to close page", r.error());
  if (auto r = awaitClosed(c->browser, page, deadline); !r) return wrap("failed to close page", r.error());
  forgetTab(c->browser);
  forgetDialogBooks(c->browser.key, page.targetId());
  report(opts, fmt::format("closed {}\n", quote(title ? *title : std::string())),
         {{"closed", title ? *title : std::string()}});
  return {};
}
