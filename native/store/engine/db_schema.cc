#include "native/store/engine/db_schema.h"

#include <algorithm>

#include "native/store/db/sql_text.h"

namespace jb::store {
namespace {

constexpr std::string_view kStandardColumns[] = {"id", "createdAt", "updatedAt", "isDeleted", "ownerId"};

// Empty text when the row lacks the column or holds a non-text value there.
std::string text_of(const Row& row, std::string_view name) {
  const Value* value = row.find(name);
  const auto* text = value != nullptr ? std::get_if<std::string>(value) : nullptr;
  return text != nullptr ? *text : std::string();
}

// SQLite keeps an index's SQL as it was written; the application declares
// its indexes with lower-case keywords, so the leading keywords are compared
// in that form.
std::string normalized_index_sql(std::string sql) {
  constexpr std::string_view kUnique = "CREATE UNIQUE INDEX";
  constexpr std::string_view kPlain = "CREATE INDEX";
  // "CREATE INDEX i ON note(content)" becomes "create index i ON note(content)"; only the leading
  // keywords change.
  if (sql.starts_with(kUnique)) return "create unique index" + sql.substr(kUnique.size());
  if (sql.starts_with(kPlain)) return "create index" + sql.substr(kPlain.size());
  return sql;
}

}  // namespace

tl::expected<CurrentTables, SqliteError> list_tables(Database& db) {
  auto rows = db.read(
      "SELECT m.name AS tableName, p.name AS columnName FROM sqlite_master AS m "
      "JOIN pragma_table_info(m.name) AS p WHERE m.type = 'table' ORDER BY m.name, p.cid");
  if (!rows) return tl::unexpected(std::move(rows.error()));
  CurrentTables tables;
  // operator[] makes a table's entry at its first column row; each row then adds one column name.
  for (const Row& row : *rows) tables[text_of(row, "tableName")].insert(text_of(row, "columnName"));
  return tables;
}

std::string create_table_sql(const DbTableSchema& table) {
  std::string sql = "create table " + quote_identifier(table.name) +
                    " (\"id\" text, \"createdAt\" any, \"updatedAt\" any, \"isDeleted\" any, \"ownerId\" any";
  std::set<std::string_view> written(std::begin(kStandardColumns), std::end(kStandardColumns));
  for (const std::string& column : table.columns) {
    // A column declared twice, or a standard one declared again, would make
    // the statement fail; the table has it once either way.
    if (!written.insert(column).second) continue;
    sql += ", " + quote_identifier(column) + " any";
  }
  // The key (ownerId, id) lets the same id exist once per owner.
  return sql + ", primary key (\"ownerId\", \"id\")) without rowid, strict;";
}

tl::expected<std::vector<std::string>, SqliteError> reconciliation_statements(Database& db, const DbSchema& desired,
                                                                            const CurrentTables& current) {
  std::vector<std::string> statements;
  for (const DbTableSchema& table : desired.tables) {
    // All creations come first. `current` is not updated, so the column loop below skips a table
    // created here; its columns are already in the create statement.
    if (!current.contains(table.name)) statements.push_back(create_table_sql(table));
  }
  for (const DbTableSchema& table : desired.tables) {
    const auto existing = current.find(table.name);
    if (existing == current.end()) continue;
    std::set<std::string_view> added;
    for (const std::string& column : table.columns) {
      // A column the table already has, or one declared twice, gives no statement.
      if (existing->second.contains(column) || !added.insert(column).second) continue;
      statements.push_back("alter table " + quote_identifier(table.name) + " add column " + quote_identifier(column) +
                           " any;");
    }
  }

  auto rows = db.read(
      "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
      "AND name NOT LIKE 'store_%'");
  if (!rows) return tl::unexpected(std::move(rows.error()));
  std::vector<DbIndexSchema> current_indexes;
  // Normalizing lets an index that SQLite stored with upper-case keywords match the same
  // declaration in lower case.
  for (const Row& row : *rows) current_indexes.push_back({text_of(row, "name"), normalized_index_sql(text_of(row, "sql"))});
  const auto listed = [](const std::vector<DbIndexSchema>& list, const DbIndexSchema& index) {
    return std::find(list.begin(), list.end(), index) != list.end();
  };
  for (const DbIndexSchema& index : current_indexes) {
    // Drops come before creates, so an index kept under the same name with changed SQL is dropped
    // and then created anew.
    if (!listed(desired.indexes, index)) statements.push_back("drop index " + quote_identifier(index.name) + ";");
  }
  for (const DbIndexSchema& index : desired.indexes) {
    if (!listed(current_indexes, index)) statements.push_back(index.sql + ";");
  }
  return statements;
}

tl::expected<void, SqliteError> reconcile_schema(Database& db, const DbSchema& desired, const CurrentTables& current) {
  auto statements = reconciliation_statements(db, desired, current);
  if (!statements) return tl::unexpected(std::move(statements.error()));
  for (const std::string& statement : *statements) {
    // One statement each: an index's SQL cannot carry a second statement along.
    if (auto done = db.execute(statement); !done) return tl::unexpected(std::move(done.error()));
  }
  return {};
}

// A table declared twice merges its column lists; repeated names collapse in the set.
SchemaColumns::SchemaColumns(const DbSchema& schema) {
  for (const DbTableSchema& table : schema.tables) {
    auto& columns = tables_[table.name];
    columns.insert(table.columns.begin(), table.columns.end());
  }
}

bool SchemaColumns::accepts(std::string_view table, std::string_view column) const {
  const auto it = tables_.find(table);
  if (it == tables_.end()) return false;
  // For example, accepts("note", "createdAt") holds for any declared table, while "id" and
  // "ownerId" pass only when declared, and an undeclared table accepts nothing.
  return column == kCreatedAt || column == kUpdatedAt || column == kIsDeleted || it->second.contains(column);
}

}  // namespace jb::store
