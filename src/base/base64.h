// Base64: the text in which the browser sends binary data, and in which a
// page holds an image of its own (a data: address).
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

// The bytes that text (standard alphabet, padded with "=" to a multiple of
// four characters, no white space) encodes. Fails with "invalid base64 data".
Result<std::string> decodeBase64(std::string_view text);

// bytes as base64 text: standard alphabet, padded with "=".
std::string encodeBase64(std::string_view bytes);
