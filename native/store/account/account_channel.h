#pragma once
// The "account" channel: phrase validation, owner derivation and service-key
// signing for the page, which holds no derivation code of its own.
//
// Each message is an object {"op": <name>, ...}; byte arrays travel as
// {"$bytes": <base64url>}. An owner travels as
//   {"type": "AppOwner" | "ShardOwner", "id": OwnerId,
//    "encryptionKey": bytes(32), "writeKey": bytes(16), "mnemonic": text}
// where "mnemonic" is present for the account owner only.
//
//   {"op": "validate-phrase", "phrase": text}
//       -> {"valid": boolean}
//   {"op": "owner-from-phrase", "phrase": text}
//       -> the account owner; error "Invalid BIP39 mnemonic: " + phrase
//   {"op": "shard-owner", "parent": {"encryptionKey": bytes(32), ...}, "path": [text | integer, ...]}
//       -> the shard owner (integer labels count as their decimal text)
//   {"op": "new-account"}
//       -> {"secret": bytes(32), "phrase": text (24 words), "owner": the account owner}
//   {"op": "signature-headers", "phrase": text, "ownerId": OwnerId,
//    "timestamp": integer milliseconds (optional, default now), "includePublicKey": boolean (optional)}
//       -> {"X-Owner-Id": text, "X-Timestamp": text, "X-Signature": text[, "X-Public-Key": text]}
//
// A malformed message is answered with "Invalid account message: " + reason,
// an unknown "op" with "Unknown account operation: " + op. Runs on the
// calling thread; keeps no state. Phrases are never logged.

#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/store/account/owner.h"

namespace jb::account {

tl::expected<nlohmann::json, std::string> handle_account_message(const nlohmann::json& message);

// The owner in the channel's form described above.
nlohmann::json owner_to_json(const Owner& owner);

}  // namespace jb::account
