#pragma once
// The application schema given to the store, and its reconciliation with the
// tables and indexes a database holds.
//
// Application tables hold `id` (text), the standard columns `createdAt`,
// `updatedAt`, `isDeleted`, `ownerId`, then the declared columns; every
// column but `id` has type any; the key is (`ownerId`, `id`); the tables are
// WITHOUT ROWID and STRICT. Reconciliation only ever adds: missing tables,
// missing columns (type any) and missing indexes; it drops only application
// indexes that are no longer declared. Tables and columns are never dropped
// or changed otherwise.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "native/store/db/database.h"

namespace jb::store {

struct DbTableSchema {
  std::string name;
  std::vector<std::string> columns;  // declared columns in declaration order, without `id`
  bool operator==(const DbTableSchema&) const = default;
};

struct DbIndexSchema {
  std::string name;
  std::string sql;  // "create index ..." as SQLite keeps it, with the keywords in lower case
  bool operator==(const DbIndexSchema&) const = default;
};

struct DbSchema {
  std::vector<DbTableSchema> tables;
  std::vector<DbIndexSchema> indexes;
};

// The columns the store writes itself into every application table, besides
// `id` and `ownerId`.
inline constexpr std::string_view kCreatedAt = "createdAt";
inline constexpr std::string_view kUpdatedAt = "updatedAt";
inline constexpr std::string_view kIsDeleted = "isDeleted";

// Every table of a database with its columns, as the table-info pragma
// lists them.
using CurrentTables = std::map<std::string, std::set<std::string>, std::less<>>;

tl::expected<CurrentTables, SqliteError> list_tables(Database& db);

// The statement that creates an application table for `table`.
std::string create_table_sql(const DbTableSchema& table);

// The statements that bring a database with `current` tables to `desired`:
// missing tables, then missing columns, then dropped indexes, then created
// indexes. Current indexes are those of sqlite_master whose names match
// neither 'sqlite_%' nor 'store_%' (SQL LIKE), compared by name and SQL.
tl::expected<std::vector<std::string>, SqliteError> reconciliation_statements(Database& db, const DbSchema& desired,
                                                                            const CurrentTables& current);

// Runs reconciliation_statements in order, stopping at the first failure
// (the caller's transaction undoes the rest).
tl::expected<void, SqliteError> reconcile_schema(Database& db, const DbSchema& desired, const CurrentTables& current);

// Which (table, column) pairs a schema accepts for writing: the standard
// columns and the declared ones of each declared table.
class SchemaColumns {
 public:
  SchemaColumns() = default;
  explicit SchemaColumns(const DbSchema& schema);

  bool accepts(std::string_view table, std::string_view column) const;

 private:
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> tables_;
};

}  // namespace jb::store
