// screenshot: the page in use, or one region of it, into an image file.
#include <fmt/format.h>

#include "base/files.h"
#include "base/options.h"
#include "base/output.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/screenshot.h"

Result<void> cmdScreenshot(cliOptions& opts, const Words& words) {
  // A test file's check has no browser to reach: the words are judged
  // first there, so that a file name no image can have stops the run before
  // it starts. A command line connects first: a missing browser is what it
  // hears of first.
  if (opts.checkOnly)
    if (auto req = parseScreenshotArgs(words); !req) return std::unexpected(req.error());
  auto c = connect(opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  auto req = parseScreenshotArgs(words);
  if (!req) return std::unexpected(req.error());
  // In a test, a relative path is the test file's folder's.
  if (req->pathGiven) req->path = inFolder(opts.fileDir, req->path);
  auto image = takeScreenshot(*c->page, *req);
  if (!image) return std::unexpected(image.error());
  // The default paths are fixed names in a shared directory: a link planted
  // there is replaced rather than followed, and a reader never sees half an
  // image.
  auto written = req->pathGiven ? writeFile(req->path, *image) : replaceFileSafely(req->path, *image);
  if (!written) return written;
  report(opts, fmt::format("{}\n", req->path), {{"path", req->path}});
  return {};
}
