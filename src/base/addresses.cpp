/*
 * Checks a base address and turns an address as written into the one to open, choosing by its
 * first characters and leaving the parsing and joining to Boost.URL.
 */
#include "base/addresses.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <filesystem>
#include <fmt/format.h>

#include "base/text.h"

Result<std::string> checkBaseURL(std::string_view text, std::string_view from) {
  auto refused = [&] {
    return fail(fmt::format("invalid {}: {} (an http://, https:// or file:// address)", from, text));
  };
  auto u = boost::urls::parse_absolute_uri(text);
  if (!u) return refused();
  auto scheme = u->scheme_id();
  if (scheme == boost::urls::scheme::file) return std::string(text);
  if ((scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) || !u->has_authority() ||
      u->encoded_host().empty())
    return refused();
  return std::string(text);
}

Result<std::string> pageAddress(const std::string& written, const std::string& base, const std::string& dir) {
  if (written.starts_with("./") || written.starts_with("../")) {
    std::error_code ec;
    // The path is only computed, so a file that does not exist still gets an address.
    std::filesystem::path folder = dir.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(dir, ec);
    if (ec) return fail(fmt::format("invalid address: {}: {}", written, ec.message()));
    boost::urls::url file("file://");
    // Encoded as a path: a space or "#" in a name stays part of the name.
    file.set_path((folder / written).lexically_normal().string());
    return std::string(file.buffer());
  }
  if (base.empty() || !written.starts_with('/') || written.starts_with("//")) return written;
  auto ref = boost::urls::parse_uri_reference(written);
  if (!ref) return fail(fmt::format("invalid address: {}", quote(written)));
  auto from = boost::urls::parse_absolute_uri(base);
  if (!from) return fail(fmt::format("invalid base URL: {}", base));
  boost::urls::url out;
  if (!boost::urls::resolve(*from, *ref, out)) return fail(fmt::format("invalid address: {}", quote(written)));
  return std::string(out.buffer());
}
