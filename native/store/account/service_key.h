#pragma once
// The account's service key, which signs requests to the application's web
// service (link previews), and the signature headers of such a request.
//
//   seed        = BIP-39 seed of the phrase (no passphrase)
//   private key = HKDF-SHA-256(seed, salt = the build's 15-byte salt, info = "ed25519"), 32 bytes
//   public key  = its Ed25519 public key, also kept as standard Base64
//
// Thread-safe; no state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/crypto/ed25519.h"

namespace jb::account {

// The build's salt (JB_SERVICE_KEY_SALT, 15 ASCII bytes).
std::string_view service_key_salt();

struct ServiceKey {
  crypto::Ed25519KeyPair key_pair;
  std::string public_key_base64;  // standard alphabet, padded
};

// Derives the key from `phrase` as given (callers validate it first).
ServiceKey service_key_from_mnemonic(std::string_view phrase, std::string_view salt = service_key_salt());

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// "X-Owner-Id" = owner_id, "X-Timestamp" = the decimal milliseconds,
// "X-Signature" = standard Base64 of the signature over owner_id + ":" +
// timestamp, and, when asked, "X-Public-Key" = the public key's Base64, in
// that order.
std::vector<Header> signature_headers(const ServiceKey& key, std::string_view owner_id, std::uint64_t timestamp_ms,
                                      bool include_public_key);

}  // namespace jb::account
