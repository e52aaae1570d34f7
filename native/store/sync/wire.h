#pragma once
// The primitive encodings of the relay protocol: unsigned varints (LEB128),
// byte strings and texts (a varint length followed by the bytes), and raw
// fixed-size fields.
//
// WireReader is the bounded cursor every decoder of the protocol reads
// through: it never looks past the end of its input, and every read that
// would fails with a message for "ProtocolInvalidDataError" instead.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/common/bytes.h"

namespace jb::sync {

// The largest integer a peer can represent exactly (2^53 - 1); varints above
// it are invalid.
inline constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// A reader stops after this many varint bytes even when the last one says
// more follow.
inline constexpr std::size_t kMaxVarintBytes = 8;

// The error text of a decoding failure.
using WireError = std::string;

template <class T>
using WireResult = tl::expected<T, WireError>;

// The encoded size of `value` as a varint (1 to 8 bytes for safe integers).
std::size_t varint_size(std::uint64_t value);

// Appends encodings to a growing buffer. Not thread-safe.
class WireWriter {
 public:
  WireWriter() = default;
  explicit WireWriter(Bytes&& reuse) : out_(std::move(reuse)) { out_.clear(); }

  // REQUIRES: value <= kMaxSafeInteger (lengths and counts always are).
  void varint(std::uint64_t value);
  void byte(std::uint8_t value) { out_.push_back(value); }
  void raw(ByteView bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void byte_string(ByteView bytes);
  void text(std::string_view text) { byte_string(as_bytes(text)); }

  std::size_t size() const { return out_.size(); }
  const Bytes& bytes() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// A bounded cursor over bytes it does not own; the bytes must outlive it.
class WireReader {
 public:
  explicit WireReader(ByteView data) : data_(data) {}

  WireResult<std::uint8_t> byte();
  // The next `count` bytes, as a view into the input.
  WireResult<ByteView> raw(std::size_t count);
  // At most kMaxVarintBytes bytes; fails on truncation and on a value above
  // kMaxSafeInteger.
  WireResult<std::uint64_t> varint();
  WireResult<ByteView> byte_string();
  // A byte string that must be valid UTF-8.
  WireResult<std::string> text();

  // The unread bytes, without consuming them (for decoders that report how
  // much they used, followed by skip()).
  ByteView rest() const { return data_.subspan(position_); }
  WireResult<void> skip(std::size_t count);

  bool at_end() const { return position_ == data_.size(); }
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return data_.size() - position_; }

 private:
  ByteView data_;
  std::size_t position_ = 0;
};

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(ByteView bytes);

}  // namespace jb::sync
