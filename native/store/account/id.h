#pragma once
// `Id` and `OwnerId`: the 22-character text form (Base64url, no padding) of
// 16 bytes. A text is a valid Id exactly when it has 22 characters and
// decodes strictly to 16 bytes, so that it re-encodes to itself.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/common/bytes.h"

namespace jb::account {

inline constexpr std::size_t kIdByteSize = 16;
inline constexpr std::size_t kIdTextLength = 22;

using IdBytes = std::array<std::uint8_t, kIdByteSize>;

// A new Id from 16 cryptographically random bytes.
std::string create_id();

std::string id_from_bytes(const IdBytes& bytes);

bool is_valid_id(std::string_view text);

// Error: "Invalid Id: " + the text.
tl::expected<IdBytes, std::string> id_to_bytes(std::string_view text);

}  // namespace jb::account
