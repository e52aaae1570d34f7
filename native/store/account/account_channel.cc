/*
 * Answers the page's account messages. handle_account_message checks that the message is an object
 * with a string "op" and hands it to one handler per operation; each handler checks its own fields
 * and returns either a JSON reply or an error string through tl::expected. Decoded key bytes are
 * moved into SecretBytes and the plain copy is wiped. Owners in every reply are built by
 * owner_to_json, and nothing is kept between calls.
 */
#include "native/store/account/account_channel.h"

#include <chrono>
#include <vector>

#include "native/common/json_bytes.h"
#include "native/crypto/random.h"
#include "native/store/account/bip39.h"
#include "native/store/account/id.h"
#include "native/store/account/service_key.h"

namespace jb::account {
namespace {

using Result = tl::expected<nlohmann::json, std::string>;

// Every field error shares this prefix, so the page can tell a malformed request from a derivation
// failure.
tl::unexpected<std::string> invalid(const std::string& reason) {
  return tl::unexpected("Invalid account message: " + reason);
}

// The returned view points into `message`, so it is only valid while the caller's message lives,
// which holds for every handler here since each uses it within the call. A missing key and a
// non-string value give the same error.
tl::expected<std::string_view, std::string> string_field(const nlohmann::json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return invalid(std::string("\"") + key + "\" must be a string");
  return std::string_view(it->get_ref<const std::string&>());
}

// An invalid phrase is an answer, {"valid": false}, not an error; only a missing or non-string
// field fails.
Result validate_phrase(const nlohmann::json& message) {
  auto phrase = string_field(message, "phrase");
  if (!phrase) return tl::unexpected(phrase.error());
  return nlohmann::json{{"valid", is_valid_mnemonic(*phrase)}};
}

// Errors from the derivation pass through unchanged; for a bad phrase this is "Invalid BIP39
// mnemonic: " followed by the phrase.
Result owner_from_phrase(const nlohmann::json& message) {
  auto phrase = string_field(message, "phrase");
  if (!phrase) return tl::unexpected(phrase.error());
  auto owner = app_owner_from_mnemonic(*phrase);
  if (!owner) return tl::unexpected(owner.error());
  return owner_to_json(*owner);
}

// Only the parent's "encryptionKey" is read; its id, type and write key are ignored.
Result derive_shard_owner(const nlohmann::json& message) {
  const auto parent = message.find("parent");
  if (parent == message.end() || !parent->is_object() || !parent->contains("encryptionKey")) {
    return invalid("\"parent\" must be an owner with \"encryptionKey\"");
  }
  auto key = bytes_from_json((*parent)["encryptionKey"]);
  // The decoded buffer is wiped before returning on a wrong size too, so no copy of a rejected key
  // is left in plain memory.
  if (!key || key->size() != kEncryptionKeySize) {
    if (key) crypto::wipe(*key);
    return invalid("\"encryptionKey\" must be 32 bytes");
  }
  // Copy into SecretBytes first, then wipe the plain vector; the path checks below can still fail,
  // but by then only the SecretBytes copy remains.
  const crypto::SecretBytes parent_key(*key);
  crypto::wipe(*key);

  const auto path = message.find("path");
  if (path == message.end() || !path->is_array()) return invalid("\"path\" must be an array");
  std::vector<std::string> labels;
  labels.reserve(path->size());
  for (const auto& label : *path) {
    if (label.is_string()) {
      labels.push_back(label.get<std::string>());
    } else if (label.is_number_integer()) {
      // Integers become their decimal text, so 42 and "42" derive the same shard; non-integer
      // numbers such as 1.5 fall to the error below.
      labels.push_back(label.dump());  // decimal text, as the page's numbers are written
    } else {
      return invalid("path labels must be strings or integers");
    }
  }
  return owner_to_json(shard_owner(parent_key.view(), labels));
}

// The random secret is the account's root: it is returned to the page along with the phrase and
// owner derived from it.
Result new_account() {
  const crypto::SecretBytes secret = crypto::random_secret(kAccountSecretSize);
  auto owner = app_owner_from_secret(secret.view());
  if (!owner) return tl::unexpected(owner.error());  // cannot happen for 32 bytes
  return nlohmann::json{
      {"secret", bytes_to_json(secret.view())},
      {"phrase", std::string(owner->mnemonic->view())},
      {"owner", owner_to_json(*owner)},
  };
}

// Fields are checked in order (phrase, ownerId, timestamp, includePublicKey), and only then is the
// phrase itself validated, so a malformed field is reported even when the phrase is also bad.
Result signature_headers_for(const nlohmann::json& message) {
  auto phrase = string_field(message, "phrase");
  if (!phrase) return tl::unexpected(phrase.error());
  auto owner_id = string_field(message, "ownerId");
  if (!owner_id) return tl::unexpected(owner_id.error());
  if (!is_valid_id(*owner_id)) return invalid("\"ownerId\" must be an OwnerId");

  std::uint64_t timestamp = 0;
  if (const auto it = message.find("timestamp"); it != message.end()) {
    // The parser stores non-negative integers as unsigned, values built in
    // code may be signed.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
      return invalid("\"timestamp\" must be a non-negative integer");
    }
    timestamp = it->get<std::uint64_t>();
  } else {
    // With no timestamp, the current wall-clock time in milliseconds since the epoch is used.
    timestamp = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
  }
  bool include_public_key = false;
  if (const auto it = message.find("includePublicKey"); it != message.end()) {
    if (!it->is_boolean()) return invalid("\"includePublicKey\" must be a boolean");
    include_public_key = it->get<bool>();
  }
  // This error carries the phrase text itself, matching the owner-from-phrase error.
  if (!is_valid_mnemonic(*phrase)) return tl::unexpected(std::string(kInvalidMnemonicPrefix) + std::string(*phrase));

  // The service key is derived from the phrase on every call; nothing is cached.
  const ServiceKey key = service_key_from_mnemonic(*phrase);
  nlohmann::json headers = nlohmann::json::object();
  // Each returned header becomes one object member keyed by its name; X-Public-Key is added only
  // when include_public_key is set.
  for (auto& header : signature_headers(key, *owner_id, timestamp, include_public_key)) {
    headers[header.name] = std::move(header.value);
  }
  return headers;
}

}  // namespace

nlohmann::json owner_to_json(const Owner& owner) {
  nlohmann::json json = {
      {"type", owner_type_name(owner.type)},
      {"id", owner.id},
      {"encryptionKey", bytes_to_json(owner.encryption_key.view())},
      {"writeKey", bytes_to_json(owner.write_key.view())},
  };
  // Only owners derived from a phrase carry a mnemonic, so shard owners come out without the
  // field.
  if (owner.mnemonic) json["mnemonic"] = std::string(owner.mnemonic->view());
  return json;
}

// Operation names are compared exactly; any other string, including one with different case, gets
// the unknown-operation error with the name appended.
tl::expected<nlohmann::json, std::string> handle_account_message(const nlohmann::json& message) {
  if (!message.is_object()) return invalid("expected an object");
  auto op = string_field(message, "op");
  if (!op) return tl::unexpected(op.error());
  if (*op == "validate-phrase") return validate_phrase(message);
  if (*op == "owner-from-phrase") return owner_from_phrase(message);
  if (*op == "shard-owner") return derive_shard_owner(message);
  if (*op == "new-account") return new_account();
  if (*op == "signature-headers") return signature_headers_for(message);
  return tl::unexpected("Unknown account operation: " + std::string(*op));
}

}  // namespace jb::account
