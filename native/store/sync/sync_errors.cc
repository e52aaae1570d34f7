/*
 * Turns sync errors into the name and the JSON record reported to the interface. error_type gives
 * the `type` string, and sync_error_to_json builds a record from it plus each alternative's own
 * fields: owner ids as text, bytes through bytes_to_json and timestamps through timestamp_json.
 * StorageError alone is passed through as its stored record.
 */
#include "native/store/sync/sync_errors.h"

#include "native/common/json_bytes.h"
#include "native/common/overloaded.h"

namespace jb::sync {
namespace {

// Timestamps are shown as their parts when the bytes decode. Bytes that do not decode as a
// timestamp are still reported, in their raw bytes form, so a mismatch record never drops a value.
nlohmann::json timestamp_json(const store::TimestampBytes& bytes) {
  const auto t = store::timestamp_from_bytes(bytes);
  if (!t) return bytes_to_json(bytes);
  return {{"millis", t->millis}, {"counter", t->counter}, {"nodeId", t->node_id.text()}};
}

}  // namespace

// A StorageError is named by its record's own string `type` (for example "SqliteError"). It falls
// back to "StorageError" when that field is missing or is not a string.
std::string error_type(const SyncError& error) {
  if (const auto* storage = std::get_if<StorageError>(&error)) {
    const auto type = storage->record.find("type");
    return type != storage->record.end() && type->is_string() ? type->get<std::string>() : "StorageError";
  }
  // The visitor must cover every alternative to compile, so the StorageError case stays even
  // though the branch above always returns first.
  return std::visit(Overloaded{
                        [](const ProtocolVersionError&) { return "ProtocolVersionError"; },
                        [](const ProtocolWriteKeyError&) { return "ProtocolWriteKeyError"; },
                        [](const ProtocolWriteError&) { return "ProtocolWriteError"; },
                        [](const ProtocolQuotaError&) { return "ProtocolQuotaError"; },
                        [](const ProtocolSyncError&) { return "ProtocolSyncError"; },
                        [](const ProtocolTimestampMismatchError&) { return "ProtocolTimestampMismatchError"; },
                        [](const SymmetricCryptoDecryptError&) { return "SymmetricCryptoDecryptError"; },
                        [](const ProtocolInvalidDataError&) { return "ProtocolInvalidDataError"; },
                        [](const StorageError&) { return "StorageError"; },
                        [](const SyncConnectionError&) { return "SyncConnectionError"; },
                    },
                    error);
}

nlohmann::json sync_error_to_json(const SyncError& error) {
  // Returned unchanged, with no `type` added, because the engine's record already carries its own.
  if (const auto* storage = std::get_if<StorageError>(&error)) return storage->record;
  // The type goes in first, and each case below only adds that error's fields;
  // SymmetricCryptoDecryptError adds none.
  nlohmann::json record = {{"type", error_type(error)}};
  std::visit(Overloaded{
                 [&](const ProtocolVersionError& e) {
                   record["version"] = e.version;
                   record["isInitiator"] = e.is_initiator;
                   record["ownerId"] = e.owner_id.text();
                 },
                 [&](const ProtocolWriteKeyError& e) { record["ownerId"] = e.owner_id.text(); },
                 [&](const ProtocolWriteError& e) { record["ownerId"] = e.owner_id.text(); },
                 [&](const ProtocolQuotaError& e) { record["ownerId"] = e.owner_id.text(); },
                 [&](const ProtocolSyncError& e) { record["ownerId"] = e.owner_id.text(); },
                 [&](const ProtocolTimestampMismatchError& e) {
                   record["expected"] = timestamp_json(e.expected);
                   record["timestamp"] = timestamp_json(e.timestamp);
                 },
                 [](const SymmetricCryptoDecryptError&) {},
                 [&](const ProtocolInvalidDataError& e) {
                   record["data"] = bytes_to_json(e.data);
                   record["error"] = e.error;
                 },
                 [](const StorageError&) {},
                 [&](const SyncConnectionError& e) { record["url"] = e.url; },
             },
             error);
  return record;
}

}  // namespace jb::sync
