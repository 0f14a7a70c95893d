// The folder that a browser started by vorn saves downloads into, and the
// files there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/options.h"

// The folder that the browser of opts saves into: the test run's
// (opts.downloadsDir), else the one its profile's preferences name (the
// profile that open made for the port), else downloadsDirectory(port).
// Fails for a browser reached by address, whose downloads stay on its
// machine.
Result<std::string> downloadsFolder(const cliOptions& opts);

struct savedFile {
  std::string name;
  uintmax_t size = 0;
  std::string path;
  bool complete = true;  // false while the browser still writes it (".crdownload")
};

// The files in folder, by name; none when it does not exist.
std::vector<savedFile> savedFiles(const std::string& folder);

// Waits until a file called name is in folder: a download arrives there
// whole, renamed from its partial name. Fails with "timeout waiting for the
// download "NAME" in FOLDER" at deadline, and with "wait --download: "NAME"
// is no file name" for a name that is empty or holds a slash.
Result<savedFile> waitForDownload(const std::string& folder, const std::string& name, Deadline deadline);
