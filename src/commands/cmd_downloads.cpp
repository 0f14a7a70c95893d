// downloads: the files that the browser saved into the folder vorn gave it.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/output.h"
#include "base/words.h"
#include "browser/downloads.h"

namespace json = boost::json;

// Lists the files saved in the downloads folder, building the text lines and the JSON array in one
// loop so that both show the same files in the same order. Stray words fail before the check-only
// stop.
Result<void> cmdDownloads(cliOptions& opts, const Words& words) {
  if (!words.empty()) return failUsage("usage: vorn downloads");
  if (auto r = stopIfCheckOnly(opts); !r) return r;
  auto folder = downloadsFolder(opts);
  if (!folder) return std::unexpected(folder.error());
  std::string text;
  json::array list;
  for (const auto& f : savedFiles(*folder)) {
    // A one-byte unfinished file a.txt reads "a.txt (1 byte, still arriving)" and then its path.
    text += fmt::format("{} ({} byte{}{}) {}\n", f.name, f.size, f.size == 1 ? "" : "s",
                        f.complete ? "" : ", still arriving", f.path);
    list.push_back(json::object{{"name", f.name}, {"size", f.size}, {"path", f.path}, {"complete", f.complete}});
  }
  if (list.empty()) text = fmt::format("no downloads in {}\n", *folder);
  report(opts, text, {{"folder", *folder}, {"downloads", std::move(list)}});
  return {};
}
