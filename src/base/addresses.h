// The address that open, navigate and newpage go to, from what a test or a
// command line wrote: a page's path read against the base address, a file
// named beside the test.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

// A base address as the user gave it (--base-url, VORN_BASE_URL): an
// absolute http://, https:// or file:// address. Fails with "invalid base
// URL: %s (an http://, https:// or file:// address)".
Result<std::string> checkBaseURL(std::string_view text, std::string_view from = "base URL");

// Where written leads:
// - "/path" (not "//"), with a base: the base resolved with it as a link
//   is (its path replaces the base's); without a base, as written;
// - "./file" or "../file": that file in dir (the current folder when dir
//   is empty), as a file:// address;
// - anything else as written.
// Fails with "invalid address: %s" for a path that is no address.
Result<std::string> pageAddress(const std::string& written, const std::string& base, const std::string& dir);
