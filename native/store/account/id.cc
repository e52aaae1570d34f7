#include "native/store/account/id.h"

#include <algorithm>

#include "native/common/base64.h"
#include "native/crypto/random.h"

namespace jb::account {

std::string create_id() {
  IdBytes bytes;
  crypto::fill_random(bytes);
  return id_from_bytes(bytes);
}

std::string id_from_bytes(const IdBytes& bytes) { return base64::encode_url(bytes); }

bool is_valid_id(std::string_view text) { return id_to_bytes(text).has_value(); }

tl::expected<IdBytes, std::string> id_to_bytes(std::string_view text) {
  // decode_url refuses padding and non-zero trailing bits, so a 22-character
  // text that decodes to 16 bytes is the only encoding of those bytes.
  const auto invalid = [&] { return tl::unexpected("Invalid Id: " + std::string(text)); };
  if (text.size() != kIdTextLength) return invalid();
  auto decoded = base64::decode_url(text);
  if (!decoded || decoded->size() != kIdByteSize) return invalid();
  IdBytes bytes;
  std::copy(decoded->begin(), decoded->end(), bytes.begin());
  return bytes;
}

}  // namespace jb::account
