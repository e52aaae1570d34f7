#pragma once
// Test support (GoogleTest assertions inside): the rows of the table "t" that the format tests write and
// check on both sides (sqlcipher_oracle.cjs builds the same rows), a fixed
// test key, and small file helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "native/common/bytes.h"
#include "native/store/db/database.h"
#include "native/store/db/value.h"

namespace jb::store::fixture {

namespace fs = std::filesystem;

inline constexpr const char* kCreateTable =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, label TEXT, amount REAL, big INTEGER, data BLOB, missing)";
inline constexpr const char* kInsertRow = "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)";
inline constexpr const char* kSelectRows = "SELECT id, label, amount, big, data, missing FROM t ORDER BY id";

// Row i: text with non-ASCII characters and a findable "MARKER-i", a real, a
// large integer, a blob (empty for every 300th row) and a null.
inline std::vector<Value> expected_row(std::int64_t i) {
  std::string label = "row " + std::to_string(i) + " MARKER-" + std::to_string(i) + " ";
  for (std::int64_t k = 0; k < i % 7; ++k) label += "\xC3\xBC";  // u with diaeresis
  label.append(static_cast<std::size_t>((i * 37) % 3000), 'x');
  Bytes data(static_cast<std::size_t>(i % 300));
  for (std::size_t j = 0; j < data.size(); ++j) data[j] = static_cast<std::uint8_t>((i * static_cast<std::int64_t>(j + 1)) & 0xff);
  return {Value(i), Value(std::move(label)), Value(static_cast<double>(i) * 0.5 + 0.25), Value(i * 1000003),
          Value(std::move(data)), Value(nullptr)};
}

// The same row as the driver reads it back.
inline Row expected_result_row(std::int64_t i) {
  static const char* const kNames[] = {"id", "label", "amount", "big", "data", "missing"};
  Row row;
  std::vector<Value> values = expected_row(i);
  for (std::size_t c = 0; c < values.size(); ++c) row.set(kNames[c], std::move(values[c]));
  return row;
}

// Inserts rows first..last of "t" (which must exist) in one transaction.
inline tl::expected<void, TransactionError<SqliteError>> insert_rows(Database& db, std::int64_t first,
                                                                    std::int64_t last) {
  return db.transaction([&]() -> tl::expected<void, SqliteError> {
    for (std::int64_t i = first; i <= last; ++i) {
      const std::vector<Value> row = expected_row(i);
      if (auto inserted = db.execute(kInsertRow, row); !inserted) return tl::unexpected(inserted.error());
    }
    return {};
  });
}

// The raw key 00 01 02 ... 1f, and its 64 hexadecimal digits.
inline Bytes test_key(std::uint8_t first = 0) {
  Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

inline std::string hex(ByteView bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Throws (which fails the running test) when the open fails.
inline Database open_or_die(const fs::path& path, std::optional<ByteView> key) {
  auto db = Database::open(path, key);
  if (!db) throw std::runtime_error("open failed: " + db.error().message);
  return std::move(*db);
}

inline void create_rows(const fs::path& path, std::optional<ByteView> key, std::int64_t rows) {
  Database db = open_or_die(path, key);
  ASSERT_TRUE(db.execute(kCreateTable).has_value());
  ASSERT_TRUE(insert_rows(db, 1, rows).has_value());
}

inline void expect_rows(Database& db, std::int64_t rows) {
  const auto all = db.read(kSelectRows);
  ASSERT_TRUE(all.has_value()) << all.error().message;
  ASSERT_EQ(static_cast<std::size_t>(rows), all->size());
  for (std::int64_t i = 1; i <= rows; ++i) ASSERT_EQ(expected_result_row(i), (*all)[i - 1]) << i;
}

inline std::string integrity(Database& db) {
  const auto result = db.read("PRAGMA integrity_check");
  if (!result) return result.error().message;
  return std::get<std::string>(result->at(0).columns().at(0).second);
}

// Opens a transaction that rewrites every row with a cache so small that
// SQLite must spill changed pages into the database file (and so save the
// originals in the journal first), runs `inspect` while it is open, then
// rolls it back.
template <class Inspect>
void with_open_transaction(Database& db, Inspect inspect) {
  ASSERT_TRUE(db.execute("PRAGMA cache_size = 8").has_value());
  auto result = db.transaction([&]() -> tl::expected<void, SqliteError> {
    auto updated = db.execute("UPDATE t SET label = label || ' changed'");
    if (!updated) return tl::unexpected(updated.error());
    inspect();
    return tl::unexpected(SqliteError{"undo", SQLITE_ABORT});
  });
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ("undo", result.error().error.message);
  ASSERT_FALSE(result.error().rollback_error.has_value()) << result.error().rollback_error->message;
}

// Copies the database and its hot journal while a transaction is open: the
// state a crash at that moment would leave behind.
inline void make_crash_image(const fs::path& path, const fs::path& image_dir, std::int64_t rows) {
  create_rows(path, ByteView(test_key()), rows);
  const std::string committed = read_file(path);
  Database db = open_or_die(path, ByteView(test_key()));
  with_open_transaction(db, [&] {
    // Changed pages already sit in the file, so only the journal can undo them.
    ASSERT_NE(committed, read_file(path));
    fs::copy_file(path, image_dir / path.filename());
    fs::copy_file(path.string() + "-journal", image_dir / (path.filename().string() + "-journal"));
  });
}

}  // namespace jb::store::fixture
