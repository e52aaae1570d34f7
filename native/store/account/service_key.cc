/*
 * Derives the account's Ed25519 service key from the passphrase-free BIP-39 seed of its phrase,
 * then builds the signed headers for a request. The key is made once per phrase. signature_headers
 * signs owner_id + ":" + timestamp with it and appends the stored Base64 public key when asked.
 */
#include "native/store/account/service_key.h"

#include <cstdlib>

#include "native/common/base64.h"
#include "native/crypto/kdf.h"
#include "native/store/account/bip39.h"

namespace jb::account {

// The value is compiled in from the build macro.
std::string_view service_key_salt() { return JB_SERVICE_KEY_SALT; }

ServiceKey service_key_from_mnemonic(std::string_view phrase, std::string_view salt) {
  const crypto::SecretBytes seed = mnemonic_to_seed(phrase);
  auto private_key = crypto::hkdf_sha256(seed.view(), as_bytes(salt), as_bytes("ed25519"), crypto::kEd25519SeedSize);
  // Fixed, valid parameters: HKDF can only fail when memory runs out.
  if (!private_key) std::abort();
  auto key_pair = crypto::ed25519_from_seed(private_key->view());
  if (!key_pair) std::abort();  // the seed has the right length by construction
  ServiceKey key{std::move(*key_pair), {}};
  key.public_key_base64 = base64::encode(key.key_pair.public_key);
  return key;
}

std::vector<Header> signature_headers(const ServiceKey& key, std::string_view owner_id, std::uint64_t timestamp_ms,
                                      bool include_public_key) {
  const std::string timestamp = std::to_string(timestamp_ms);
  // For owner "AAECAwQFBgcICQoLDA0ODw" at 1700000000123, the signed text is
  // "AAECAwQFBgcICQoLDA0ODw:1700000000123", using the same timestamp string sent in X-Timestamp.
  const std::string message = std::string(owner_id) + ":" + timestamp;
  std::vector<Header> headers = {
      {"X-Owner-Id", std::string(owner_id)},
      {"X-Timestamp", timestamp},
      {"X-Signature", base64::encode(crypto::ed25519_sign(key.key_pair, as_bytes(message)))},
  };
  if (include_public_key) headers.push_back({"X-Public-Key", key.public_key_base64});
  return headers;
}

}  // namespace jb::account
