/*
 * Finds the folder a browser saves into, lists the files there and waits for one by name. The
 * listing and the waiting need only a folder path, so the result of downloadsFolder can be handed
 * to either. Nothing here talks to the browser: it works from the options, the profile's
 * preferences and the file system.
 */
#include "browser/downloads.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <filesystem>
#include <fmt/format.h>

#include "base/files.h"
#include "base/json_text.h"
#include "base/limits.h"
#include "base/text.h"
#include "browser/launch.h"

namespace fs = std::filesystem;
namespace json = boost::json;

Result<std::string> downloadsFolder(const cliOptions& opts) {
  if (!opts.downloadsDir.empty()) return opts.downloadsDir;
  if (!opts.cdp.empty())
    return fail("downloads: the browser at " + opts.cdp +
                " saves its downloads on its own machine; vorn lists those of a browser that vorn open or vorn "
                "test started");
  std::string profile = profileDirectory(opts.port);
  // Preferences that are missing, unparsable or without a folder are no error; the default folder
  // is used instead.
  if (auto text = readOwnFile(joinPath(joinPath(profile, "Default"), "Preferences"), 16 << 20)) {
    boost::system::error_code ec;
    json::value prefs = json::parse(*text, ec);
    const json::value* download = !ec && prefs.is_object() ? prefs.as_object().if_contains("download") : nullptr;
    if (download && download->is_object()) {
      std::string dir = stringField(download->as_object(), "default_directory");
      if (!dir.empty()) return dir;
    }
  }
  return downloadsDirectory(opts.port);
}

std::vector<savedFile> savedFiles(const std::string& folder) {
  std::vector<savedFile> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code fileError;
    if (!entry.is_regular_file(fileError)) continue;
    savedFile f{entry.path().filename().string(), entry.file_size(fileError), entry.path().string()};
    // A file can vanish or be renamed between the listing and the size query; it is then left out.
    if (fileError) continue;
    f.complete = !f.name.ends_with(".crdownload");
    out.push_back(std::move(f));
  }
  std::ranges::sort(out, {}, &savedFile::name);
  return out;
}

Result<savedFile> waitForDownload(const std::string& folder, const std::string& name, Deadline deadline) {
  // The name is joined to the folder as it is, so a slash or a dot name would point somewhere
  // else.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return fail(fmt::format("wait --download: {} is no file name", quote(name)));
  std::string path = joinPath(folder, name);
  savedFile found{name, 0, path};
  auto arrived = poll(deadline, downloadLookInterval, [&]() -> Result<void> {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
      found.size = fs::file_size(path, ec);
      return {};
    }
    // This empty text is never shown: the message below replaces it when poll gives up.
    return fail("", ErrorKind::notFoundYet);
  });
  if (!arrived)
    return fail(fmt::format("timeout waiting for the download {} in {}", quote(name), folder), ErrorKind::deadline);
  return found;
}
