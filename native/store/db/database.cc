/*
 * Wraps one SQLite connection behind Database. open() routes through the cipher VFS when a key is
 * given, and prepare() caches single-statement SQL by its exact text. run() binds, steps and
 * optionally collects rows; execute, read and read_only_query build on it, while execute_script
 * goes straight to sqlite3_exec. State owns both the connection and the statement cache, so a
 * moved-from or closed Database fails every call with the "closed" error. Errors carry SQLite's
 * extended code, and NOTADB or IOERR failures gain the cipher's recorded reason for the page it
 * refused.
 */
#include "native/store/db/database.h"

#include <sqlite3.h>

#include <string>

#include "native/store/db/cipher_vfs.h"
#include "native/store/db/page_cipher.h"
#include "native/store/db/sql_text.h"
#include "native/store/db/statement_cache.h"

namespace jb::store {
namespace {

// Waiting briefly for another connection's lock beats failing at once with
// "database is locked"; the file normally has only this one connection.
constexpr int kBusyTimeoutMs = 2000;

// Returned by each public entry point when is_open() is false, including on a moved-from Database
// whose State pointer is null.
SqliteError closed_error() { return {"the database is closed", SQLITE_MISUSE}; }

// Turns the cipher's failure record into a parenthesised suffix for an error message; kNone yields
// an empty string so messages stay unchanged. A failed HMAC on page 7 gives " (page 7 is
// damaged)", while page 1 or an unknown page (0) is blamed on the key, since page 1 is the first
// page read.
std::string failure_detail(const CipherFailure& failure) {
  using Kind = CipherFailure::Kind;
  switch (failure.kind) {
    case Kind::kNone:
      return {};
    case Kind::kAuthentication:
      if (failure.page <= 1) return " (wrong key, or the file is damaged)";
      return " (page " + std::to_string(failure.page) + " is damaged)";
    case Kind::kIncompletePage:
      return " (the file ends inside page " + std::to_string(failure.page) + ")";
    case Kind::kNotEncrypted:
      return " (the file is not encrypted)";
    case Kind::kUnsupportedLayout:
      return " (unsupported file layout)";
    case Kind::kCrypto:
      return " (the page cipher failed)";
  }
  // Reached only for a Kind value outside the enumerators.
  return {};
}

// Whether anything but white space and comments follows a statement.
tl::expected<bool, int> has_further_statement(sqlite3* db, const char* tail, const char* end) {
  // A tail of only comments or white space prepares to a null statement, so the loop keeps going
  // until the text ends or a real statement appears. For "SELECT 1; -- x" the tail "-- x" yields
  // no statement and the answer is false; for "SELECT 1; SELECT 2" it is true. If `rest` does not
  // advance, the loop stops so it cannot spin forever.
  while (tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &rest);
    if (rc != SQLITE_OK) return tl::unexpected(rc);
    if (next != nullptr) {
      sqlite3_finalize(next);
      return true;
    }
    if (rest == tail) break;
    tail = rest;
  }
  return false;
}

}  // namespace

// Owns the connection and the cache of its prepared statements. The destructor empties the cache
// first, because sqlite3_close_v2 keeps the connection alive as long as any of its statements stay
// unfinalized.
struct Database::State {
  sqlite3* db = nullptr;
  StatementCache cache{kStatementCacheCapacity};

  ~State() {
    cache.clear();
    if (db != nullptr && sqlite3_close_v2(db) != SQLITE_OK) {
      log_line("db", std::string("closing the database failed: ") + sqlite3_errmsg(db));
    }
  }
};

// A borrowed view of a cache entry: the cache keeps the statement, so callers must not finalize
// it. `mutation` comes from is_mutation() on the SQL text.
struct Database::Prepared {
  sqlite3_stmt* statement = nullptr;  // null for SQL without a statement
  bool mutation = false;
};

Database::Database(std::unique_ptr<State> state) : state_(std::move(state)) {}
Database::Database(Database&& other) noexcept = default;
Database& Database::operator=(Database&& other) noexcept = default;
Database::~Database() = default;

tl::expected<Database, SqliteError> Database::open(const std::filesystem::path& path,
                                                   std::optional<ByteView> key) {
  // The size is checked before the VFS is registered or a file is touched; without a key the
  // default VFS opens a plain SQLite file.
  if (key && key->size() != kKeySize) {
    return tl::unexpected(SqliteError{"the database key must be 32 bytes", SQLITE_MISUSE});
  }
  if (key) {
    if (auto registered = register_cipher_vfs(); !registered) {
      return tl::unexpected(SqliteError{registered.error(), SQLITE_ERROR});
    }
  }
  // An absolute path starts with "/", so SQLite never takes it for a "file:"
  // URI whose parameters could pick another VFS.
  std::error_code ignored;  // an empty result falls back to the path as given
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  if (absolute.empty()) absolute = path;

  auto state = std::make_unique<State>();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  CipherFailure open_failure;
  // Both calls set state->db even when they fail, so the handle is wrapped in a Database right
  // away and State's destructor closes it on every early return.
  int rc = key ? open_encrypted(absolute.c_str(), &state->db, flags, *key, &open_failure)
               : sqlite3_open_v2(absolute.c_str(), &state->db, flags, nullptr);
  Database database(std::move(state));
  if (rc != SQLITE_OK) {
    SqliteError error = database.last_error(rc);
    error.message += failure_detail(open_failure);
    return tl::unexpected(std::move(error));
  }
  sqlite3* db = database.state_->db;
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  if (key) {
    // A new file gets the page layout of the format; an existing one keeps the
    // layout in its header, which the cipher checks when it reads page 1.
    int reserved = static_cast<int>(sqlcipher::kReservedSize);
    // SQLite keeps these 80 bytes at the end of each page for the cipher's IV and HMAC; without
    // them the cipher rejects the layout (kUnsupportedLayout).
    if (rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved); rc != SQLITE_OK) {
      return tl::unexpected(database.last_error(rc));
    }
    if (auto sized = database.execute_script("PRAGMA page_size = 4096;"); !sized) {
      return tl::unexpected(std::move(sized.error()));
    }
  }
  // Reading the schema forces page 1 through the cipher, so a wrong key or a plaintext file fails
  // here, during open, and not at the first real query.
  if (auto readable = database.execute_script("SELECT count(*) FROM sqlite_schema;"); !readable) {
    return tl::unexpected(std::move(readable.error()));
  }
  return database;
}

tl::expected<Database, SqliteError> Database::open_in_memory() {
  auto state = std::make_unique<State>();
  const int rc = sqlite3_open_v2(":memory:", &state->db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                     SQLITE_OPEN_EXRESCODE,
                                 nullptr);
  Database database(std::move(state));
  if (rc != SQLITE_OK) return tl::unexpected(database.last_error(rc));
  return database;
}

bool Database::is_open() const { return state_ && state_->db != nullptr; }

bool Database::in_transaction() const { return is_open() && sqlite3_get_autocommit(state_->db) == 0; }

std::size_t Database::cached_statements() const { return state_ ? state_->cache.size() : 0; }

// Prefers the connection's message and extended code, and falls back to sqlite3_errstr(rc) when
// there is no connection. The low byte of the extended code is the primary code: SQLITE_IOERR_READ
// (266) & 0xff is 10, which is SQLITE_IOERR, so the cipher's reason is appended.
SqliteError Database::last_error(int rc) const {
  sqlite3* db = state_ ? state_->db : nullptr;
  SqliteError error{db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                    db != nullptr ? sqlite3_extended_errcode(db) : rc};
  if (db != nullptr) {
    const int primary = error.code & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_IOERR) error.message += failure_detail(last_cipher_failure(db));
  }
  return error;
}

tl::expected<Database::Prepared, SqliteError> Database::prepare(std::string_view sql) {
  // Text after an embedded NUL would be skipped by SQLite and missed by the single-statement
  // check.
  if (sql.find('\0') != std::string_view::npos) {
    return tl::unexpected(SqliteError{"SQL text contains a NUL character", SQLITE_MISUSE});
  }
  StatementCache& cache = state_->cache;
  // The cache key is the whole SQL text, so two texts that differ only in white space are cached
  // as separate statements.
  if (StatementCache::Entry* entry = cache.find(sql)) return Prepared{entry->statement, entry->mutation};

  sqlite3* db = state_->db;
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const char* end = sql.data() + sql.size();
  // PERSISTENT tells SQLite the statement will be kept and reused, since it goes into the cache.
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &statement, &tail);
  if (rc != SQLITE_OK) return tl::unexpected(last_error(rc));
  // SQL made only of comments or white space has no statement; it is never cached and is parsed
  // again on each call.
  if (statement == nullptr) return Prepared{};
  auto further = has_further_statement(db, tail, end);
  // A rejected statement is finalized here, because it never reaches the cache that would
  // otherwise own it.
  if (!further || *further) {
    sqlite3_finalize(statement);
    if (!further) return tl::unexpected(last_error(further.error()));
    return tl::unexpected(SqliteError{"the SQL text holds more than one statement", SQLITE_MISUSE});
  }
  // From here on the cache owns the statement and decides when it is finalized.
  const StatementCache::Entry* entry = cache.insert(std::string(sql), {statement, is_mutation(sql)});
  return Prepared{entry->statement, entry->mutation};
}

tl::expected<ExecuteResult, SqliteError> Database::run(std::string_view sql, std::span<const Value> params,
                                                       std::optional<bool> collect_rows) {
  if (!is_open()) return tl::unexpected(closed_error());
  auto prepared = prepare(sql);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  ExecuteResult result;
  sqlite3_stmt* statement = prepared->statement;
  if (statement == nullptr) {
    if (!params.empty()) return tl::unexpected(SqliteError{"parameters given for SQL without a statement", SQLITE_RANGE});
    return result;
  }
  // The count of bound values must match the statement's parameter count exactly; extra values are
  // an error too, not ignored.
  const int expected_params = sqlite3_bind_parameter_count(statement);
  if (static_cast<std::size_t>(expected_params) != params.size()) {
    return tl::unexpected(SqliteError{"the statement takes " + std::to_string(expected_params) +
                                          " parameters, " + std::to_string(params.size()) + " were given",
                                      SQLITE_RANGE});
  }
  sqlite3* db = state_->db;
  // By default rows are collected only for non-mutations, so an INSERT ... RETURNING through
  // execute() steps to completion without keeping rows; read() passes true to keep them.
  const bool rows_wanted = collect_rows.value_or(!prepared->mutation);
  // sqlite3_changes64 still reports the last statement that changed anything. Comparing
  // total_changes before and after stops an UPDATE that matched nothing from reporting an earlier
  // statement's count.
  const sqlite3_int64 total_before = sqlite3_total_changes64(db);

  std::optional<SqliteError> failure;
  int rc = bind_values(statement, params);
  if (rc != SQLITE_OK) failure = last_error(rc);
  std::vector<std::string> names;
  while (!failure) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      failure = last_error(rc);
      break;
    }
    if (!rows_wanted) continue;
    const int count = sqlite3_column_count(statement);
    // Column names are read once, from the first row, and reused for every later row.
    if (names.empty()) {
      for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        names.emplace_back(name != nullptr ? name : "");
      }
    }
    Row row;
    for (int i = 0; i < count; ++i) row.set(names[static_cast<std::size_t>(i)], column_value(statement, i));
    result.rows.push_back(std::move(row));
  }
  // The bound text and bytes belong to the caller; no pointer to them stays behind.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  // The statement was reset above before this return, so a failed step leaves the cached statement
  // ready for its next use.
  if (failure) return tl::unexpected(std::move(*failure));
  if (prepared->mutation && sqlite3_total_changes64(db) != total_before) result.changes = sqlite3_changes64(db);
  return result;
}

tl::expected<ExecuteResult, SqliteError> Database::execute(std::string_view sql, std::span<const Value> params) {
  return run(sql, params, std::nullopt);
}

namespace {

// Lets a statement do nothing but read: transaction control, ATTACH, PRAGMA
// and every write are denied while it is prepared (SQLite reports those
// first ones as "read-only" statements, yet they change what later
// statements do or reach other files).
int allow_reads_only(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

}  // namespace

tl::expected<std::vector<Row>, SqliteError> Database::read_only_query(std::string_view sql,
                                                                    std::span<const Value> params) {
  if (!is_open()) return tl::unexpected(closed_error());
  // A cheap keyword test runs first; the authorizer then checks every action the parser actually
  // performs.
  if (is_mutation(sql)) return tl::unexpected(SqliteError{"the query is not read-only", SQLITE_AUTH});
  // A statement already cached has passed this check before (or is the
  // store's own read, which the keyword test lets through).
  const bool checked = state_->cache.find(sql) != nullptr;
  // The authorizer acts only while statements are prepared, so it is installed just around this
  // prepare and removed even when the prepare fails.
  if (!checked) sqlite3_set_authorizer(state_->db, &allow_reads_only, nullptr);
  auto prepared = prepare(sql);
  if (!checked) sqlite3_set_authorizer(state_->db, nullptr, nullptr);
  if (!prepared) {
    // A denied action surfaces as an SQLITE_AUTH error from prepare, which is reported in the same
    // words as the other refusals.
    if ((prepared.error().code & 0xff) == SQLITE_AUTH) {
      return tl::unexpected(SqliteError{"the query is not read-only", SQLITE_AUTH});
    }
    return tl::unexpected(std::move(prepared.error()));
  }
  // sqlite3_stmt_readonly is a second check on the compiled statement, besides the keyword test
  // and the authorizer.
  if (prepared->mutation || (prepared->statement != nullptr && !sqlite3_stmt_readonly(prepared->statement))) {
    return tl::unexpected(SqliteError{"the query is not read-only", SQLITE_AUTH});
  }
  // read() calls prepare() again, which now finds the statement in the cache, so the authorizer is
  // not applied a second time.
  return read(sql, params);
}

tl::expected<std::vector<Row>, SqliteError> Database::read(std::string_view sql, std::span<const Value> params) {
  auto result = run(sql, params, true);
  if (!result) return tl::unexpected(std::move(result.error()));
  return std::move(result->rows);
}

// Runs any number of statements with no parameters and discards their rows. The copy into a
// std::string gives sqlite3_exec the NUL-terminated text it needs.
tl::expected<void, SqliteError> Database::execute_script(std::string_view sql) {
  if (!is_open()) return tl::unexpected(closed_error());
  if (sql.find('\0') != std::string_view::npos) {
    return tl::unexpected(SqliteError{"SQL text contains a NUL character", SQLITE_MISUSE});
  }
  const std::string text(sql);
  const int rc = sqlite3_exec(state_->db, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return tl::unexpected(last_error(rc));
  return {};
}

tl::expected<Bytes, SqliteError> Database::export_bytes() {
  if (!is_open()) return tl::unexpected(closed_error());
  // Copy the pages through the backup API into a private in-memory database
  // (plaintext, since the source decrypts on read), then serialise that copy.
  sqlite3* copy = nullptr;
  // sqlite3_close_v2 on a null handle is a no-op, so this is safe to call on every exit path, even
  // when the open itself failed.
  auto close_copy = [&copy] { sqlite3_close_v2(copy); };
  auto copy_error = [&copy](int rc) {
    SqliteError error{copy != nullptr ? sqlite3_errmsg(copy) : sqlite3_errstr(rc), rc};
    error.message = "export failed: " + error.message;
    return error;
  };
  int rc = sqlite3_open_v2(":memory:", &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE,
                           nullptr);
  if (rc == SQLITE_OK) {
    // An empty image turns the copy into a resizable in-memory file that
    // sqlite3_serialize can hand out directly.
    rc = sqlite3_deserialize(copy, "main", nullptr, 0, 0,
                             SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  }
  if (rc != SQLITE_OK) {
    SqliteError error = copy_error(rc);
    close_copy();
    return tl::unexpected(std::move(error));
  }
  sqlite3_backup* backup = sqlite3_backup_init(copy, "main", state_->db, "main");
  if (backup == nullptr) {
    SqliteError error = copy_error(sqlite3_errcode(copy));
    close_copy();
    return tl::unexpected(std::move(error));
  }
  // -1 copies every page in one step. backup_finish always runs, to release the backup object
  // whatever the step returned.
  rc = sqlite3_backup_step(backup, -1);
  const int finish_rc = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finish_rc != SQLITE_OK) {
    // The backup reports its failure on the copy's connection; a page the
    // cipher refused is described by the source's.
    SqliteError error{"export failed: " + std::string(sqlite3_errmsg(copy)) +
                          failure_detail(last_cipher_failure(state_->db)),
                      finish_rc != SQLITE_OK ? finish_rc : rc};
    close_copy();
    return tl::unexpected(std::move(error));
  }
  sqlite3_int64 size = 0;
  // NOCOPY hands out the copy's own buffer, which stays valid only until the copy closes, so it is
  // copied into `bytes` before close_copy(). A null image with size 0 is an empty database and
  // becomes empty Bytes.
  unsigned char* image = sqlite3_serialize(copy, "main", &size, SQLITE_SERIALIZE_NOCOPY);
  if (image == nullptr && size > 0) {
    close_copy();
    return tl::unexpected(SqliteError{"export failed: the image could not be produced", SQLITE_NOMEM});
  }
  Bytes bytes(image, image + size);
  close_copy();
  return bytes;
}

// Calling close() again is a no-op. The handle is detached before closing, so neither a repeated
// close() nor the State destructor closes it a second time, even when close fails; the error text
// therefore comes from sqlite3_errstr.
tl::expected<void, SqliteError> Database::close() {
  if (!is_open()) return {};
  state_->cache.clear();
  sqlite3* db = std::exchange(state_->db, nullptr);
  if (const int rc = sqlite3_close_v2(db); rc != SQLITE_OK) return tl::unexpected(SqliteError{sqlite3_errstr(rc), rc});
  return {};
}

}  // namespace jb::store
