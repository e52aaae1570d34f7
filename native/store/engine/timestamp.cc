/*
 * Builds node identifiers from random bytes or from 16 lower-case hex digits and writes them back
 * as hex. Packs a Timestamp into its 16-byte big-endian form and unpacks it with a range check,
 * and maps a timestamp's millis to a DateIso.
 */
#include "native/store/engine/timestamp.h"

#include "native/store/engine/random.h"

namespace jb::store {

NodeId NodeId::random() {
  std::array<std::uint8_t, 8> bytes;
  random_fill(bytes);
  return NodeId(bytes);
}

std::optional<NodeId> NodeId::parse(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  // Upper-case digits map to -1, so "A0" makes parse fail.
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::array<std::uint8_t, 8> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Digits "a3" give high 10 and low 3, so the byte is 0xa3.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return NodeId(bytes);
}

std::string NodeId::text() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(16);
  for (const std::uint8_t byte : bytes_) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

TimestampBytes timestamp_to_bytes(const Timestamp& timestamp) {
  TimestampBytes bytes;
  const auto millis = static_cast<std::uint64_t>(timestamp.millis);
  // i = 0 writes bits 40-47 and i = 5 writes bits 0-7; any higher bits are dropped.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(millis >> (8 * (5 - i)));
  bytes[6] = static_cast<std::uint8_t>(timestamp.counter >> 8);
  bytes[7] = static_cast<std::uint8_t>(timestamp.counter);
  const auto& node = timestamp.node_id.bytes();
  for (std::size_t i = 0; i < node.size(); ++i) bytes[8 + i] = node[i];
  return bytes;
}

std::optional<Timestamp> timestamp_from_bytes(ByteView bytes) {
  if (bytes.size() != 16) return std::nullopt;
  std::uint64_t millis = 0;
  for (int i = 0; i < 6; ++i) millis = millis << 8 | bytes[i];
  // Six bytes can reach 2^48 - 1, one above the limit, so only that value is refused here.
  if (millis > static_cast<std::uint64_t>(kMaxTimestampMillis)) return std::nullopt;
  std::array<std::uint8_t, 8> node;
  for (std::size_t i = 0; i < node.size(); ++i) node[i] = bytes[8 + i];
  return Timestamp{static_cast<std::int64_t>(millis), static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]),
                   NodeId(node)};
}

tl::expected<DateIso, StoreError> timestamp_date_iso(const Timestamp& timestamp) {
  auto date = DateIso::from_millis(timestamp.millis);
  // A failed conversion becomes an invariant error, not an empty result.
  if (!date) return tl::unexpected(StoreError(InvariantError{std::string(kInvalidIsoDate)}));
  return *date;
}

}  // namespace jb::store
