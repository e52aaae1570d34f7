#include "native/store/engine/id.h"

#include <algorithm>

#include "native/common/base64.h"
#include "native/store/engine/random.h"

namespace jb::store {

Id Id::random() {
  IdBytes bytes;
  random_fill(bytes);
  return Id(bytes);
}

std::optional<Id> Id::parse(std::string_view text) {
  if (text.size() != kTextSize) return std::nullopt;
  // decode_url is strict (no padding, zero trailing bits), so a decoded text
  // is the only encoding of its bytes.
  const auto decoded = base64::decode_url(text);
  if (!decoded) return std::nullopt;
  return from_bytes(*decoded);
}

std::optional<Id> Id::from_bytes(ByteView bytes) {
  IdBytes out;
  if (bytes.size() != out.size()) return std::nullopt;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return Id(out);
}

std::string Id::text() const { return base64::encode_url(bytes_); }

}  // namespace jb::store
