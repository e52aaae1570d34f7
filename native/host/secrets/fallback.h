#pragma once
// The fallback half of the secret store: one encrypted file per key in
// <data dir>/keychain-fallback, used when no system keychain is reachable.
//
// File name: Base64url (no padding) of the key's UTF-8 bytes + ".json", so
// keys never escape the folder and never share a file. Content: the
// FallbackRecord, pretty-printed with two-space indentation, no final line
// break:
//   {"version": 1, "salt_b64": 16 bytes, "nonce_b64": 24 bytes,
//    "ciphertext_b64": XChaCha20-Poly1305(secret) with its tag}
// under the key Argon2id(password, salt) (v0x13, 19456 KiB, 2 passes,
// 1 lane, 32 bytes). Salt and nonce are fresh for every write.
//
// Functions are synchronous and keep no state; the derived key is wiped
// after each use. Callers own and wipe the passwords and secrets they pass.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::host::fallback {

inline constexpr std::string_view kDirName = "keychain-fallback";
inline constexpr std::uint8_t kRecordVersion = 1;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 24;

struct FallbackRecord {
  std::uint8_t version = kRecordVersion;
  std::string salt_b64;
  std::string nonce_b64;
  std::string ciphertext_b64;
};

// The written form, keys in declaration order.
std::string serialize_record(const FallbackRecord& record);

// Exactly one JSON object with the four keys of the right types ("version"
// an integer from 0 to 255); other keys are ignored, a key given twice is
// refused. The error is a description for "Fallback record invalid: ".
tl::expected<FallbackRecord, std::string> parse_record(std::string_view text);

std::filesystem::path key_file_path(const std::filesystem::path& dir, std::string_view key);

// Error: "Argon2 derive failed: " + description.
tl::expected<crypto::SecretBytes, std::string> derive_key(std::string_view password, ByteView salt);

// The secret, or an empty optional when the key has no file. The checks run
// in this order, each with its message: reading the file ("Read fallback
// secret failed: "), the record ("Fallback record invalid: "), the version
// ("Unsupported fallback record version"), the three Base64 fields
// ("Decode salt failed: ", "Decode nonce failed: ", "Decode ciphertext
// failed: "), the sizes ("Fallback record has invalid sizes"), the key
// ("Argon2 derive failed: "), the decryption ("Decrypt failed (wrong password
// or corrupted data)"), the text ("Fallback secret is not valid UTF-8").
tl::expected<std::optional<crypto::SecretString>, std::string> read_secret(const std::filesystem::path& dir,
                                                                           std::string_view key,
                                                                           std::string_view password);

// Creates the folder when missing and replaces the key's file through a
// temporary file and a rename (mode 0600), so a failed write leaves the
// earlier file whole. Errors: "Create fallback dir failed: ", "Argon2 derive
// failed: ", "Encrypt failed: ", "Serialize failed: ", "Write fallback secret
// failed: ", each followed by a description.
tl::expected<void, std::string> write_secret(const std::filesystem::path& dir, std::string_view key,
                                             std::string_view password, std::string_view secret);

// Deletes the key's file; a missing file is success and the folder stays.
// Error: "Delete fallback secret failed: " + system text.
tl::expected<void, std::string> clear_secret(const std::filesystem::path& dir, std::string_view key);

}  // namespace jb::host::fallback
