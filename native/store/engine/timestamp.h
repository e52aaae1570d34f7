#pragma once
// Hybrid logical clock values. A Timestamp orders changes across devices: by
// wall-clock millisecond, then by a counter within the millisecond, then by
// the device's node. Its 16-byte binary form sorts bytewise in that same order
// and is what the database and the wire carry.
//
// Binary form: bytes 0-5 `millis` big-endian, bytes 6-7 `counter`
// big-endian, bytes 8-15 the node's 8 bytes.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/store/engine/date_iso.h"
#include "native/store/engine/errors.h"

namespace jb::store {

inline constexpr std::int64_t kMaxTimestampMillis = 281'474'976'710'654;  // 2^48 - 2
inline constexpr std::uint32_t kMaxTimestampCounter = 65'535;

// The device's node: 8 bytes, written as 16 lower-case hexadecimal digits.
class NodeId {
 public:
  NodeId() = default;  // eight zero bytes
  explicit NodeId(const std::array<std::uint8_t, 8>& bytes) : bytes_(bytes) {}

  // Eight bytes from the cryptographic random source.
  static NodeId random();
  // nullopt unless `text` is exactly 16 lower-case hexadecimal digits.
  static std::optional<NodeId> parse(std::string_view text);

  const std::array<std::uint8_t, 8>& bytes() const { return bytes_; }
  std::string text() const;

  auto operator<=>(const NodeId&) const = default;

 private:
  std::array<std::uint8_t, 8> bytes_{};
};

struct Timestamp {
  std::int64_t millis = 0;  // 0 to kMaxTimestampMillis
  std::uint16_t counter = 0;
  NodeId node_id;

  // Field order equals the order of the binary forms.
  auto operator<=>(const Timestamp&) const = default;
};

using TimestampBytes = std::array<std::uint8_t, 16>;

// Requires 0 <= millis <= kMaxTimestampMillis (only the low 48 bits are written).
TimestampBytes timestamp_to_bytes(const Timestamp& timestamp);

// nullopt unless `bytes` holds exactly 16 bytes whose millis lie in range.
std::optional<Timestamp> timestamp_from_bytes(ByteView bytes);

// The text form of the timestamp's time, used for `createdAt` and
// `updatedAt`. Times after the year 9999 have no DateIso and fail with the
// invariant "System clock returned invalid ISO date".
tl::expected<DateIso, StoreError> timestamp_date_iso(const Timestamp& timestamp);

}  // namespace jb::store
