#pragma once
// Base64 in the standard alphabet (RFC 4648 section 4, padded) and in the
// URL- and filename-safe alphabet (section 5, never padded).

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/common/bytes.h"

namespace jb::base64 {

std::string encode(ByteView bytes);      // standard alphabet, with "=" padding
std::string encode_url(ByteView bytes);  // URL-safe alphabet, no padding

// Standard alphabet; padding is optional but, when present, must complete the
// last quantum. Characters outside the alphabet (including white space) fail.
tl::expected<Bytes, std::string> decode(std::string_view text);

// URL-safe alphabet without padding. Refuses "=" anywhere, a length that
// leaves a single character in the last quantum, and non-zero trailing bits
// in the last character, so every accepted text is the only encoding of its
// bytes.
tl::expected<Bytes, std::string> decode_url(std::string_view text);

}  // namespace jb::base64
