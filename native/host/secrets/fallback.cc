/*
 * Stores secrets encrypted under a password as one JSON file per key name in dir/kDirName. Writing
 * draws a new salt and nonce, derives an Argon2id key, encrypts with XChaCha20-Poly1305, and
 * writes the Base64url fields as JSON with mode 0600. Reading reverses this: a strict parse that
 * rejects duplicate top-level keys, version and size checks, derivation, decryption, then UTF-8
 * validation. A missing file means no secret when reading and success when clearing.
 */
#include "native/host/secrets/fallback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "native/common/base64.h"
#include "native/common/replace_file.h"
#include "native/crypto/aead.h"
#include "native/crypto/kdf.h"
#include "native/crypto/random.h"
#include "native/host/secrets/utf8.h"

namespace jb::host::fallback {
namespace {

std::string system_error_text(int error_number) { return std::strerror(error_number); }

enum class ReadStatus { kOk, kMissing, kFailed };

// Reads the whole file; `error_number` is set on failure.
ReadStatus read_file(const std::filesystem::path& path, std::string& out, int& error_number) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_number = errno;
    return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
  }
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      ::close(fd);
      return ReadStatus::kFailed;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadStatus::kOk;
}

// Messages name the field, e.g. a numeric "salt_b64" gives: invalid type for "salt_b64": expected
// a string.
tl::expected<std::string, std::string> string_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return tl::unexpected(std::string("missing field \"") + key + "\"");
  if (!it->is_string()) return tl::unexpected(std::string("invalid type for \"") + key + "\": expected a string");
  return it->get<std::string>();
}

}  // namespace

// ordered_json keeps the order version, salt, nonce, ciphertext, dumped with a two-space indent.
std::string serialize_record(const FallbackRecord& record) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["version"] = record.version;
  json["salt_b64"] = record.salt_b64;
  json["nonce_b64"] = record.nonce_b64;
  json["ciphertext_b64"] = record.ciphertext_b64;
  return json.dump(2);
}

tl::expected<FallbackRecord, std::string> parse_record(std::string_view text) {
  std::set<std::string> keys;
  bool duplicate = false;
  const auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Depth 1 is the record object's own keys, so {"version":1,"version":1} is caught while nested
    // duplicates are not. Returning true keeps every value.
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text, watch_keys);
  } catch (const nlohmann::json::parse_error& e) {
    return tl::unexpected(std::string(e.what()));
  }
  // Duplicates are reported before the type check, whatever the rest of the text holds.
  if (duplicate) return tl::unexpected(std::string("duplicate key"));
  if (!value.is_object()) return tl::unexpected(std::string("expected an object"));

  FallbackRecord record;
  const auto version = value.find("version");
  if (version == value.end()) return tl::unexpected(std::string("missing field \"version\""));
  // Only integer JSON numbers from 0 to 255 pass, so 1.0, -1 and 256 are all rejected.
  if (!version->is_number_integer() || version->get<std::int64_t>() < 0 || version->get<std::int64_t>() > 255) {
    return tl::unexpected(std::string("invalid value for \"version\": expected an integer from 0 to 255"));
  }
  record.version = static_cast<std::uint8_t>(version->get<std::int64_t>());
  // The three text fields are read in order, and the first missing or non-string one returns its
  // error. Other fields are ignored.
  for (auto [key, field] : {std::pair{"salt_b64", &record.salt_b64}, std::pair{"nonce_b64", &record.nonce_b64},
                            std::pair{"ciphertext_b64", &record.ciphertext_b64}}) {
    auto text_value = string_member(value, key);
    if (!text_value) return tl::unexpected(text_value.error());
    *field = std::move(*text_value);
  }
  return record;
}

std::filesystem::path key_file_path(const std::filesystem::path& dir, std::string_view key) {
  // The key name is Base64url-encoded, so any name, even one containing "/" or "..", becomes a
  // single file name inside kDirName.
  return dir / kDirName / (base64::encode_url(as_bytes(key)) + ".json");
}

tl::expected<crypto::SecretBytes, std::string> derive_key(std::string_view password, ByteView salt) {
  // The parameters are fixed and not stored in the record (only the salt is), so existing files
  // can be decrypted only with these exact values.
  auto key = crypto::argon2id(as_bytes(password), salt,
                              {.passes = 2, .memory_kib = 19456, .parallelism = 1, .length = 32});
  if (!key) return tl::unexpected("Argon2 derive failed: " + key.error());
  return key;
}

tl::expected<std::optional<crypto::SecretString>, std::string> read_secret(const std::filesystem::path& dir,
                                                                           std::string_view key,
                                                                           std::string_view password) {
  std::string text;
  int error_number = 0;
  // A missing file means no secret. Any other read failure is an error carrying the system text.
  switch (read_file(key_file_path(dir, key), text, error_number)) {
    case ReadStatus::kMissing:
      return std::optional<crypto::SecretString>();
    case ReadStatus::kFailed:
      return tl::unexpected("Read fallback secret failed: " + system_error_text(error_number));
    case ReadStatus::kOk:
      break;
  }
  auto record = parse_record(text);
  if (!record) return tl::unexpected("Fallback record invalid: " + record.error());
  // The version must match kRecordVersion exactly.
  if (record->version != kRecordVersion) return tl::unexpected(std::string("Unsupported fallback record version"));
  auto salt = base64::decode_url(record->salt_b64);
  if (!salt) return tl::unexpected("Decode salt failed: " + salt.error());
  auto nonce = base64::decode_url(record->nonce_b64);
  if (!nonce) return tl::unexpected("Decode nonce failed: " + nonce.error());
  auto ciphertext = base64::decode_url(record->ciphertext_b64);
  if (!ciphertext) return tl::unexpected("Decode ciphertext failed: " + ciphertext.error());
  // The ciphertext length is not checked here; decryption rejects a bad one.
  if (salt->size() != kSaltSize || nonce->size() != kNonceSize) {
    return tl::unexpected(std::string("Fallback record has invalid sizes"));
  }
  auto derived = derive_key(password, *salt);
  if (!derived) return tl::unexpected(derived.error());
  auto plaintext = crypto::xchacha20poly1305_decrypt(derived->view(), *nonce, *ciphertext);
  // The derived key is cleared as soon as decryption has run, before its result is checked.
  derived->clear();
  // A wrong password and altered data give the same message.
  if (!plaintext) return tl::unexpected(std::string("Decrypt failed (wrong password or corrupted data)"));
  const auto* bytes = reinterpret_cast<const char*>(plaintext->data());
  // The plaintext must be valid UTF-8 before it is returned as text.
  if (!is_valid_utf8(std::string_view(bytes, plaintext->size()))) {
    return tl::unexpected(std::string("Fallback secret is not valid UTF-8"));
  }
  return std::optional<crypto::SecretString>(crypto::SecretString(std::string_view(bytes, plaintext->size())));
}

tl::expected<void, std::string> write_secret(const std::filesystem::path& dir, std::string_view key,
                                             std::string_view password, std::string_view secret) {
  std::error_code create_error;
  std::filesystem::create_directories(dir / kDirName, create_error);
  if (create_error) return tl::unexpected("Create fallback dir failed: " + create_error.message());

  // Every write gets a new salt and nonce, so saving the same secret twice yields different files.
  const Bytes salt = crypto::random_bytes(kSaltSize);
  const Bytes nonce = crypto::random_bytes(kNonceSize);
  auto derived = derive_key(password, salt);
  if (!derived) return tl::unexpected(derived.error());
  auto ciphertext = crypto::xchacha20poly1305_encrypt(derived->view(), nonce, as_bytes(secret));
  derived->clear();
  if (!ciphertext) return tl::unexpected("Encrypt failed: " + ciphertext.error());

  std::string text;
  try {
    text = serialize_record({kRecordVersion, base64::encode_url(salt), base64::encode_url(nonce),
                             base64::encode_url(*ciphertext)});
  } catch (const nlohmann::json::exception& e) {
    // Base64 texts are ASCII, so the writer has nothing to refuse; kept for
    // the contract's sake.
    return tl::unexpected("Serialize failed: " + std::string(e.what()));
  }
  // replace_file reports an errno on failure. The file is written with mode 0600.
  if (auto error_number = replace_file(key_file_path(dir, key), text, 0600)) {
    return tl::unexpected("Write fallback secret failed: " + system_error_text(*error_number));
  }
  return {};
}

tl::expected<void, std::string> clear_secret(const std::filesystem::path& dir, std::string_view key) {
  // A missing file counts as cleared, so clearing twice succeeds.
  if (::unlink(key_file_path(dir, key).c_str()) != 0 && errno != ENOENT) {
    return tl::unexpected("Delete fallback secret failed: " + system_error_text(errno));
  }
  return {};
}

}  // namespace jb::host::fallback
