// Decoding the base64 text in which the browser sends binary data.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

// The bytes that text (standard alphabet, padded with "=" to a multiple of
// four characters, no white space) encodes. Fails with "invalid base64 data".
Result<std::string> decodeBase64(std::string_view text);
