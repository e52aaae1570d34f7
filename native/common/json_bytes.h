#pragma once
// Byte arrays inside channel messages travel as {"$bytes": "<base64url>"}.

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/common/bytes.h"

namespace jb {

nlohmann::json bytes_to_json(ByteView bytes);

// True when `value` is an object of exactly the one key "$bytes" holding text.
bool is_json_bytes(const nlohmann::json& value);

// Fails when `value` is not in the form above or its text is not unpadded
// Base64url.
tl::expected<Bytes, std::string> bytes_from_json(const nlohmann::json& value);

}  // namespace jb
