/*
 * Creates the store's own tables for an account owner and a clock, reads the single configuration
 * row back into an owner and a clock, and rewrites the saved clock. create_store_tables checks the
 * owner with valid_app_owner before any SQL runs, then executes fixed statements one after another
 * and stops at the first failure. The owner's keys and phrase are bound as parameters, and those
 * copies are wiped right after the insert. read_store_config type-checks each column of the first
 * row, rebuilds the owner, checks it again, and wipes the row's secret copies on every return. The
 * quarantine table has its own call with "if not exists", so it can run at every start.
 */
#include "native/store/engine/store_tables.h"

#include "native/crypto/secret.h"
#include "native/store/engine/id.h"
#include "native/store/engine/sql_timestamp_index.h"

namespace jb::store {
namespace {

// strict makes SQLite reject a value whose type does not fit a column's declared type, so a
// wrongly typed write fails instead of being stored.
constexpr std::string_view kCreateVersion =
    "create table \"store_version\" (\"protocolVersion\" integer not null) strict;";
// Runs once, at creation, so the table holds exactly the one row with version 1.
constexpr std::string_view kInsertVersion = "insert into \"store_version\" (\"protocolVersion\") values (1);";
// appOwnerMnemonic is the only nullable column: an owner without a phrase is stored with NULL
// there.
constexpr std::string_view kCreateConfig =
    "create table \"store_config\" (\"clock\" blob not null, \"appOwnerId\" text not null, "
    "\"appOwnerEncryptionKey\" blob not null, \"appOwnerWriteKey\" blob not null, \"appOwnerMnemonic\" text) "
    "strict;";
// Numbered parameters ?1 to ?5 are bound by position from the params array in create_store_tables,
// in this column order.
constexpr std::string_view kInsertConfig =
    "insert into \"store_config\" (\"clock\", \"appOwnerId\", \"appOwnerEncryptionKey\", \"appOwnerWriteKey\", "
    "\"appOwnerMnemonic\") values (?1, ?2, ?3, ?4, ?5);";
// value is declared any, so one table can hold a logged column value of any SQLite type.
constexpr std::string_view kCreateHistory =
    "create table \"store_history\" (\"ownerId\" blob not null, \"table\" text not null, \"id\" blob not null, "
    "\"column\" text not null, \"timestamp\" blob not null, \"value\" any) strict;";
constexpr std::string_view kCreateHistoryTimestampIndex =
    "create index \"store_history_ownerId_timestamp\" on \"store_history\" (\"ownerId\", \"timestamp\");";
// Unique over owner, table, id, column and timestamp, so a second entry with the same five values
// is refused; timestamp desc orders each column's entries newest first.
constexpr std::string_view kCreateHistoryColumnIndex =
    "create unique index \"store_history_ownerId_table_id_column_timestampDesc\" on \"store_history\" "
    "(\"ownerId\", \"table\", \"id\", \"column\", \"timestamp\" desc);";
constexpr std::string_view kCreateUsage =
    "create table \"store_usage\" (\"ownerId\" blob primary key, \"storedBytes\" integer not null, "
    "\"firstTimestamp\" blob, \"lastTimestamp\" blob) strict;";
// "if not exists" lets this run at every start without touching a table that exists or its rows;
// the five-column primary key allows one quarantined value per owner, timestamp, table, id and
// column.
constexpr std::string_view kCreateQuarantine =
    "create table if not exists \"store_message_quarantine\" (\"ownerId\" blob not null, \"timestamp\" blob not "
    "null, \"table\" text not null, \"id\" blob not null, \"column\" text not null, \"value\" any, primary key "
    "(\"ownerId\", \"timestamp\", \"table\", \"id\", \"column\")) strict;";
// LIMIT 1 reads only the first row; create_store_tables writes exactly one.
constexpr std::string_view kSelectConfig =
    "SELECT \"clock\", \"appOwnerId\", \"appOwnerEncryptionKey\", \"appOwnerWriteKey\", \"appOwnerMnemonic\" "
    "FROM store_config LIMIT 1";
// No WHERE clause: every row of store_config is updated, which is the single row written at
// creation.
constexpr std::string_view kSaveClock = "UPDATE store_config SET \"clock\" = ?1";

tl::unexpected<StoreError> sql_failure(SqliteError error) { return tl::unexpected(StoreError(std::move(error))); }

// Copies the bytes into a Bytes the Value owns, so the Value does not refer to the caller's
// buffer.
Value blob(ByteView bytes) { return Value(Bytes(bytes.begin(), bytes.end())); }

// Zeros the secret material a parameter or a result row copied.
void wipe_value(Value& value) {
  // A Value holds at most one alternative, so at most one of these two branches runs; numbers and
  // NULL carry nothing to wipe.
  if (auto* text = std::get_if<std::string>(&value)) crypto::wipe(*text);
  if (auto* bytes = std::get_if<Bytes>(&value)) crypto::wipe(*bytes);
}

}  // namespace

// Id::parse must accept the id text, and both key sizes must equal the account constants exactly.
bool valid_app_owner(const account::Owner& owner) {
  return Id::parse(owner.id).has_value() && owner.encryption_key.size() == account::kEncryptionKeySize &&
         owner.write_key.size() == account::kWriteKeySize;
}

tl::expected<void, StoreError> create_store_tables(Database& db, const account::Owner& owner, const Timestamp& clock) {
  // Checked before any statement runs, so an invalid owner leaves the database as it was.
  if (!valid_app_owner(owner)) {
    return tl::unexpected(StoreError(InvariantError{"The account owner has an invalid id or keys"}));
  }
  // Each statement's failure returns at once, and the statements already run stay executed.
  for (const std::string_view sql : {kCreateVersion, kInsertVersion, kCreateConfig}) {
    if (auto done = db.execute(sql); !done) return sql_failure(std::move(done.error()));
  }
  // These parameters copy the keys and the phrase out of their secret holders; a missing mnemonic
  // is bound as NULL.
  Value params[] = {blob(timestamp_to_bytes(clock)), Value(owner.id), blob(owner.encryption_key.view()),
                    blob(owner.write_key.view()),
                    owner.mnemonic ? Value(std::string(owner.mnemonic->view())) : Value(nullptr)};
  auto inserted = db.execute(kInsertConfig, params);
  // Wiped before the result is checked, so the copies are cleared when the insert fails too.
  for (Value& value : params) wipe_value(value);
  if (!inserted) return sql_failure(std::move(inserted.error()));
  for (const std::string_view sql : {kCreateHistory, kCreateHistoryTimestampIndex, kCreateHistoryColumnIndex}) {
    if (auto done = db.execute(sql); !done) return sql_failure(std::move(done.error()));
  }
  // create_timestamp_table makes store_timestamp and its index; its SqliteError is wrapped into a
  // StoreError like the others.
  if (auto created = create_timestamp_table(db); !created) return sql_failure(std::move(created.error()));
  if (auto done = db.execute(kCreateUsage); !done) return sql_failure(std::move(done.error()));
  return {};
}

tl::expected<void, SqliteError> create_quarantine_table(Database& db) {
  if (auto done = db.execute(kCreateQuarantine); !done) return tl::unexpected(std::move(done.error()));
  return {};
}

tl::expected<StoredConfig, StoreError> read_store_config(Database& db) {
  auto rows = db.read(kSelectConfig);
  if (!rows) return sql_failure(std::move(rows.error()));
  // An empty table is a broken store, reported as an InvariantError rather than an SQL failure.
  if (rows->empty()) return tl::unexpected(StoreError(InvariantError{"store_config has no row"}));
  // The row holds the account's keys and phrase; its copies are wiped on
  // every way out. The vector is ours, so writing through find() is sound.
  struct WipeRow {
    Row& row;
    ~WipeRow() {
      for (const auto& column : row.columns()) wipe_value(const_cast<Value&>(column.second));
    }
  } wipe{rows->front()};
  const Row& row = rows->front();

  // A column missing from the row yields a static NULL Value, so the get_if calls below see
  // nullptr instead of dereferencing a null pointer.
  const auto get = [&row](std::string_view name) -> const Value& {
    static const Value kNull = nullptr;
    const Value* value = row.find(name);
    return value != nullptr ? *value : kNull;
  };
  // get_if gives nullptr when a column holds another type, such as a NULL clock or a text key, so
  // a wrong type ends in a malformed error.
  const auto* clock_bytes = std::get_if<Bytes>(&get("clock"));
  const auto* id = std::get_if<std::string>(&get("appOwnerId"));
  const auto* encryption_key = std::get_if<Bytes>(&get("appOwnerEncryptionKey"));
  const auto* write_key = std::get_if<Bytes>(&get("appOwnerWriteKey"));
  const auto* mnemonic = std::get_if<std::string>(&get("appOwnerMnemonic"));

  // timestamp_from_bytes is asked only when the clock is a blob; an empty result from it means the
  // bytes do not decode.
  const auto clock = clock_bytes != nullptr ? timestamp_from_bytes(*clock_bytes) : std::nullopt;
  if (!clock) return tl::unexpected(StoreError(InvariantError{"store_config holds a malformed clock"}));
  // The mnemonic may be absent; the id and both keys are required.
  if (id == nullptr || encryption_key == nullptr || write_key == nullptr) {
    return tl::unexpected(StoreError(InvariantError{"store_config holds a malformed account owner"}));
  }
  StoredConfig config{account::Owner{}, *clock};
  // The type is not a stored column, so it is set here.
  config.owner.type = account::OwnerType::kAppOwner;
  config.owner.id = *id;
  config.owner.encryption_key = crypto::SecretBytes(ByteView(*encryption_key));
  config.owner.write_key = crypto::SecretBytes(ByteView(*write_key));
  if (mnemonic != nullptr) config.owner.mnemonic = crypto::SecretString(*mnemonic);
  // Checked again after reading, so keys of the wrong size or an id that does not parse are
  // refused like a missing value.
  if (!valid_app_owner(config.owner)) {
    return tl::unexpected(StoreError(InvariantError{"store_config holds a malformed account owner"}));
  }
  return config;
}

tl::expected<void, SqliteError> save_clock(Database& db, const Timestamp& clock) {
  // Stored as the same byte form that create_store_tables writes for the clock.
  const Value params[] = {blob(timestamp_to_bytes(clock))};
  if (auto saved = db.execute(kSaveClock, params); !saved) return tl::unexpected(std::move(saved.error()));
  return {};
}

}  // namespace jb::store
