/*
 * Implements the change log with fixed SQL run through Database::read and Database::execute, plus
 * one upsert built for each table and column. apply_messages walks one owner's messages and sends
 * each column value to lww_write or to the quarantine, depending on the schema. It then places
 * each timestamp in the TimestampIndex and, after the loop, saves the owner's first and last
 * timestamps in store_usage. lww_write checks store_history before it touches the application
 * table, so an older stamp is logged but does not overwrite. read_change and replay_quarantine
 * read entries back, and the helpers report any missing or mistyped cell as an InvariantError.
 */
#include "native/store/engine/change_log.h"

#include <algorithm>
#include <string>

#include "native/store/db/sql_text.h"

namespace jb::store {
namespace {

// The >= means an entry with the very same stamp also blocks the write, so a rewritten identical
// message leaves the application row untouched.
constexpr std::string_view kNewerEntry =
    "SELECT 1 AS found FROM store_history WHERE \"ownerId\" = ?1 AND \"table\" = ?2 AND \"id\" = ?3 "
    "AND \"column\" = ?4 AND \"timestamp\" >= ?5 LIMIT 1";

// ON CONFLICT DO NOTHING turns a repeated entry into a no-op; the conflict key comes from the
// table's constraints, not from this statement.
constexpr std::string_view kInsertEntry =
    "INSERT INTO store_history (\"ownerId\", \"table\", \"id\", \"column\", \"value\", \"timestamp\") "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING";

constexpr std::string_view kInsertQuarantine =
    "INSERT INTO store_message_quarantine (\"ownerId\", \"timestamp\", \"table\", \"id\", \"column\", \"value\") "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING";

constexpr std::string_view kSelectUsage =
    "SELECT \"firstTimestamp\", \"lastTimestamp\" FROM store_usage WHERE \"ownerId\" = ?1";

// Inserts the owner's row on first use and otherwise overwrites both bounds with the values
// apply_messages computed.
constexpr std::string_view kUpsertUsage =
    "INSERT INTO store_usage (\"ownerId\", \"storedBytes\", \"firstTimestamp\", \"lastTimestamp\") "
    "VALUES (?1, 1, ?2, ?3) ON CONFLICT (\"ownerId\") DO UPDATE SET \"storedBytes\" = 1, "
    "\"firstTimestamp\" = excluded.\"firstTimestamp\", \"lastTimestamp\" = excluded.\"lastTimestamp\"";

// ORDER BY rowid returns the entries in insertion order, which is the order in which
// apply_messages wrote the change's columns.
constexpr std::string_view kSelectEntries =
    "SELECT \"table\", \"id\", \"column\", \"value\" FROM store_history WHERE \"ownerId\" = ?1 "
    "AND \"timestamp\" = ?2 ORDER BY rowid";

constexpr std::string_view kSelectQuarantineAt =
    "SELECT \"table\", \"id\", \"column\", \"value\" FROM store_message_quarantine WHERE \"ownerId\" = ?1 "
    "AND \"timestamp\" = ?2 ORDER BY rowid";

constexpr std::string_view kSelectQuarantine =
    "SELECT \"ownerId\", \"timestamp\", \"table\", \"id\", \"column\", \"value\" FROM store_message_quarantine "
    "ORDER BY rowid";

// Matches the five key cells of one entry; the value is not compared.
constexpr std::string_view kDeleteQuarantine =
    "DELETE FROM store_message_quarantine WHERE \"ownerId\" = ?1 AND \"timestamp\" = ?2 AND \"table\" = ?3 "
    "AND \"id\" = ?4 AND \"column\" = ?5";

template <std::size_t N>
Value blob(const std::array<std::uint8_t, N>& bytes) {
  return Value(Bytes(bytes.begin(), bytes.end()));
}

tl::unexpected<StoreError> sql_failure(SqliteError error) { return tl::unexpected(StoreError(std::move(error))); }

tl::unexpected<StoreError> corrupt(std::string what) {
  return tl::unexpected(StoreError(InvariantError{std::move(what)}));
}

// An absent column yields a shared null, so callers treat absent and SQL NULL alike. A reference
// to a found value lives only as long as the row.
const Value& column(const Row& row, std::string_view name) {
  static const Value kNull = nullptr;
  const Value* value = row.find(name);
  return value != nullptr ? *value : kNull;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixed_bytes(const Value& value) {
  const auto* bytes = std::get_if<Bytes>(&value);
  if (bytes == nullptr || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

const std::string* text(const Value& value) { return std::get_if<std::string>(&value); }

}  // namespace

tl::expected<void, StoreError> ChangeLog::lww_write(const OwnerId& owner, std::string_view table, const Id& row,
                                                    std::string_view column_name, const Value& value,
                                                    const TimestampBytes& t) {
  // Each parameter is built once and reused by both statements. Text and blobs are bound without a
  // copy, and these locals outlive every statement run in this call.
  const Value owner_bytes = blob(owner.bytes());
  const Value table_name = Value(std::string(table));
  const Value row_bytes = blob(row.bytes());
  const Value column_value = Value(std::string(column_name));
  const Value stamp = blob(t);

  const Value newer_params[] = {owner_bytes, table_name, row_bytes, column_value, stamp};
  auto newer = db_.read(kNewerEntry, newer_params);
  if (!newer) return sql_failure(std::move(newer.error()));
  // No entry at or after t, so this write is the newest for this cell.
  if (newer->empty()) {
    const std::string quoted_column = quote_identifier(column_name);
    // Table and column names cannot be bound as parameters, so they are quoted into the SQL text;
    // the upsert sets only the named column.
    const std::string upsert = "INSERT INTO " + quote_identifier(table) + " (\"ownerId\", \"id\", " + quoted_column +
                               ") VALUES (?1, ?2, ?3) ON CONFLICT (\"ownerId\", \"id\") DO UPDATE SET " +
                               quoted_column + " = excluded." + quoted_column;
    // The application table receives the owner and id in their text form, while the log keys on
    // their raw bytes.
    const Value row_params[] = {Value(owner.text()), Value(row.text()), value};
    if (auto written = db_.execute(upsert, row_params); !written) return sql_failure(std::move(written.error()));
  }
  // The log entry is written whether or not the application row changed, so the history keeps
  // every value received for the cell.
  const Value entry_params[] = {owner_bytes, table_name, row_bytes, column_value, value, stamp};
  if (auto logged = db_.execute(kInsertEntry, entry_params); !logged) return sql_failure(std::move(logged.error()));
  return {};
}

tl::expected<void, StoreError> ChangeLog::quarantine(const IdBytes& owner, const TimestampBytes& t,
                                                     std::string_view table, const Id& row,
                                                     std::string_view column_name, const Value& value) {
  const Value params[] = {blob(owner), blob(t), Value(std::string(table)), blob(row.bytes()),
                          Value(std::string(column_name)), value};
  if (auto kept = db_.execute(kInsertQuarantine, params); !kept) return sql_failure(std::move(kept.error()));
  return {};
}

tl::expected<void, StoreError> ChangeLog::apply_messages(const OwnerId& owner,
                                                         std::span<const StampedChange> messages,
                                                         const SchemaColumns& schema) {
  // With no messages, store_usage is neither read nor written.
  if (messages.empty()) return {};
  const Value owner_bytes = blob(owner.bytes());

  const Value usage_params[] = {owner_bytes};
  auto usage = db_.read(kSelectUsage, usage_params);
  if (!usage) return sql_failure(std::move(usage.error()));
  // Without a store_usage row, both bounds start at the first message's stamp; that message then
  // equals last and is not below first, so it is placed with kInsert.
  TimestampBytes first = timestamp_to_bytes(messages.front().timestamp);
  TimestampBytes last = first;
  if (!usage->empty()) {
    const auto stored_first = fixed_bytes<16>(column(usage->front(), "firstTimestamp"));
    const auto stored_last = fixed_bytes<16>(column(usage->front(), "lastTimestamp"));
    // Anything other than two 16-byte blobs is reported as corruption rather than overwritten.
    if (!stored_first || !stored_last) return corrupt("store_usage holds a malformed timestamp");
    first = *stored_first;
    last = *stored_last;
  }

  for (const StampedChange& message : messages) {
    const DbChange& change = message.change;
    const TimestampBytes t = timestamp_to_bytes(message.timestamp);
    auto date = timestamp_date_iso(message.timestamp);
    // A timestamp with no valid date fails the batch before any column of this message is written.
    if (!date) return tl::unexpected(std::move(date.error()));

    // The schema is checked per column, so one change can land partly in the application table and
    // partly in the quarantine.
    const auto write = [&](std::string_view column_name, const Value& value) -> tl::expected<void, StoreError> {
      if (schema.accepts(change.table, column_name)) return lww_write(owner, change.table, change.id, column_name, value, t);
      return quarantine(owner.bytes(), t, change.table, change.id, column_name, value);
    };
    for (const auto& [column_name, value] : change.values) {
      if (auto written = write(column_name, value); !written) return written;
    }
    // The date column comes after the change's own values, and read_change uses its name to tell
    // an insert from an update.
    if (auto written = write(change.is_insert ? kCreatedAt : kUpdatedAt, Value(date->text())); !written) {
      return written;
    }
    // is_delete is optional: when absent, nothing is written; false writes 0 and true writes 1.
    if (change.is_delete) {
      if (auto written = write(kIsDeleted, Value(std::int64_t{*change.is_delete ? 1 : 0})); !written) return written;
    }

    // With bounds [10, 20], stamp 25 appends and moves last to 25, stamp 5 prepends and moves
    // first to 5, and stamps 10, 15 or 20 insert and leave both bounds.
    AddStrategy strategy = AddStrategy::kInsert;
    if (t > last) {
      strategy = AddStrategy::kAppend;
      last = t;
    } else if (t < first) {
      strategy = AddStrategy::kPrepend;
      first = t;
    }
    if (auto added = index_.add(owner.bytes(), t, strategy); !added) return tl::unexpected(std::move(added.error()));
  }

  // The bounds are saved once, after the loop, and cover every message in the batch.
  const Value upsert_params[] = {owner_bytes, blob(first), blob(last)};
  if (auto saved = db_.execute(kUpsertUsage, upsert_params); !saved) return sql_failure(std::move(saved.error()));
  return {};
}

tl::expected<std::optional<DbChange>, StoreError> ChangeLog::read_change(const IdBytes& owner,
                                                                         const TimestampBytes& t) {
  const Value params[] = {blob(owner), blob(t)};
  auto entries = db_.read(kSelectEntries, params);
  if (!entries) return sql_failure(std::move(entries.error()));
  auto quarantined = db_.read(kSelectQuarantineAt, params);
  if (!quarantined) return sql_failure(std::move(quarantined.error()));
  // Quarantined entries follow the logged ones, so whenever the log holds any entry the table and
  // id come from the log.
  entries->insert(entries->end(), std::make_move_iterator(quarantined->begin()),
                  std::make_move_iterator(quarantined->end()));
  if (entries->empty()) return std::optional<DbChange>();

  DbChange change;
  const std::string* table = text(column(entries->front(), "table"));
  const auto row = fixed_bytes<16>(column(entries->front(), "id"));
  if (table == nullptr || !row) return corrupt("store_history holds a malformed entry");
  change.table = *table;
  change.id = Id(*row);
  for (const Row& entry : *entries) {
    const std::string* name = text(column(entry, "column"));
    if (name == nullptr) return corrupt("store_history holds a malformed entry");
    const Value& value = column(entry, "value");
    // The date columns and isDeleted become flags, not values. If both createdAt and updatedAt
    // appear, the later entry decides is_insert.
    if (*name == kCreatedAt) {
      change.is_insert = true;
    } else if (*name == kUpdatedAt) {
      change.is_insert = false;
    } else if (*name == kIsDeleted) {
      const auto* flag = std::get_if<std::int64_t>(&value);
      // An isDeleted value other than integer 0 or 1 is ignored and does not set is_delete.
      if (flag != nullptr && (*flag == 0 || *flag == 1)) change.is_delete = *flag == 1;
    } else {
      change.values.emplace_back(*name, value);
    }
  }
  return std::optional<DbChange>(std::move(change));
}

tl::expected<void, StoreError> ChangeLog::replay_quarantine(const SchemaColumns& schema) {
  auto entries = db_.read(kSelectQuarantine);
  if (!entries) return sql_failure(std::move(entries.error()));
  for (const Row& entry : *entries) {
    const std::string* table = text(column(entry, "table"));
    const std::string* name = text(column(entry, "column"));
    // Entries whose names are not text, or that the schema still rejects, are skipped and stay
    // quarantined. The key blobs are checked only for entries that will be replayed.
    if (table == nullptr || name == nullptr || !schema.accepts(*table, *name)) continue;
    const auto owner = fixed_bytes<16>(column(entry, "ownerId"));
    const auto t = fixed_bytes<16>(column(entry, "timestamp"));
    const auto row = fixed_bytes<16>(column(entry, "id"));
    if (!owner || !t || !row) return corrupt("store_message_quarantine holds a malformed entry");
    // Replay goes through the same lww_write as a received message, so an older quarantined value
    // is logged but does not overwrite a newer one.
    if (auto written = lww_write(OwnerId(*owner), *table, Id(*row), *name, column(entry, "value"), *t); !written) {
      return written;
    }
    // The delete reuses the cells exactly as they were read, so it matches the row just replayed.
    const Value params[] = {column(entry, "ownerId"), column(entry, "timestamp"), column(entry, "table"),
                            column(entry, "id"), column(entry, "column")};
    if (auto removed = db_.execute(kDeleteQuarantine, params); !removed) return sql_failure(std::move(removed.error()));
  }
  return {};
}

}  // namespace jb::store
