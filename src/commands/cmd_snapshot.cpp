// snapshot: the page's accessibility tree as flat lines, one node each.
#include <cstdio>

#include "base/options.h"
#include "base/output.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/frames.h"
#include "browser/snapshot.h"

Result<void> cmdSnapshot(cliOptions& opts, const Words& words) {
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  bool verbose = !words.empty() && words[0] == "--verbose";
  auto text = getAccessibilityTree(*c->page, verbose);
  if (!text) return std::unexpected(text.error());
  // The whole text at once, only after the walk succeeded.
  report(opts, *text, {{"snapshot", *text}});
  warnSilentFrames(opts, *c->page);
  std::fflush(stdout);
  return {};
}
