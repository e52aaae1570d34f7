#pragma once
// The errors of the sync component as values. Each becomes a record whose
// `type` names it when it is reported to the user interface (`onError`,
// `onSyncError`).

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "native/common/bytes.h"
#include "native/store/engine/id.h"
#include "native/store/engine/timestamp.h"

namespace jb::sync {

// The relay speaks another protocol version. `version` is the relay's;
// `is_initiator` is true when the local version is the lower one.
struct ProtocolVersionError {
  std::uint64_t version = 0;
  bool is_initiator = false;
  store::OwnerId owner_id;
  bool operator==(const ProtocolVersionError&) const = default;
};

// The relay answered with a non-zero error code.
struct ProtocolWriteKeyError {
  store::OwnerId owner_id;
  bool operator==(const ProtocolWriteKeyError&) const = default;
};
struct ProtocolWriteError {
  store::OwnerId owner_id;
  bool operator==(const ProtocolWriteError&) const = default;
};
struct ProtocolQuotaError {
  store::OwnerId owner_id;
  bool operator==(const ProtocolQuotaError&) const = default;
};
struct ProtocolSyncError {
  store::OwnerId owner_id;
  bool operator==(const ProtocolSyncError&) const = default;
};

// A decrypted change carries another timestamp than its message.
struct ProtocolTimestampMismatchError {
  store::TimestampBytes expected{};  // the message's
  store::TimestampBytes timestamp{};  // the plaintext's
  bool operator==(const ProtocolTimestampMismatchError&) const = default;
};

// Wrong key, nonce or tag.
struct SymmetricCryptoDecryptError {
  bool operator==(const SymmetricCryptoDecryptError&) const = default;
};

// Malformed content: `data` is the frame that could not be read, `error`
// what was wrong with it.
struct ProtocolInvalidDataError {
  Bytes data;
  std::string error;
  bool operator==(const ProtocolInvalidDataError&) const = default;
};

// A failure of the storage behind the sync component (the store engine's
// own error record, for example {"type": "SqliteError", ...} or
// {"type": "TimestampDriftError", ...}), passed through unchanged.
struct StorageError {
  nlohmann::json record;
  bool operator==(const StorageError&) const = default;
};

// A relay connection failed: {type "SyncConnectionError", url}.
struct SyncConnectionError {
  std::string url;
  bool operator==(const SyncConnectionError&) const = default;
};

using SyncError =
    std::variant<ProtocolVersionError, ProtocolWriteKeyError, ProtocolWriteError, ProtocolQuotaError,
                 ProtocolSyncError, ProtocolTimestampMismatchError, SymmetricCryptoDecryptError,
                 ProtocolInvalidDataError, StorageError, SyncConnectionError>;

std::string error_type(const SyncError& error);

// The record reported to the interface, for example
// {"type": "ProtocolVersionError", "version": 2, "isInitiator": true,
//  "ownerId": "..."}; bytes as {"$bytes": ...}; timestamps as
// {"millis", "counter", "nodeId"}.
nlohmann::json sync_error_to_json(const SyncError& error);

}  // namespace jb::sync
