#pragma once
// The database driver of the store: one SQLite connection to one database
// file, encrypted in the SQLCipher 4 format when opened with a key (see
// cipher_vfs.h) or plain without one.
//
// Thread: not thread-safe. One thread uses a Database at a time (the store
// thread); it may be moved to another thread between uses.
//
// Statements are cached by SQL text (statement_cache.h): each is prepared on
// first use, reset after every use and finalised at close. Parameters are
// positional ("?") and bound as values, never spliced into the SQL.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/common/log.h"
#include "native/store/db/sqlite_error.h"
#include "native/store/db/value.h"

struct sqlite3;

namespace jb::store {

struct ExecuteResult {
  std::vector<Row> rows;     // always empty for a mutation (is_mutation)
  std::int64_t changes = 0;  // rows inserted, updated or deleted by a mutation; else 0
};

class Database {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kStatementCacheCapacity = 512;

  // Opens the database file at `path`, creating an empty database when the
  // file is absent (its directory must exist).
  //
  // With `key` (exactly kKeySize bytes; copied, the caller wipes its own copy)
  // the file is in the SQLCipher 4 format with that raw key. Without a key it
  // is a plain SQLite file. The first page is read before this returns, so a
  // wrong key, a damaged first page, a plain file opened with a key and an
  // encrypted file opened without one all fail here with SQLITE_NOTADB and a
  // message beginning "file is not a database"; nothing on disk changes then.
  // A damaged later page fails the statement that reads it the same way.
  static tl::expected<Database, SqliteError> open(const std::filesystem::path& path,
                                                  std::optional<ByteView> key);

  // A private, empty in-memory database, never encrypted.
  static tl::expected<Database, SqliteError> open_in_memory();

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();  // closes if still open; a close failure is only logged

  // Runs one statement with `params` bound to its "?" placeholders (the count
  // must match). A statement that is_mutation() recognises runs to the end
  // without collecting rows and reports its changed-row count; any other
  // returns its rows. SQL with several statements is refused (execute_script).
  // Empty SQL (or only comments) does nothing.
  tl::expected<ExecuteResult, SqliteError> execute(std::string_view sql, std::span<const Value> params = {});

  // As execute(), but always collects rows, for statements the keyword test
  // classes as mutations yet which report something ("PRAGMA
  // integrity_check", "... RETURNING").
  tl::expected<std::vector<Row>, SqliteError> read(std::string_view sql, std::span<const Value> params = {});

  // A query of the page: refused with "the query is not read-only" unless the
  // keyword test passes and SQLite reports the statement read-only (so a
  // statement that slips past the keywords still cannot write); then as
  // read().
  tl::expected<std::vector<Row>, SqliteError> read_only_query(std::string_view sql, std::span<const Value> params);

  // Runs every statement of `sql` in order without parameters, caching and
  // rows; stops at the first failure (earlier statements stay done).
  tl::expected<void, SqliteError> execute_script(std::string_view sql);

  // Runs `fn` inside "begin;" ... "commit;". `fn` returns tl::expected<T, E>
  // where E can be made from a SqliteError. When `fn` fails, or "commit;"
  // fails, "rollback;" is executed; if that fails too (for example because
  // SQLite had already ended the transaction itself) its error is returned in
  // TransactionError::rollback_error next to the first failure. When `fn`
  // throws, "rollback;" is executed and the exception rethrown (a failed
  // rollback is then only logged). Nesting is not supported: an inner
  // "begin;" fails.
  template <class F>
  auto transaction(F&& fn);

  // The whole database as a plain (unencrypted) SQLite image that any SQLite
  // opens, taken from the committed state plus this connection's open
  // transaction, if any.
  tl::expected<Bytes, SqliteError> export_bytes();

  // Finalises every cached statement and closes the connection. Afterwards
  // every call fails with SQLITE_MISUSE. Closing twice succeeds.
  tl::expected<void, SqliteError> close();

  bool is_open() const;
  bool in_transaction() const;
  std::size_t cached_statements() const;

 private:
  struct State;
  explicit Database(std::unique_ptr<State> state);

  struct Prepared;
  tl::expected<Prepared, SqliteError> prepare(std::string_view sql);
  tl::expected<ExecuteResult, SqliteError> run(std::string_view sql, std::span<const Value> params,
                                               std::optional<bool> collect_rows);
  SqliteError last_error(int rc) const;
  std::unique_ptr<State> state_;
};

template <class F>
auto Database::transaction(F&& fn) {
  using Result = std::invoke_result_t<F&>;
  using T = typename Result::value_type;
  using E = typename Result::error_type;
  static_assert(std::is_constructible_v<E, SqliteError>, "the function's error must be constructible from SqliteError");
  using Failure = TransactionError<E>;
  using Outcome = tl::expected<T, Failure>;

  if (auto begun = execute("begin;"); !begun) {
    return Outcome(tl::unexpect, Failure{E(std::move(begun.error())), std::nullopt});
  }
  auto roll_back = [this](Failure failure) {
    if (auto rolled_back = execute("rollback;"); !rolled_back) failure.rollback_error = std::move(rolled_back.error());
    return Outcome(tl::unexpect, std::move(failure));
  };
  std::optional<Result> result;
  try {
    result.emplace(fn());
  } catch (...) {
    // The exception is what the caller must see; the rollback's fate is only logged.
    if (auto rolled_back = execute("rollback;"); !rolled_back) {
      log_line("db", "rollback after an exception failed: " + rolled_back.error().message);
    }
    throw;
  }
  if (!*result) return roll_back(Failure{std::move(result->error()), std::nullopt});
  if (auto committed = execute("commit;"); !committed) {
    return roll_back(Failure{E(std::move(committed.error())), std::nullopt});
  }
  if constexpr (std::is_void_v<T>) {
    return Outcome();
  } else {
    return Outcome(std::move(**result));
  }
}

}  // namespace jb::store
