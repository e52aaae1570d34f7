/*
 * Implements the protocol's varint, byte-string and UTF-8 text primitives. WireWriter only appends
 * to its buffer. The reader's byte, raw and skip check the bytes left before moving position_, so
 * they fail without consuming anything; varint and text may already have consumed bytes when they
 * fail.
 */
#include "native/store/sync/wire.h"

#include <cassert>

namespace jb::sync {

// One byte per started group of 7 bits: 127 takes 1 byte, 128 takes 2, and the 53 bits of
// kMaxSafeInteger take 8.
std::size_t varint_size(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

void WireWriter::varint(std::uint64_t value) {
  assert(value <= kMaxSafeInteger);
  // Low 7 bits come first, and every byte but the last has 0x80 set; the cast keeps only the low 8
  // bits. Example: 300 gives 0xac, then 0x02.
  while (value >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(value));
}

void WireWriter::byte_string(ByteView bytes) {
  varint(bytes.size());
  raw(bytes);
}

WireResult<std::uint8_t> WireReader::byte() {
  if (position_ >= data_.size()) return tl::unexpected(WireError("unexpected end of data"));
  return data_[position_++];
}

WireResult<ByteView> WireReader::raw(std::size_t count) {
  if (count > remaining()) return tl::unexpected(WireError("unexpected end of data"));
  const ByteView view = data_.subspan(position_, count);
  position_ += count;
  return view;
}

WireResult<void> WireReader::skip(std::size_t count) {
  if (count > remaining()) return tl::unexpected(WireError("unexpected end of data"));
  position_ += count;
  return {};
}

WireResult<std::uint64_t> WireReader::varint() {
  std::uint64_t value = 0;
  // Each byte adds 7 bits at shift 7*i, at most 49 here, so the shift cannot overflow 64 bits; the
  // value of up to 56 bits is then checked against the safe range.
  for (std::size_t i = 0; i < kMaxVarintBytes; ++i) {
    if (position_ >= data_.size()) return tl::unexpected(WireError("unexpected end of data"));
    const std::uint8_t b = data_[position_++];
    value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    // A peer's reader gives up after the eighth byte whatever its high bit
    // says; reading on would split the stream differently from it.
    if ((b & 0x80) == 0) break;
  }
  if (value > kMaxSafeInteger) return tl::unexpected(WireError("varint is not a safe integer"));
  return value;
}

WireResult<ByteView> WireReader::byte_string() {
  auto length = varint();
  if (!length) return tl::unexpected(length.error());
  return raw(*length);
}

WireResult<std::string> WireReader::text() {
  auto bytes = byte_string();
  if (!bytes) return tl::unexpected(bytes.error());
  // A text that is not UTF-8 could not be stored as text nor shown; it can
  // only come from a broken or hostile peer.
  if (!is_valid_utf8(*bytes)) return tl::unexpected(WireError("text is not valid UTF-8"));
  return to_string(*bytes);
}

bool is_valid_utf8(ByteView bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    if ((b & 0xe0) == 0xc0) {
      length = 2;
      code = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
      length = 3;
      code = b & 0x0f;
    } else if ((b & 0xf8) == 0xf0) {
      length = 4;
      code = b & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is refused before its continuation bytes are
    // read.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xc0) != 0x80) return false;
      code = code << 6 | (bytes[i + k] & 0x3f);
    }
    // kMinimum rejects overlong forms by the smallest code point each length may hold: 0xC0 0x80
    // decodes to 0, which is below 0x80, and fails. Indices 0 and 1 are never used. F4 90 80 80
    // decodes to 0x110000 and fails the upper bound.
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

}  // namespace jb::sync
