#include "base/base64.h"
#include "base/errors.h"

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <exception>

namespace {

namespace it = boost::archive::iterators;

// Six bits per character in, eight bits per byte out.
using decoder = it::transform_width<it::binary_from_base64<const char*>, 8, 6>;
// Eight bits per byte in, six bits per character out.
using encoder = it::base64_from_binary<it::transform_width<const char*, 6, 8>>;

}  // namespace

Result<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return fail("invalid base64 data");
  // Padding may only close the text: "x===" and "ab=c" are not base64. The
  // decoder reads "=" as zero bits, whose bytes are dropped afterwards.
  size_t pads = 0;
  while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') pads++;
  if (text.substr(0, text.size() - pads).find('=') != std::string_view::npos)
    return fail("invalid base64 data");
  try {
    std::string out(decoder(text.data()), decoder(text.data() + text.size()));
    out.resize(out.size() - pads);
    return out;
  } catch (const std::exception&) {  // a character outside the alphabet
    return fail("invalid base64 data");
  }
}

std::string encodeBase64(std::string_view bytes) {
  // The encoder fills the last group of six bits with zeros; the padding
  // that makes the text a multiple of four characters is ours to add.
  std::string out(encoder(bytes.data()), encoder(bytes.data() + bytes.size()));
  out.append((3 - bytes.size() % 3) % 3, '=');
  return out;
}
