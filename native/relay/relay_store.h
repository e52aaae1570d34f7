#pragma once
// The relay's storage: per owner, the opaque encrypted changes it was sent
// (keyed by timestamp), the owner's registered write key (kept as its
// SHA-256, never in the clear) and the bytes used against the quota. The
// rows live in SQLite, and so does the fingerprint index used for
// reconciliation: the engine's index in `store_timestamp` of the same
// database, written in the same transaction as the changes, so the relay's
// memory does not grow with the data and a restart reads nothing back.
// A database from before the index existed gets it built once at open.
//
// Thread: one thread at a time (the relay's I/O thread).

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "native/store/db/database.h"
#include "native/store/engine/timestamp_index.h"
#include "native/store/sync/protocol_message.h"

namespace jb::relay {

inline constexpr std::uint64_t kDefaultQuota = 1ull << 30;  // 1 GiB per owner

// Why a write was refused.
enum class WriteRefusal { kWriteKey, kQuota, kStorage };

class RelayStore {
 public:
  // Opens (creating when absent) the database at `path`; with `key` (32
  // bytes) the file is encrypted at rest. Rebuilds the index.
  static tl::expected<std::unique_ptr<RelayStore>, std::string> open(const std::filesystem::path& path,
                                                                     std::optional<ByteView> key,
                                                                     std::uint64_t quota = kDefaultQuota);
  static tl::expected<std::unique_ptr<RelayStore>, std::string> open_in_memory(std::uint64_t quota = kDefaultQuota);

  // Stores a batch for `owner` as a whole or not at all. The first write
  // registers `write_key`; later writes must present the same key. Returns
  // the entries that were new (already stored ones are skipped), in order.
  tl::expected<std::vector<sync::ProtocolEntry>, WriteRefusal> write(const store::OwnerId& owner,
                                                                     const std::optional<sync::WriteKey>& write_key,
                                                                     std::span<const sync::ProtocolEntry> entries);

  // The stored change, or nullopt.
  tl::expected<std::optional<Bytes>, std::string> message(const store::OwnerId& owner,
                                                          const store::TimestampBytes& timestamp);

  store::TimestampIndex& index() { return *index_; }
  std::uint64_t stored_bytes(const store::OwnerId& owner);

 private:
  RelayStore(store::Database database, std::uint64_t quota);
  tl::expected<void, std::string> initialise();

  store::Database database_;
  std::uint64_t quota_;
  std::unique_ptr<store::TimestampIndex> index_;
};

}  // namespace jb::relay
