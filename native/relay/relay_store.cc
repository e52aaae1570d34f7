/*
 * Stores each owner's encrypted changes in SQLite, along with the SHA-256 of the owner's write key
 * and a running count of bytes stored, and keeps the SQL timestamp index in the same database.
 * open and open_in_memory build the object and then call initialise, which creates the schema.
 * When the store_timestamp table is missing, initialise also fills the index from relay_message
 * inside one transaction. write runs in a single transaction: it registers or checks the key hash,
 * inserts new messages, charges them to the quota, adds them to the index and updates storedBytes.
 * message and stored_bytes each read one row.
 */
#include "native/relay/relay_store.h"

#include "native/crypto/digest.h"
#include "native/store/engine/sql_timestamp_index.h"

namespace jb::relay {
namespace {

using store::Value;

// relay_message has no rowid and uses (ownerId, t) as its primary key, which keeps rows in that
// order and makes a repeated timestamp for an owner a conflict that `insert or ignore` skips;
// strict tables reject values of the wrong type.
constexpr std::string_view kSchema = R"sql(
create table if not exists relay_owner (
  ownerId blob primary key,
  writeKeyHash blob not null,
  storedBytes integer not null
) strict;
create table if not exists relay_message (
  ownerId blob not null,
  t blob not null,
  change blob not null,
  primary key (ownerId, t)
) strict, without rowid;
)sql";

Bytes to_bytes(ByteView view) { return Bytes(view.begin(), view.end()); }

// Returns null when the column is missing or not a blob, so callers can treat a wrong type the
// same as an absent value.
const Bytes* as_blob(const store::Row& row, std::string_view name) {
  const Value* value = row.find(name);
  return value ? std::get_if<Bytes>(value) : nullptr;
}

// The write path's failures, before they become a refusal.
struct WriteFailure {
  WriteRefusal refusal;
  store::SqliteError error;
  WriteFailure() : refusal(WriteRefusal::kStorage) {}
  explicit WriteFailure(WriteRefusal r) : refusal(r) {}
  WriteFailure(store::SqliteError e) : refusal(WriteRefusal::kStorage), error(std::move(e)) {}  // NOLINT
};

}  // namespace

RelayStore::RelayStore(store::Database database, std::uint64_t quota)
    : database_(std::move(database)), quota_(quota) {}

tl::expected<std::unique_ptr<RelayStore>, std::string> RelayStore::open(const std::filesystem::path& path,
                                                                        std::optional<ByteView> key,
                                                                        std::uint64_t quota) {
  auto database = store::Database::open(path, key);
  if (!database) return tl::unexpected(database.error().message);
  // Uses `new` because the constructor is private and make_unique cannot reach it.
  std::unique_ptr<RelayStore> relay_store(new RelayStore(std::move(*database), quota));
  if (auto ready = relay_store->initialise(); !ready) return tl::unexpected(ready.error());
  return relay_store;
}

tl::expected<std::unique_ptr<RelayStore>, std::string> RelayStore::open_in_memory(std::uint64_t quota) {
  auto database = store::Database::open_in_memory();
  if (!database) return tl::unexpected(database.error().message);
  std::unique_ptr<RelayStore> relay_store(new RelayStore(std::move(*database), quota));
  if (auto ready = relay_store->initialise(); !ready) return tl::unexpected(ready.error());
  return relay_store;
}

tl::expected<void, std::string> RelayStore::initialise() {
  if (auto created = database_.execute_script(kSchema); !created) return tl::unexpected(created.error().message);
  // The index object is created before the check below; if store_timestamp already exists, nothing
  // else is done.
  index_ = std::make_unique<store::SqlTimestampIndex>(database_);
  auto existing = database_.read("select 1 from sqlite_master where type = 'table' and name = 'store_timestamp'");
  if (!existing) return tl::unexpected(existing.error().message);
  if (!existing->empty()) return {};
  // A database written before the index lived in it: build the index once,
  // with its table, in one transaction.
  auto built = database_.transaction([&]() -> tl::expected<void, store::StoreError> {
    if (auto created = store::create_timestamp_table(database_); !created) {
      return tl::unexpected(store::StoreError(std::move(created.error())));
    }
    // Rows come in (owner, timestamp) order, so every add is an append.
    auto rows = database_.read("select ownerId, t from relay_message order by ownerId, t");
    if (!rows) return tl::unexpected(store::StoreError(std::move(rows.error())));
    for (const store::Row& row : *rows) {
      const Bytes* owner = as_blob(row, "ownerId");
      const Bytes* t = as_blob(row, "t");
      // A blob of any other length could not fill the fixed 16-byte arrays below.
      if (!owner || owner->size() != 16 || !t || t->size() != 16) continue;  // not written by this relay
      store::IdBytes owner_bytes;
      store::TimestampBytes timestamp;
      std::copy(owner->begin(), owner->end(), owner_bytes.begin());
      std::copy(t->begin(), t->end(), timestamp.begin());
      if (auto added = index_->add(owner_bytes, timestamp, store::AddStrategy::kAppend); !added) {
        return tl::unexpected(std::move(added.error()));
      }
    }
    return {};
  });
  // Table creation is in the same transaction, so a failed build is rolled back along with the new
  // table, and the next open tries again.
  if (!built) return tl::unexpected("index build failed: " + store::error_text(built.error().error));
  return {};
}

tl::expected<std::vector<sync::ProtocolEntry>, WriteRefusal> RelayStore::write(
    const store::OwnerId& owner, const std::optional<sync::WriteKey>& write_key,
    std::span<const sync::ProtocolEntry> entries) {
  // A request with no write key is refused before any database access, so an owner is never
  // registered without a key.
  if (!write_key) return tl::unexpected(WriteRefusal::kWriteKey);
  // Only the hash is stored and compared, and the comparison takes constant time.
  const Bytes key_hash = crypto::sha256(*write_key);
  const Value owner_value = to_bytes(owner.bytes());
  std::vector<sync::ProtocolEntry> added;

  auto result = database_.transaction([&]() -> tl::expected<void, WriteFailure> {
    auto found = database_.execute("select writeKeyHash, storedBytes from relay_owner where ownerId = ?",
                                   std::span(&owner_value, 1));
    if (!found) return tl::unexpected(WriteFailure(found.error()));
    std::int64_t stored = 0;
    // The first write for an owner registers the key hash with 0 bytes; being inside the
    // transaction, that registration is undone if the write later fails, for example on the quota.
    if (found->rows.empty()) {
      const Value params[] = {owner_value, key_hash, std::int64_t{0}};
      auto inserted =
          database_.execute("insert into relay_owner (ownerId, writeKeyHash, storedBytes) values (?, ?, ?)", params);
      if (!inserted) return tl::unexpected(WriteFailure(inserted.error()));
    } else {
      const Bytes* registered = as_blob(found->rows[0], "writeKeyHash");
      if (!registered || !crypto::constant_time_equal(*registered, key_hash)) {
        return tl::unexpected(WriteFailure(WriteRefusal::kWriteKey));
      }
      // A missing or non-integer storedBytes counts as 0.
      if (const auto* bytes = std::get_if<std::int64_t>(found->rows[0].find("storedBytes"))) stored = *bytes;
    }
    std::uint64_t total = static_cast<std::uint64_t>(stored);
    for (const sync::ProtocolEntry& entry : entries) {
      const Value params[] = {owner_value, to_bytes(entry.timestamp), entry.change};
      auto inserted =
          database_.execute("insert or ignore into relay_message (ownerId, t, change) values (?, ?, ?)", params);
      if (!inserted) return tl::unexpected(WriteFailure(inserted.error()));
      // Zero changed rows means this (owner, t) is already stored: it is not charged, not indexed
      // and not returned, so resending a batch changes nothing.
      if (inserted->changes == 0) continue;
      total += entry.change.size();
      // Only change bytes count toward the quota, checked after each new insert: with quota 5,000
      // and 4,900 stored, a 200-byte change gives 5,100 and refuses the whole batch, while
      // reaching exactly 5,000 is allowed.
      if (total > quota_) return tl::unexpected(WriteFailure(WriteRefusal::kQuota));
      // Devices mostly send their newest changes; the index checks the
      // shortcut and falls back to a full insert when it does not hold.
      if (auto indexed = index_->add(owner.bytes(), entry.timestamp, store::AddStrategy::kAppend); !indexed) {
        return tl::unexpected(WriteFailure());
      }
      added.push_back(entry);
    }
    // storedBytes is rewritten even when no entry was new.
    const Value params[] = {static_cast<std::int64_t>(total), owner_value};
    auto updated = database_.execute("update relay_owner set storedBytes = ? where ownerId = ?", params);
    if (!updated) return tl::unexpected(WriteFailure(updated.error()));
    return {};
  });
  // Callers see only the kind of refusal, not the SQLite detail.
  if (!result) return tl::unexpected(result.error().error.refusal);
  return added;
}

tl::expected<std::optional<Bytes>, std::string> RelayStore::message(const store::OwnerId& owner,
                                                                    const store::TimestampBytes& timestamp) {
  const Value params[] = {to_bytes(owner.bytes()), to_bytes(timestamp)};
  auto rows = database_.execute("select change from relay_message where ownerId = ? and t = ?", params);
  if (!rows) return tl::unexpected(rows.error().message);
  // An unknown timestamp and a non-blob value both give nullopt, which is distinct from a query
  // error.
  if (rows->rows.empty()) return std::optional<Bytes>();
  const Bytes* change = as_blob(rows->rows[0], "change");
  if (!change) return std::optional<Bytes>();
  return std::optional<Bytes>(*change);
}

std::uint64_t RelayStore::stored_bytes(const store::OwnerId& owner) {
  const Value params[] = {to_bytes(owner.bytes())};
  auto rows = database_.execute("select storedBytes from relay_owner where ownerId = ?", params);
  // A query error and an unknown owner both read as 0.
  if (!rows || rows->rows.empty()) return 0;
  const auto* bytes = std::get_if<std::int64_t>(rows->rows[0].find("storedBytes"));
  return bytes ? static_cast<std::uint64_t>(*bytes) : 0;
}

}  // namespace jb::relay
