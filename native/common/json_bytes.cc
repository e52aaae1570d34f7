/*
 * Wraps bytes as a one-key JSON object holding unpadded Base64url text and reads them back.
 * bytes_from_json checks the shape with is_json_bytes before decoding, so only a single text value
 * reaches the decoder.
 */
#include "native/common/json_bytes.h"

#include "native/common/base64.h"

namespace jb {

nlohmann::json bytes_to_json(ByteView bytes) {
  return nlohmann::json{{"$bytes", base64::encode_url(bytes)}};
}

bool is_json_bytes(const nlohmann::json& value) {
  return value.is_object() && value.size() == 1 && value.contains("$bytes") &&
         value["$bytes"].is_string();
}

tl::expected<Bytes, std::string> bytes_from_json(const nlohmann::json& value) {
  if (!is_json_bytes(value)) return tl::unexpected(std::string("expected {\"$bytes\": text}"));
  return base64::decode_url(value["$bytes"].get_ref<const std::string&>());
}

}  // namespace jb
