#pragma once
// Row and owner ids: 16 random bytes, written as 22 characters of unpadded
// Base64url. Only texts that decode to 16 bytes and encode back to themselves
// are ids, so every id has exactly one text form.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/common/bytes.h"

namespace jb::store {

using IdBytes = std::array<std::uint8_t, 16>;

class Id {
 public:
  static constexpr std::size_t kTextSize = 22;

  // Sixteen zero bytes ("AAAAAAAAAAAAAAAAAAAAAA"); useful only as a
  // placeholder before a real id is assigned.
  Id() = default;
  explicit Id(const IdBytes& bytes) : bytes_(bytes) {}

  // A new id from the cryptographic random source.
  static Id random();
  // nullopt unless `text` is a valid id.
  static std::optional<Id> parse(std::string_view text);
  // nullopt unless `bytes` holds exactly 16 bytes.
  static std::optional<Id> from_bytes(ByteView bytes);

  const IdBytes& bytes() const { return bytes_; }
  std::string text() const;

  auto operator<=>(const Id&) const = default;

 private:
  IdBytes bytes_{};
};

// An id that names an owner; the same type, the name says the role.
using OwnerId = Id;

}  // namespace jb::store
