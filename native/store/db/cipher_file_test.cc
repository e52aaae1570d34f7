// What reaches the disk through the cipher VFS, and how damaged or foreign
// files are refused.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "native/store/db/cipher_vfs.h"
#include "native/store/db/database.h"
#include "native/store/db/test_rows.h"
#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

namespace fs = std::filesystem;
using fixture::create_rows;
using fixture::expect_rows;
using fixture::integrity;
using fixture::make_crash_image;
using fixture::open_or_die;
using fixture::read_file;
using fixture::test_key;
using fixture::with_open_transaction;
using fixture::write_file;

// Row labels start with this text, so finding it in stored bytes means plaintext reached the disk;
// the plain runs show that the search does find it when it is there.
constexpr std::string_view kMarker = "MARKER-";

TEST(CipherFileTest, NoPlaintextInTheFileOrItsJournal) {
  // The plain run shows that the search finds the rows when they are there.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    jb::test::TempDir dir;
    const fs::path path = dir.path() / "store1.db";
    const Bytes key = test_key();
    // An empty optional makes create_rows and open_or_die use no key, which gives the plain
    // control run.
    const std::optional<ByteView> maybe_key = encrypted ? std::optional<ByteView>(key) : std::nullopt;
    // 600 rows make a file large enough that the open transaction below saves more than 20 pages
    // to its journal.
    create_rows(path, maybe_key, 600);
    EXPECT_EQ(!encrypted, read_file(path).find(kMarker) != std::string::npos);

    Database db = open_or_die(path, maybe_key);
    bool inspected = false;
    // The checks run inside the callback, while the transaction is open and its rollback journal
    // is on disk holding saved pages.
    with_open_transaction(db, [&] {
      const std::string journal = read_file(fs::path(path.string() + "-journal"));
      // 20 pages of 4096 bytes: a journal smaller than that could hold too few page images for the
      // marker search to mean much.
      ASSERT_GT(journal.size(), 20 * 4096u) << "the journal should hold many saved pages";
      EXPECT_EQ(!encrypted, journal.find(kMarker) != std::string::npos);
      EXPECT_EQ(!encrypted, read_file(path).find(kMarker) != std::string::npos);
      inspected = true;
    });
    // Guards against a callback that never ran, which would let the checks above pass without
    // being made.
    EXPECT_TRUE(inspected);
    // Once the transaction has ended, all 600 rows and the file's integrity must still be intact.
    expect_rows(db, 600);
    EXPECT_EQ("ok", integrity(db));
  }
}

// A VFS that records every byte written through it, by file type, so a test
// can look at files that SQLite deletes on close (statement journals, sort
// spills, temporary databases).
struct SpyLog {
  std::mutex mutex;
  std::map<int, std::string> written;  // SQLITE_OPEN_* file type -> all bytes written
};
// Filled by spy_write and cleared and read by the tests, always under its mutex.
SpyLog g_spy;

// What SQLite allocates for one spy file: this header, then the file of the VFS below at spy + 1.
// base comes first so that the sqlite3_file pointer casts back to SpyFile.
struct SpyFile {
  sqlite3_file base;
  sqlite3_file* real;
  // The SQLITE_OPEN_* file-type bits of the open flags, the key into g_spy.written.
  int type;
};

sqlite3_vfs* g_spy_below = nullptr;
// One method table for every spy file, copied from the first file opened and then patched.
sqlite3_io_methods g_spy_methods;

// Appends the bytes to the log for this file's type in call order, whatever the offset, then
// writes them through unchanged. The log therefore holds everything written, not the file's final
// contents.
int spy_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* spy = reinterpret_cast<SpyFile*>(file);
  {
    std::lock_guard lock(g_spy.mutex);
    g_spy.written[spy->type].append(static_cast<const char*>(data), static_cast<std::size_t>(amount));
  }
  return spy->real->pMethods->xWrite(spy->real, data, amount, offset);
}

int spy_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* spy = reinterpret_cast<SpyFile*>(file);
  // pMethods stays null until the open below succeeds, so SQLite does not call xClose on a file
  // that never opened.
  spy->base.pMethods = nullptr;
  spy->real = reinterpret_cast<sqlite3_file*>(spy + 1);
  // Keeps only the file-type bits, so files of one kind share a log entry.
  spy->type = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_MAIN_JOURNAL |
                        SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL);
  const int rc = g_spy_below->xOpen(g_spy_below, name, spy->real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  // Forward everything but xWrite to the real file's methods.
  static std::once_flag once;
  std::call_once(once, [&] {
    g_spy_methods = *spy->real->pMethods;
    // Version 1 leaves out the shared-memory and memory-map methods, so SQLite calls only the
    // methods set here.
    g_spy_methods.iVersion = 1;
    g_spy_methods.xWrite = spy_write;
    // Closes only the real file; the memory of both structures belongs to SQLite.
    g_spy_methods.xClose = [](sqlite3_file* f) {
      auto* s = reinterpret_cast<SpyFile*>(f);
      return s->real->pMethods->xClose(s->real);
    };
// Each forwarder is a captureless generic lambda that converts to the member's function-pointer
// type, which deduces its argument types.
#define JB_FORWARD(member, ...)                                                                           \
  g_spy_methods.member = [](sqlite3_file* f, auto... args) {                                            \
    auto* s = reinterpret_cast<SpyFile*>(f);                                                             \
    return s->real->pMethods->member(s->real, args...);                                                  \
  };
    JB_FORWARD(xRead)
    JB_FORWARD(xTruncate)
    JB_FORWARD(xSync)
    JB_FORWARD(xFileSize)
    JB_FORWARD(xLock)
    JB_FORWARD(xUnlock)
    JB_FORWARD(xCheckReservedLock)
    JB_FORWARD(xFileControl)
    JB_FORWARD(xSectorSize)
    JB_FORWARD(xDeviceCharacteristics)
#undef JB_FORWARD
  });
  spy->base.pMethods = &g_spy_methods;
  return SQLITE_OK;
}

void register_spy_vfs() {
  // Static because a registered VFS must outlive every connection that uses it.
  static sqlite3_vfs spy;
  static std::once_flag once;
  std::call_once(once, [] {
    // A null name returns the default VFS.
    g_spy_below = sqlite3_vfs_find(nullptr);
    spy = *g_spy_below;
    spy.zName = "jb-test-spy";
    // Room for the spy header plus the real file that spy_open places right after it.
    spy.szOsFile = static_cast<int>(sizeof(SpyFile)) + g_spy_below->szOsFile;
    spy.xOpen = spy_open;
    spy.pNext = nullptr;
    // The 0 registers the spy without making it the default VFS.
    ASSERT_EQ(SQLITE_OK, sqlite3_vfs_register(&spy, 0));
  });
}

TEST(CipherFileTest, TemporaryFilesHoldNoPlaintext) {
  register_spy_vfs();
  // The cipher VFS sits above the spy, so the spy logs the bytes after encryption, which is what
  // reaches the disk.
  ASSERT_TRUE(register_cipher_vfs("jb-test-cipher-over-spy", "jb-test-spy").has_value());
  // Statements that make SQLite write a temporary database, a sort larger
  // than its memory budget (which spills to temporary files) and a statement
  // journal larger than its memory buffer (the second update rewrites pages
  // that the transaction's journal already holds).
  const char* const kWorkload =
      "PRAGMA temp_store = FILE;"
      "PRAGMA synchronous = OFF;"
      "PRAGMA cache_size = 8;"
      "PRAGMA temp.cache_size = 8;"
      "CREATE TABLE t (id INTEGER PRIMARY KEY, label TEXT UNIQUE);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
      "  INSERT INTO t SELECT i, 'MARKER-' || i || '-' || hex(randomblob(200)) FROM n;"
      "CREATE TEMP TABLE scratch AS SELECT * FROM t;"
      "SELECT label FROM t ORDER BY substr(label, 20) DESC;"
      "BEGIN;"
      "UPDATE t SET label = label || '-a';"
      "UPDATE t SET label = label || '-b';"
      "COMMIT;";
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    {
      std::lock_guard lock(g_spy.mutex);
      // Each run starts with an empty log, so the plain run's marker bytes cannot leak into the
      // encrypted run's check.
      g_spy.written.clear();
    }
    jb::test::TempDir dir;
    const std::string path = (dir.path() / "spied.db").string();
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const Bytes key = test_key();
    int rc = encrypted ? open_encrypted(path.c_str(), &db, flags, key, nullptr, "jb-test-cipher-over-spy")
                       : sqlite3_open_v2(path.c_str(), &db, flags, "jb-test-spy");
    ASSERT_EQ(SQLITE_OK, rc);
    if (encrypted) {
      // 80 reserved bytes per page is the page-1 layout the cipher accepts; the database is new,
      // so this is set before its first page is written.
      int reserved = 80;
      ASSERT_EQ(SQLITE_OK, sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved));
    }
    rc = sqlite3_exec(db, kWorkload, nullptr, nullptr, nullptr);
    EXPECT_EQ(SQLITE_OK, rc) << sqlite3_errmsg(db);
    // The temporary table reads back through its cipher (it no longer fits
    // in its cache).
    std::string matching;
    // Every row of scratch is the row of t as it was before both updates, so 3000 matches means
    // the temporary table read back intact through its cipher.
    rc = sqlite3_exec(
        db, "SELECT count(*) FROM scratch s JOIN t USING (id) WHERE t.label = s.label || '-a-b'",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) = values[0];
          return 0;
        },
        &matching, nullptr);
    EXPECT_EQ(SQLITE_OK, rc) << sqlite3_errmsg(db);
    EXPECT_EQ("3000", matching);
    // Closing the connection ends its use of temporary files, so the log is complete before it is
    // searched.
    sqlite3_close(db);

    std::lock_guard lock(g_spy.mutex);
    // Each type must have been written, or the marker check below would pass without testing that
    // file type.
    for (const int type : {SQLITE_OPEN_MAIN_DB, SQLITE_OPEN_MAIN_JOURNAL, SQLITE_OPEN_TEMP_DB,
                           SQLITE_OPEN_TEMP_JOURNAL, SQLITE_OPEN_SUBJOURNAL}) {
      ASSERT_TRUE(g_spy.written.contains(type)) << "the workload should write a file of type " << std::hex << type;
    }
    for (const auto& [type, bytes] : g_spy.written) {
      EXPECT_EQ(!encrypted, bytes.find(kMarker) != std::string::npos) << "file type " << std::hex << type;
    }
  }
}

TEST(CipherFileTest, ConnectionsSeeEachOthersCommits) {
  // Each connection keeps its decrypted page 1 between transactions; a commit
  // by another connection must still be noticed.
  jb::test::TempDir dir;
  const fs::path path = dir.path() / "store1.db";
  create_rows(path, ByteView(test_key()), 5);
  Database first = open_or_die(path, ByteView(test_key()));
  Database second = open_or_die(path, ByteView(test_key()));
  expect_rows(first, 5);
  // With next = 6 and then 8, the connections take turns. second adds row 6 and first must count
  // 6, then first adds row 7 and second must count 7, and the same again for 8 and 9.
  for (std::int64_t next = 6; next <= 9; next += 2) {
    ASSERT_TRUE(fixture::insert_rows(second, next, next).has_value());
    expect_rows(first, next);
    ASSERT_TRUE(fixture::insert_rows(first, next + 1, next + 1).has_value());
    expect_rows(second, next + 1);
  }
}

TEST(CipherFileTest, PagesCannotBypassTheCipher) {
  jb::test::TempDir dir;
  const fs::path path = dir.path() / "store1.db";
  create_rows(path, ByteView(test_key()), 20);
  {
    Database db = open_or_die(path, ByteView(test_key()));
    // Memory-mapped reads would hand SQLite the stored bytes.
    const auto mmap = db.read("PRAGMA mmap_size = 1048576");
    ASSERT_TRUE(mmap.has_value());
    EXPECT_EQ(Value(std::int64_t{0}), mmap->at(0).columns().at(0).second);
    // There is no encrypted WAL: the journal mode stays, and where SQLite
    // could switch anyway (exclusive locking) the switch is refused.
    const auto wal = db.read("PRAGMA journal_mode = WAL");
    ASSERT_TRUE(wal.has_value());
    EXPECT_EQ(Value(std::string("delete")), wal->at(0).columns().at(0).second);
    // With exclusive locking, SQLite could switch to WAL without shared memory; the cipher's
    // page-1 layout check refuses the header change.
    ASSERT_TRUE(db.execute("PRAGMA locking_mode = EXCLUSIVE").has_value());
    const auto exclusive_wal = db.read("PRAGMA journal_mode = WAL");
    ASSERT_FALSE(exclusive_wal.has_value());
    EXPECT_EQ("file is not a database (unsupported file layout)", exclusive_wal.error().message);
    // The connection still writes normally after the refused switch.
    ASSERT_TRUE(fixture::insert_rows(db, 21, 30).has_value());
  }
  Database db = open_or_die(path, ByteView(test_key()));
  expect_rows(db, 30);
  // The reopened file has no WAL, and it still holds no plaintext after the later inserts.
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_EQ(std::string::npos, read_file(path).find(kMarker));
}

struct Refusal {
  const char* what;
  std::function<void(const fs::path&)> damage;  // applied to a good encrypted file
  bool right_key;
  const char* open_error;   // null: the open succeeds
  const char* query_error;  // expected failure of reading every row
};

TEST(CipherFileTest, WrongKeysAndDamageAreRefusedWithoutChangingTheFile) {
  // Each case damages a fresh encrypted file, then expects either the open or the first full read
  // to fail with SQLITE_NOTADB.
  const Refusal cases[] = {
      {"wrong key", nullptr, false, "file is not a database (wrong key, or the file is damaged)", nullptr},
      {"damaged page 1",
       [](const fs::path& p) {
         std::string bytes = read_file(p);
         // Flips one bit inside page 1, so its authentication fails when the database is opened.
         bytes[2000] ^= 0x40;
         write_file(p, bytes);
       },
       true, "file is not a database (wrong key, or the file is damaged)", nullptr},
      {"damaged page 5",
       [](const fs::path& p) {
         std::string bytes = read_file(p);
         // Flips one bit 100 bytes into page 5. Page 1 still opens, and the read fails only on
         // reaching page 5.
         bytes[4 * 4096 + 100] ^= 0x01;
         write_file(p, bytes);
       },
       true, nullptr, "file is not a database (page 5 is damaged)"},
      {"pages swapped",
       [](const fs::path& p) {
         std::string bytes = read_file(p);
         // Swaps pages 3 and 4; only the message prefix is checked, since either page may be read
         // first.
         std::swap_ranges(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, bytes.begin() + 3 * 4096);
         write_file(p, bytes);
       },
       true, nullptr, "file is not a database (page "},
      {"cut inside a page",
       [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1000); }, true, nullptr,
       "file is not a database (the file ends inside page "},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    jb::test::TempDir dir;
    const fs::path path = dir.path() / "store1.db";
    // 400 rows make a file longer than the pages the damage touches.
    create_rows(path, ByteView(test_key()), 400);
    if (c.damage) c.damage(path);
    const std::string before = read_file(path);

    // test_key(7) is a key other than the one that wrote the file.
    const Bytes key = c.right_key ? test_key() : test_key(7);
    auto db = Database::open(path, ByteView(key));
    if (c.open_error != nullptr) {
      ASSERT_FALSE(db.has_value());
      EXPECT_EQ(c.open_error, db.error().message);
      EXPECT_EQ(SQLITE_NOTADB, db.error().code);
    } else {
      ASSERT_TRUE(db.has_value()) << db.error().message;
      const auto rows = db->read(fixture::kSelectRows);
      ASSERT_FALSE(rows.has_value());
      // rfind with position 0 returns 0 exactly when the message starts with the expected text.
      EXPECT_EQ(0u, rows.error().message.rfind(c.query_error, 0)) << rows.error().message;
      EXPECT_EQ(SQLITE_NOTADB, rows.error().code);
      // Writing over the damage is refused as well, not silently accepted.
      EXPECT_FALSE(db->execute("DELETE FROM t").has_value());
      db->close();
    }
    EXPECT_EQ(before, read_file(path)) << "the file must not change";
    // No journal may remain, so a refused open or write leaves nothing to roll back later.
    EXPECT_FALSE(fs::exists(fs::path(path.string() + "-journal")));
  }
}

TEST(CipherFileTest, ForeignFilesAreRefused) {
  jb::test::TempDir dir;
  const fs::path plain = dir.path() / "plain.db";
  const fs::path encrypted = dir.path() / "encrypted.db";
  create_rows(plain, std::nullopt, 10);
  create_rows(encrypted, ByteView(test_key()), 10);
  const std::string plain_before = read_file(plain);
  const std::string encrypted_before = read_file(encrypted);

  // A key on an unencrypted file is reported separately from a wrong key.
  auto keyed_plain = Database::open(plain, ByteView(test_key()));
  ASSERT_FALSE(keyed_plain.has_value());
  EXPECT_EQ("file is not a database (the file is not encrypted)", keyed_plain.error().message);
  // Without a key, SQLite itself rejects the encrypted bytes and gives its plain message.
  auto unkeyed = Database::open(encrypted, std::nullopt);
  ASSERT_FALSE(unkeyed.has_value());
  EXPECT_EQ("file is not a database", unkeyed.error().message);
  EXPECT_EQ(plain_before, read_file(plain));
  EXPECT_EQ(encrypted_before, read_file(encrypted));

  // A file written without a key still opens and reads without one.
  Database db = open_or_die(plain, std::nullopt);
  expect_rows(db, 10);
}

TEST(CipherFileTest, HotJournalIsReplayedOnlyWithTheRightKey) {
  jb::test::TempDir dir;
  jb::test::TempDir image;
  // The image directory receives a database file and a journal left by an interrupted transaction,
  // as the non-empty check below requires.
  make_crash_image(dir.path() / "store1.db", image.path(), 500);
  const fs::path path = image.path() / "store1.db";
  const fs::path journal = image.path() / "store1.db-journal";
  const std::string file_before = read_file(path);
  const std::string journal_before = read_file(journal);
  ASSERT_FALSE(journal_before.empty());

  // A wrong key must refuse the open before any rollback happens, so neither the file nor the
  // journal changes.
  auto wrong = Database::open(path, ByteView(test_key(9)));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(SQLITE_NOTADB, wrong.error().code);
  EXPECT_EQ(file_before, read_file(path));
  EXPECT_EQ(journal_before, read_file(journal)) << "the journal must survive for the right key";

  Database db = open_or_die(path, ByteView(test_key()));
  expect_rows(db, 500);
  EXPECT_EQ("ok", integrity(db));
  // The right key replays the journal and removes it, and the 500 rows come back intact.
  EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
}  // namespace jb::store
