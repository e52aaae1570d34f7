/*
 * Tests of the Database driver, most run twice through one fixture: once on a plain file and once
 * on an encrypted one, each in a fresh temporary directory. They cover value round trips, the
 * shape of rows, changed-row counts, the read-only check for page queries, refused calls, the
 * statement cache, transactions and failed commits, the plain export, failures at open, and the
 * JSON records of errors. The fixture's run() helper reports a failed statement without stopping
 * the test, so later checks still run.
 */
#include "native/store/db/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "native/store/db/test_rows.h"
#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

using fixture::kCreateTable;
using fixture::test_key;

// The driver behaves the same on both kinds of file; the encrypted one is what
// the application uses.
class DatabaseTest : public ::testing::TestWithParam<bool> {
 protected:
  // GetParam() true opens with the fixture key, false opens a plain file; an ASSERT failure here
  // skips the test body.
  void SetUp() override {
    const Bytes key = test_key();
    auto opened = Database::open(dir_.path() / "store1.db", GetParam() ? std::optional<ByteView>(key) : std::nullopt);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    db_.emplace(std::move(*opened));
  }

  // EXPECT rather than ASSERT: a failed statement is reported with its SQL and message, and an
  // empty ExecuteResult is returned so the caller can go on.
  ExecuteResult run(std::string_view sql, std::vector<Value> params = {}) {
    auto result = db_->execute(sql, params);
    EXPECT_TRUE(result.has_value()) << sql << ": " << (result ? "" : result.error().message);
    return result ? std::move(*result) : ExecuteResult{};
  }

  jb::test::TempDir dir_;
  std::optional<Database> db_;
};

// The suffix names each instance "Plain" or "Encrypted" instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, DatabaseTest, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "Encrypted" : "Plain"; });

// Each value is stored and read back, and typeof() shows the storage class SQLite chose; kinds[i]
// pairs with values[i] because rowid follows insertion order. The explicit length 24 keeps the
// bytes after the embedded NUL, so the test catches text cut short at the NUL.
TEST_P(DatabaseTest, EveryValueKindRoundTrips) {
  run("CREATE TABLE v (x)");
  const std::vector<Value> values = {
      Value(nullptr),
      Value(std::int64_t{0}),
      Value(std::numeric_limits<std::int64_t>::min()),
      Value(std::numeric_limits<std::int64_t>::max()),
      Value(-0.5),
      Value(1e300),
      Value(std::string()),
      Value(std::string("text with \0 inside and \xE2\x82\xAC", 24)),
      Value(Bytes()),
      Value(Bytes{0, 1, 255}),
  };
  for (const Value& value : values) run("INSERT INTO v VALUES (?)", {value});
  const auto rows = db_->read("SELECT x, typeof(x) AS kind FROM v ORDER BY rowid");
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(values.size(), rows->size());
  const char* const kinds[] = {"null", "integer", "integer", "integer", "real", "real", "text", "text", "blob", "blob"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i], *(*rows)[i].find("x")) << i;
    EXPECT_EQ(Value(std::string(kinds[i])), *(*rows)[i].find("kind")) << "an empty blob must not become null (" << i << ")";
  }
}

// "id" appears twice (a.id = 1, b.id = 2), so the row has 3 columns, not 4; the alias "the name"
// replaces "name", so find("name") returns null.
TEST_P(DatabaseTest, RowsAreKeyedByColumnName) {
  run("CREATE TABLE a (id, name)");
  run("CREATE TABLE b (id, note)");
  run("INSERT INTO a VALUES (1, 'left')");
  run("INSERT INTO b VALUES (2, 'right')");
  const ExecuteResult result = run("SELECT a.id, a.name AS \"the name\", b.id, b.note FROM a, b");
  ASSERT_EQ(1u, result.rows.size());
  const Row& row = result.rows[0];
  // A repeated name keeps its first position and takes the later value.
  ASSERT_EQ(3u, row.size());
  EXPECT_EQ("id", row.columns()[0].first);
  EXPECT_EQ(Value(std::int64_t{2}), *row.find("id"));
  EXPECT_EQ(Value(std::string("left")), *row.find("the name"));
  EXPECT_EQ(Value(std::string("right")), *row.find("note"));
  EXPECT_EQ(nullptr, row.find("name"));
  EXPECT_EQ(0, result.changes);
}

// A keyword-classified mutation reports changes and never rows, even with RETURNING; plain
// statements such as CREATE INDEX and SELECT report 0 rather than the previous count.
TEST_P(DatabaseTest, MutationsReportChangedRowsAndNoRows) {
  EXPECT_EQ(0, run("CREATE TABLE t (id INTEGER PRIMARY KEY, v)").changes);
  EXPECT_EQ(1, run("INSERT INTO t (v) VALUES (?)", {Value(std::string("a"))}).changes);
  EXPECT_EQ(2, run("INSERT INTO t (v) VALUES (?), (?)", {Value(std::string("b")), Value(std::string("c"))}).changes);
  EXPECT_EQ(2, run("UPDATE t SET v = ? WHERE id > 1", {Value(std::string("z"))}).changes);
  EXPECT_EQ(0, run("UPDATE t SET v = 1 WHERE id > 99").changes);
  // Statements without changes do not inherit the count of the last one.
  EXPECT_EQ(0, run("CREATE INDEX t_v ON t (v)").changes);
  EXPECT_EQ(0, run("SELECT * FROM t").changes);

  const ExecuteResult returning = run("DELETE FROM t WHERE id = 1 RETURNING v");
  EXPECT_TRUE(returning.rows.empty()) << "a mutation collects no rows";
  EXPECT_EQ(1, returning.changes);
  EXPECT_TRUE(run("PRAGMA table_info(t)").rows.empty());
  const auto info = db_->read("PRAGMA table_info(t)");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(2u, info->size()) << "read() collects rows whatever the keyword test says";
  EXPECT_EQ(2u, run("select * from pragma_table_info('t')").rows.size());
}

// read_only_query() must refuse every entry below; passing the keyword test is not enough.
TEST_P(DatabaseTest, PageQueriesMustBeReadOnly) {
  run("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
  run("INSERT INTO t (v) VALUES ('a')");
  const auto rows = db_->read_only_query("select v from t where id = ?", std::vector<Value>{std::int64_t{1}});
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), 1u);
  const char* refused[] = {
      "delete from t",                         // a keyword
      "with x as (select 1) delete from t",   // a keyword after a common table expression
      "select * from t; drop table t",        // more than one statement
      "savepoint s",                          // no keyword; would leave a transaction open
      "analyze",                              // no keyword, but writes statistics
      "attach database 'x.db' as x",          // no keyword; reaches another file
      "select * from pragma_table_info('t')",  // reads through a pragma
  };
  for (const char* sql : refused) EXPECT_FALSE(db_->read_only_query(sql, {})) << sql;
  EXPECT_EQ(db_->read_only_query("analyze", {}).error().message, "the query is not read-only");
  // in_transaction() false shows the refused savepoint never ran, and the missing x.db shows the
  // attach never ran.
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_FALSE(std::filesystem::exists("x.db"));
  // The store's own statements are not affected by the page's check.
  EXPECT_EQ(run("select count(*) as n from t").rows.size(), 1u);
  // execute() has no read-only check, so the store itself may still open a savepoint; it is
  // released right away.
  EXPECT_EQ(run("savepoint s").changes, 0);
  run("release s");
}

// Each case must fail with both the exact code and the exact message.
TEST_P(DatabaseTest, RefusesMalformedCalls) {
  run(kCreateTable);
  struct Case {
    const char* what;
    std::string sql;
    std::vector<Value> params;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"too few parameters", "SELECT ? + ?", {Value(std::int64_t{1})}, SQLITE_RANGE,
       "the statement takes 2 parameters, 1 were given"},
      {"too many parameters", "SELECT 1", {Value(std::int64_t{1})}, SQLITE_RANGE,
       "the statement takes 0 parameters, 1 were given"},
      {"two statements", "SELECT 1; SELECT 2", {}, SQLITE_MISUSE, "the SQL text holds more than one statement"},
      {"NUL inside", std::string("SELECT 1;\0DROP TABLE t", 22), {}, SQLITE_MISUSE, "SQL text contains a NUL character"},
      {"syntax", "SELEC 1", {}, SQLITE_ERROR, "near \"SELEC\": syntax error"},
      {"constraint", "INSERT INTO t (id) VALUES (1), (1)", {}, SQLITE_CONSTRAINT_PRIMARYKEY,
       "UNIQUE constraint failed: t.id"},
  };
  for (const Case& c : cases) {
    const auto result = db_->execute(c.sql, c.params);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(c.code, result.error().code) << c.what;
    EXPECT_EQ(c.message, result.error().message) << c.what;
  }
  // The two-row insert fails on its second row, and none of that statement's rows stay.
  EXPECT_EQ(0u, db_->read("SELECT * FROM t")->size()) << "the failed insert left nothing";
  EXPECT_TRUE(run("  -- only a comment\n").rows.empty());
  EXPECT_TRUE(db_->execute_script("INSERT INTO t (id) VALUES (1); INSERT INTO t (id) VALUES (2);").has_value());
  EXPECT_EQ(2u, db_->read("SELECT * FROM t")->size());
}

// Running the same text three times adds one cache entry, so the statement is prepared once and
// reused.
TEST_P(DatabaseTest, StatementCacheReusesAndFollowsSchemaChanges) {
  run("CREATE TABLE t (a)");
  run("INSERT INTO t VALUES (1)");
  const std::size_t before = db_->cached_statements();
  for (int i = 0; i < 3; ++i) run("SELECT * FROM t");
  EXPECT_EQ(before + 1, db_->cached_statements());
  // A cached statement sees a column added after it was prepared.
  run("ALTER TABLE t ADD COLUMN b");
  const ExecuteResult result = run("SELECT * FROM t");
  ASSERT_EQ(1u, result.rows.size());
  EXPECT_NE(nullptr, result.rows[0].find("b"));
  // A cached statement left no read open: the table can be dropped at once.
  run("DROP TABLE t");

  // 532 distinct texts go through the cache, and the count stops at kStatementCacheCapacity.
  for (std::size_t i = 0; i < Database::kStatementCacheCapacity + 20; ++i) run("SELECT " + std::to_string(i));
  EXPECT_EQ(Database::kStatementCacheCapacity, db_->cached_statements());
  ASSERT_TRUE(db_->close().has_value());
  EXPECT_EQ(0u, db_->cached_statements());
  const auto after_close = db_->execute("SELECT 1");
  ASSERT_FALSE(after_close.has_value());
  EXPECT_EQ(SQLITE_MISUSE, after_close.error().code);
  EXPECT_TRUE(db_->close().has_value()) << "closing twice is harmless";
}

// Both constructors are implicit so that transaction() can build this error type from a
// SqliteError; the "sqlite: " prefix shows which path made a Failure.
struct Failure {
  std::string text;
  Failure(std::string t) : text(std::move(t)) {}  // NOLINT: implicit on purpose
  Failure(const SqliteError& error) : text("sqlite: " + error.message) {}  // NOLINT
};

// The UNIQUE column lets count() show which inserts survived each transaction.
TEST_P(DatabaseTest, TransactionCommitsOrRollsBack) {
  run("CREATE TABLE t (a UNIQUE)");
  auto count = [&] { return std::get<std::int64_t>(*run("SELECT count(*) AS n FROM t").rows.at(0).find("n")); };

  auto committed = db_->transaction([&]() -> tl::expected<int, Failure> {
    run("INSERT INTO t VALUES (1)");
    return 7;
  });
  ASSERT_TRUE(committed.has_value());
  EXPECT_EQ(7, *committed);
  EXPECT_EQ(1, count());

  // The function fails after inserting 2; the rollback removes the row, so the count stays 1.
  auto failed = db_->transaction([&]() -> tl::expected<void, Failure> {
    run("INSERT INTO t VALUES (2)");
    return tl::unexpected(Failure("clock refused"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ("clock refused", failed.error().error.text);
  EXPECT_FALSE(failed.error().rollback_error.has_value());
  EXPECT_EQ(1, count());
  EXPECT_FALSE(db_->in_transaction());

  // The exception passes through transaction() unchanged, and row 3 is rolled back before it does.
  EXPECT_THROW(db_->transaction([&]() -> tl::expected<void, Failure> {
    run("INSERT INTO t VALUES (3)");
    throw std::logic_error("broken invariant");
  }),
               std::logic_error);
  EXPECT_EQ(1, count());
  EXPECT_FALSE(db_->in_transaction());

  // A rollback that fails is reported next to the function's own failure.
  auto ended_inside = db_->transaction([&]() -> tl::expected<void, Failure> {
    run("INSERT INTO t VALUES (4)");
    run("ROLLBACK");
    return tl::unexpected(Failure("gave up"));
  });
  ASSERT_FALSE(ended_inside.has_value());
  EXPECT_EQ("gave up", ended_inside.error().error.text);
  ASSERT_TRUE(ended_inside.error().rollback_error.has_value());
  EXPECT_EQ("cannot rollback - no transaction is active", ended_inside.error().rollback_error->message);
  EXPECT_EQ(1, count());

  // The inner "begin;" fails because a transaction is open; its SqliteError is turned into a
  // Failure with the "sqlite: " prefix, and the outer transaction is rolled back.
  auto nested = db_->transaction([&]() -> tl::expected<void, Failure> {
    auto inner = db_->transaction([]() -> tl::expected<void, Failure> { return {}; });
    if (!inner) return tl::unexpected(inner.error().error);
    return {};
  });
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ("sqlite: cannot start a transaction within a transaction", nested.error().error.text);
  EXPECT_FALSE(db_->in_transaction());
}

// E is SqliteError here, so error().error is the commit's SQLite error itself; the driver's
// rollback succeeds, so rollback_error stays empty.
TEST_P(DatabaseTest, FailedCommitIsRolledBack) {
  // A deferred foreign key is checked at commit, which then fails and leaves
  // the transaction open; the driver must not leave it so.
  run("PRAGMA foreign_keys = ON");
  run("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
  run("CREATE TABLE child (p REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
  auto result = db_->transaction([&]() -> tl::expected<void, SqliteError> {
    return db_->execute("INSERT INTO child VALUES (42)").map([](const ExecuteResult&) {});
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ("FOREIGN KEY constraint failed", result.error().error.message);
  EXPECT_FALSE(result.error().rollback_error.has_value());
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_TRUE(run("SELECT * FROM child").rows.empty());
}

// The image is checked by the sqlite3 command-line shell, which must be on the PATH; the file is
// valid when the shell prints "ok" for the integrity check and the same row count and text length
// the driver reads.
TEST_P(DatabaseTest, ExportIsAPlainImageThatSqliteOpens) {
  run(kCreateTable);
  ASSERT_TRUE(fixture::insert_rows(*db_, 1, 300).has_value());
  const auto image = db_->export_bytes();
  ASSERT_TRUE(image.has_value()) << image.error().message;
  ASSERT_GT(image->size(), 100u);
  // 16 bytes compares the header text and the NUL that ends it.
  EXPECT_EQ(0, std::memcmp(image->data(), "SQLite format 3", 16));

  const auto exported = dir_.path() / "export.db";
  fixture::write_file(exported, to_string(*image));
  const std::string command = "sqlite3 '" + exported.string() +
                              "' 'PRAGMA integrity_check; SELECT count(*), sum(length(label)) FROM t;' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // A nonzero status means the shell failed; its output is shown.
  ASSERT_EQ(0, ::pclose(pipe)) << output;
  const auto sum = db_->read("SELECT sum(length(label)) AS s FROM t");
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ("ok\n300|" + std::to_string(std::get<std::int64_t>(*sum->at(0).find("s"))) + "\n", output);
}

// A key of the wrong length is refused before any file is created; a missing directory is not
// created either.
TEST(DatabaseOpenTest, InMemoryAndKeyChecks) {
  auto memory = Database::open_in_memory();
  ASSERT_TRUE(memory.has_value());
  ASSERT_TRUE(memory->execute("CREATE TABLE t (a)").has_value());

  jb::test::TempDir dir;
  const Bytes short_key(31, 1);
  const auto refused = Database::open(dir.path() / "x.db", ByteView(short_key));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ("the database key must be 32 bytes", refused.error().message);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.db"));

  const auto missing_dir = Database::open(dir.path() / "no" / "x.db", std::nullopt);
  ASSERT_FALSE(missing_dir.has_value());
  // Masking with 0xff keeps SQLite's primary result code, so any extended form of SQLITE_CANTOPEN
  // passes.
  EXPECT_EQ(SQLITE_CANTOPEN, missing_dir.error().code & 0xff);
}

// With no rollback error, the transaction record equals the record of its error; with one, the
// first failure sits under "error" and the rollback's failure under "rollbackError".
TEST(SqliteErrorTest, RecordsOfFailedTransactions) {
  const SqliteError error{"disk I/O error", SQLITE_IOERR};
  EXPECT_EQ(R"({"error":{"code":10,"message":"disk I/O error"},"type":"SqliteError"})", to_json(error).dump());
  TransactionError<SqliteError> plain{{"constraint failed", SQLITE_CONSTRAINT}, std::nullopt};
  auto as_json = [](const SqliteError& e) { return to_json(e); };
  EXPECT_EQ(to_json(plain.error), to_json(plain, as_json));
  TransactionError<SqliteError> both{{"constraint failed", SQLITE_CONSTRAINT}, error};
  const nlohmann::json record = to_json(both, as_json);
  EXPECT_EQ("SqliteError", record["type"]);
  EXPECT_EQ("constraint failed", record["error"]["error"]["message"]);
  EXPECT_EQ("disk I/O error", record["rollbackError"]["error"]["message"]);
}

}  // namespace
}  // namespace jb::store
