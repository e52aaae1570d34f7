/*
 * Tests Store start-up, schema reconciliation, local changes, merging of received changes,
 * read-back, the quarantine, reset and export. FakeKeyStore replaces the keychain through the
 * DatabaseKeySource callbacks, TestTime supplies a wall clock the test moves by hand, and
 * memory_options starts a store in memory. read, notes, history and index_rows return rows in a
 * fixed order, so whole tables compare by equality. Many tests save these tables before a refused
 * request and compare them afterwards, which checks that a failure leaves nothing stored.
 */
#include "native/store/engine/store.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "native/store/account/bip39.h"
#include "native/store/engine/store_tables.h"
#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

// Each test starts its wall clock here; one millisecond later, kNow + 1, is written as the same
// instant ending in .001Z, as the local-change test expects.
constexpr std::int64_t kNow = 1'700'000'000'000;  // 2023-11-14T22:13:20.000Z
constexpr std::int64_t kMinute = 60'000;

// One application table, note, with two declared columns; the second braces hold the schema's
// index list, empty here.
DbSchema note_schema() { return {{{"note", {"content", "pinned"}}}, {}}; }

// A key store held in memory: what a test database's key source sees.
struct FakeKeyStore {
  // An empty key means the store holds none; a set failure makes both callbacks return that text;
  // created counts the keys get_or_create made.
  std::optional<Bytes> key;
  std::optional<std::string> failure;
  int created = 0;

  // Both callbacks capture this, so the FakeKeyStore must outlive every store given its source,
  // and changes to key or failure made later are seen by the next call.
  DatabaseKeySource source() {
    return {
        [this](const std::filesystem::path&) -> tl::expected<std::optional<host::DatabaseKey>, std::string> {
          if (failure) return tl::unexpected(*failure);
          if (!key) return std::optional<host::DatabaseKey>();
          return std::optional<host::DatabaseKey>(host::DatabaseKey{crypto::SecretBytes(ByteView(*key))});
        },
        [this](const std::filesystem::path&) -> tl::expected<host::DatabaseKey, std::string> {
          if (failure) return tl::unexpected(*failure);
          if (!key) {
            // The fill byte grows with created, so a second new key would differ from the first.
            key = Bytes(32, static_cast<std::uint8_t>(0x40 + created));
            ++created;
          }
          return host::DatabaseKey{crypto::SecretBytes(ByteView(*key))};
        },
    };
  }
};

// The wall clock of a test, moved by hand.
struct TestTime {
  std::int64_t now = kNow;
  // Captures this: the TestTime must outlive the store, and assigning now moves the store's clock.
  WallClock clock() {
    return [this] { return now; };
  }
};

// In memory, so neither data_dir nor keys are set.
StoreOptions memory_options(TestTime& time) {
  StoreOptions options;
  options.in_memory = true;
  options.wall_clock = time.clock();
  return options;
}

// A failed start is recorded with ADD_FAILURE and gives nullptr, so callers can ASSERT_TRUE on the
// result.
std::unique_ptr<Store> start(StoreOptions options, const DbSchema& schema = note_schema()) {
  auto store = Store::start(std::move(options), schema);
  if (!store) ADD_FAILURE() << error_text(store.error());
  return store ? std::move(*store) : nullptr;
}

// After recording a failed read, an empty vector is returned.
std::vector<Row> read(Store& store, std::string_view sql) {
  auto rows = store.database().read(sql);
  if (!rows) ADD_FAILURE() << rows.error().message << " in " << sql;
  return rows.value_or(std::vector<Row>{});
}

// The fixed ORDER BY makes two stores with equal contents give equal vectors, whatever order their
// rows were written in.
std::vector<Row> notes(Store& store) {
  return read(store, "SELECT * FROM note ORDER BY ownerId, id");
}
std::vector<Row> history(Store& store) {
  return read(store,
              "SELECT ownerId, \"table\", id, \"column\", timestamp, value FROM store_history "
              "ORDER BY ownerId, \"table\", id, \"column\", timestamp");
}
std::vector<Row> index_rows(Store& store) {
  return read(store, "SELECT ownerId, t, h1, h2, c, l FROM store_timestamp ORDER BY ownerId, t");
}

Value text(std::string_view value) { return Value(std::string(value)); }

// Gives nullptr past the end of rows or for a column the row lacks.
const Value* field(const std::vector<Row>& rows, std::size_t i, std::string_view name) {
  return i < rows.size() ? rows[i].find(name) : nullptr;
}

Timestamp stamp(std::int64_t millis, std::uint16_t counter, std::uint8_t node) {
  // All eight node bytes take the same value, so different node arguments give different node ids.
  return Timestamp{millis, counter, NodeId({node, node, node, node, node, node, node, node})};
}

// insert defaults to false, which makes an update; the last member is left empty.
DbChange set_content(const Id& row, std::string content, bool insert = false) {
  return DbChange{"note", row, {{"content", Value(std::move(content))}}, insert, std::nullopt};
}

// An owner different from the app owner each store creates.
const OwnerId kOwner = OwnerId({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
const Id kRow = Id({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

// Reads sqlite_master by rowid, which follows creation order: store tables first, then the
// application table, then the quarantine. The sqlite_autoindex entries are the ones SQLite makes
// for primary keys of rowid tables.
TEST(StoreStart, CreatesTheStoreTablesThenTheApplicationTablesThenTheQuarantine) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  std::vector<std::string> order;
  for (const Row& row : read(*store, "SELECT name FROM sqlite_master ORDER BY rowid")) {
    order.push_back(std::get<std::string>(*row.find("name")));
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "store_version", "store_config", "store_history", "store_history_ownerId_timestamp",
                       "store_history_ownerId_table_id_column_timestampDesc", "store_timestamp",
                       "sqlite_autoindex_store_timestamp_1", "store_timestamp_index", "store_usage",
                       "sqlite_autoindex_store_usage_1", "note", "store_message_quarantine",
                       "sqlite_autoindex_store_message_quarantine_1"}));

  // name type notnull pk per column, then WITHOUT ROWID and STRICT.
  const struct {
    const char* table;
    const char* columns;
    bool without_rowid;
  } tables[] = {
      {"store_version", "protocolVersion INTEGER 1 0", false},
      {"store_config",
       "clock BLOB 1 0|appOwnerId TEXT 1 0|appOwnerEncryptionKey BLOB 1 0|appOwnerWriteKey BLOB 1 0|"
       "appOwnerMnemonic TEXT 0 0",
       false},
      {"store_history", "ownerId BLOB 1 0|table TEXT 1 0|id BLOB 1 0|column TEXT 1 0|timestamp BLOB 1 0|value ANY 0 0",
       false},
      {"store_timestamp", "ownerId BLOB 1 1|t BLOB 1 2|h1 INTEGER 0 0|h2 INTEGER 0 0|c INTEGER 0 0|l INTEGER 1 0",
       false},
      {"store_usage", "ownerId BLOB 1 1|storedBytes INTEGER 1 0|firstTimestamp BLOB 0 0|lastTimestamp BLOB 0 0", false},
      {"store_message_quarantine",
       "ownerId BLOB 1 1|timestamp BLOB 1 2|table TEXT 1 3|id BLOB 1 4|column TEXT 1 5|value ANY 0 0", false},
      {"note",
       "id TEXT 1 2|createdAt ANY 0 0|updatedAt ANY 0 0|isDeleted ANY 0 0|ownerId ANY 1 1|content ANY 0 0|"
       "pinned ANY 0 0",
       true},
  };
  // note's pk positions put ownerId before id, and only note is WITHOUT ROWID, so it has no
  // autoindex in the list above.
  for (const auto& expected : tables) {
    std::string columns;
    for (const Row& row :
         read(*store, "SELECT name, type, \"notnull\", pk FROM pragma_table_info('" + std::string(expected.table) +
                          "')")) {
      if (!columns.empty()) columns += "|";
      columns += std::get<std::string>(*row.find("name")) + " " + std::get<std::string>(*row.find("type")) + " " +
                 std::to_string(std::get<std::int64_t>(*row.find("notnull"))) + " " +
                 std::to_string(std::get<std::int64_t>(*row.find("pk")));
    }
    EXPECT_EQ(columns, expected.columns) << expected.table;
    const auto flags =
        read(*store, "SELECT wr, strict FROM pragma_table_list('" + std::string(expected.table) + "')");
    ASSERT_EQ(flags.size(), 1u) << expected.table;
    EXPECT_EQ(*flags[0].find("wr"), Value(std::int64_t{expected.without_rowid ? 1 : 0})) << expected.table;
    EXPECT_EQ(*flags[0].find("strict"), Value(std::int64_t{1})) << expected.table;
  }

  const struct {
    const char* index;
    const char* columns;  // name and sort order, key columns only
    bool unique;
  } indexes[] = {
      {"store_history_ownerId_timestamp", "ownerId 0|timestamp 0", false},
      {"store_history_ownerId_table_id_column_timestampDesc", "ownerId 0|table 0|id 0|column 0|timestamp 1", true},
      {"store_timestamp_index", "ownerId 0|l 0|t 0|h1 0|h2 0|c 0", false},
  };
  // xinfo with key = 1 keeps only the key columns; desc is 1 for the timestamp of the unique
  // history index.
  for (const auto& expected : indexes) {
    std::string columns;
    for (const Row& row : read(*store, "SELECT name, \"desc\" FROM pragma_index_xinfo('" +
                                           std::string(expected.index) + "') WHERE key = 1")) {
      if (!columns.empty()) columns += "|";
      columns += std::get<std::string>(*row.find("name")) + " " + std::to_string(std::get<std::int64_t>(*row.find("desc")));
    }
    EXPECT_EQ(columns, expected.columns) << expected.index;
    const auto unique = read(*store, "SELECT \"unique\" FROM pragma_index_list('" +
                                         std::string(expected.index == std::string("store_timestamp_index")
                                                         ? "store_timestamp"
                                                         : "store_history") +
                                         "') WHERE name = '" + expected.index + "'");
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(*unique[0].find("unique"), Value(std::int64_t{expected.unique ? 1 : 0})) << expected.index;
  }

  const auto version = read(*store, "SELECT protocolVersion FROM store_version");
  EXPECT_EQ(version.size(), 1u);
  EXPECT_EQ(*field(version, 0, "protocolVersion"), Value(std::int64_t{1}));
  const auto config = read(*store, "SELECT clock, appOwnerId, appOwnerMnemonic FROM store_config");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(*field(config, 0, "appOwnerId"), text(store->app_owner().id));
  EXPECT_EQ(*field(config, 0, "appOwnerMnemonic"), text(store->app_owner().mnemonic->view()));
  // A new store's clock starts at millis 0 and counter 0; the wall clock is not read at start.
  const Timestamp clock = store->clock();
  EXPECT_EQ(clock.millis, 0);
  EXPECT_EQ(clock.counter, 0);
  const TimestampBytes clock_bytes = timestamp_to_bytes(clock);
  EXPECT_EQ(*field(config, 0, "clock"), Value(Bytes(clock_bytes.begin(), clock_bytes.end())));
}

// File-backed: the key made at the first start must open the file again at the second.
TEST(StoreStart, KeepsTheOwnerAndClockOfAnEncryptedFileAcrossStarts) {
  test::TempDir dir;
  FakeKeyStore keys;
  TestTime time;
  const auto options = [&] {
    StoreOptions made;
    made.data_dir = dir.path() / "data";
    made.keys = keys.source();
    made.wall_clock = time.clock();
    return made;
  };
  std::string owner_id;
  Timestamp clock;
  {
    auto store = start(options());
    ASSERT_TRUE(store);
    // A DatabaseKey built from its bytes alone reports the keychain as its location.
    EXPECT_EQ(store->key_location(), host::DatabaseKeyLocation::kKeychain);
    // A nullopt owner writes the change under the app owner.
    LocalChange change{set_content(kRow, "kept", true), std::nullopt};
    ASSERT_TRUE(store->apply_local_changes({&change, 1}));
    owner_id = store->app_owner().id;
    clock = store->clock();
  }
  EXPECT_EQ(keys.created, 1);
  // Encrypted: without its key the file is not a database.
  EXPECT_FALSE(Database::open(dir.path() / "data" / "store1.db", std::nullopt).has_value());

  auto again = start(options());
  ASSERT_TRUE(again);
  // The second start finds a file and loads the stored key, so no new key is made.
  EXPECT_EQ(keys.created, 1);
  EXPECT_EQ(again->app_owner().id, owner_id);
  EXPECT_EQ(again->clock(), clock);
  EXPECT_EQ(*field(notes(*again), 0, "content"), text("kept"));
}

TEST(StoreStart, AnExternalOwnerIsUsedForANewDatabaseOnly) {
  TestTime time;
  StoreOptions options = memory_options(time);
  // A 32-byte secret gives the owner that a new database stores instead of making its own.
  options.external_app_owner = account::app_owner_from_secret(Bytes(32, 7)).value();
  const std::string expected = options.external_app_owner->id;
  auto store = start(std::move(options));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->app_owner().id, expected);
  EXPECT_EQ(*field(read(*store, "SELECT appOwnerId FROM store_config"), 0, "appOwnerId"), text(expected));
}

TEST(StoreStart, KeyFailuresLeaveTheFileAlone) {
  test::TempDir dir;
  FakeKeyStore keys;
  StoreOptions first;
  first.data_dir = dir.path();
  first.keys = keys.source();
  ASSERT_TRUE(start(std::move(first)));
  const auto path = dir.path() / "store1.db";
  // Kept to show below that failed starts neither rewrite nor truncate the file.
  const auto size = std::filesystem::file_size(path);

  const auto try_start = [&] {
    StoreOptions made;
    made.data_dir = dir.path();
    made.keys = keys.source();
    return Store::start(std::move(made), note_schema());
  };
  // The failure text becomes the DatabaseKeyError's message, as the JSON below shows.
  keys.failure = "The keychain is locked";
  auto failed = try_start();
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_to_json(failed.error()).dump(),
            R"({"error":{"message":"The keychain is locked"},"type":"DatabaseKeyError"})");

  keys.failure.reset();
  // The wrong key fails with SQLITE_NOTADB; the open without a key fails as well because the file
  // is encrypted, so the first SqliteError is returned.
  keys.key = Bytes(32, 0x99);  // not the file's key
  failed = try_start();
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_type(failed.error()), "SqliteError");
  EXPECT_EQ(std::filesystem::file_size(path), size);
  // Only load runs for a file that exists, so the key store never made a second key.
  EXPECT_EQ(keys.created, 1);
}

TEST(StoreStart, APlainFileWithoutKeyIsStillRead) {
  test::TempDir dir;
  {
    // Written without a key, so the file is a plain SQLite database.
    auto plain = Database::open(dir.path() / "store1.db", std::nullopt).value();
    ASSERT_TRUE(plain.execute("create table legacy (x)"));
  }
  FakeKeyStore keys;
  StoreOptions options;
  options.data_dir = dir.path();
  options.keys = keys.source();
  // load returns no key, so the file is opened without one, and get_or_create is never called
  // because the file is not empty.
  auto store = start(std::move(options));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->key_location(), std::nullopt);
  EXPECT_EQ(keys.created, 0);
  EXPECT_EQ(read(*store, "SELECT name FROM sqlite_master WHERE name = 'legacy'").size(), 1u);
}

TEST(StoreStart, AFailedStartLeavesNoStoreBehind) {
  test::TempDir dir;
  FakeKeyStore keys;
  const auto options = [&] {
    StoreOptions made;
    made.data_dir = dir.path();
    made.keys = keys.source();
    return made;
  };
  DbSchema broken = note_schema();
  // An index on a table that does not exist makes start fail with a SqliteError.
  broken.indexes.push_back({"noteByNothing", "create index \"noteByNothing\" on \"nowhere\" (\"x\")"});
  auto failed = Store::start(options(), broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_type(failed.error()), "SqliteError");

  StoreOptions bad_name = options();
  // A name with a space is refused by start.
  bad_name.name = "no spaces";
  EXPECT_FALSE(Store::start(std::move(bad_name), note_schema()));

  // The first start's owner was rolled back with everything else.
  auto store = start(options());
  ASSERT_TRUE(store);
  // After two failed starts, exactly one config row: the rolled-back owner left none of its own.
  EXPECT_EQ(read(*store, "SELECT * FROM store_config").size(), 1u);
}

TEST(StoreSchema, ReconciliationAddsTablesColumnsAndIndexesAndDropsOnlyApplicationIndexes) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->database().execute("CREATE INDEX \"noteOld\" on \"note\" (\"pinned\")"));
  ASSERT_TRUE(store->database().execute("CREATE INDEX \"noteKept\" on \"note\" (\"content\")"));
  // An index whose name begins with store_ is kept although the schema does not list it.
  ASSERT_TRUE(store->database().execute("create index \"store_private\" on \"note\" (\"content\")"));

  const DbSchema wider = {{{"note", {"content", "pinned", "stackId"}}, {"notebook", {"name"}}},
                          {{"noteKept", "create index \"noteKept\" on \"note\" (\"content\")"},
                           {"noteStack", "create index \"noteStack\" on \"note\" (\"stackId\")"}}};
  // noteOld is dropped, noteKept stays, noteStack is added, stackId is added to note and notebook
  // is created.
  ASSERT_TRUE(store->ensure_schema(wider));
  std::vector<std::string> indexes;
  for (const Row& row : read(*store, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'note' "
                                     "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    indexes.push_back(std::get<std::string>(*row.find("name")));
  }
  EXPECT_EQ(indexes, (std::vector<std::string>{"noteKept", "noteStack", "store_private"}));
  EXPECT_EQ(read(*store, "SELECT name FROM pragma_table_info('note') WHERE name = 'stackId'").size(), 1u);
  // notebook's one declared column plus id, createdAt, updatedAt, isDeleted and ownerId, as note
  // has, makes six.
  EXPECT_EQ(read(*store, "SELECT name, type FROM pragma_table_info('notebook')").size(), 6u);

  // A failing statement undoes the whole reconciliation.
  const DbSchema failing = {{{"note", {"content", "extra"}}, {"other", {}}},
                            {{"bad", "create index \"bad\" on \"nowhere\" (\"x\")"}}};
  // extra, the table other and the bad index come in one call; the index fails on its missing
  // table.
  const auto refused = store->ensure_schema(failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_type(refused.error()), "SqliteError");
  EXPECT_TRUE(read(*store, "SELECT name FROM pragma_table_info('note') WHERE name = 'extra'").empty());
  EXPECT_TRUE(read(*store, "SELECT name FROM sqlite_master WHERE name = 'other'").empty());
  // noteStack, missing from the failing schema, is still there: the drop was undone with the rest.
  EXPECT_EQ(read(*store, "SELECT name FROM sqlite_master WHERE name = 'noteStack'").size(), 1u);
}

TEST(StoreLocalChanges, ChangesInOneMillisecondCountUpPerOwnerInOrderOfFirstAppearance) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  const OwnerId app_owner = *Id::parse(store->app_owner().id);
  std::vector<std::pair<OwnerId, std::vector<StampedChange>>> sent;
  // The sink is called once per owner, in the order each owner first appears in the request.
  store->set_local_changes_sink([&](const OwnerId& owner, std::span<const StampedChange> changes) {
    sent.emplace_back(owner, std::vector<StampedChange>(changes.begin(), changes.end()));
  });

  const Id a = Id::random(), b = Id::random(), c = Id::random();
  // Counters follow request order, a = 0, b = 1, c = 2; grouped by owner, kOwner gets a and c with
  // counters 0 and 2, and the app owner gets b with 1.
  const LocalChange request[] = {{set_content(a, "a", true), kOwner},
                                 {set_content(b, "b", true), std::nullopt},
                                 {set_content(c, "c", true), kOwner}};
  ASSERT_TRUE(store->apply_local_changes(request));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, kOwner);
  EXPECT_EQ(sent[1].first, app_owner);
  ASSERT_EQ(sent[0].second.size(), 2u);
  EXPECT_EQ(sent[0].second[0].timestamp.millis, kNow);
  EXPECT_EQ(sent[0].second[0].timestamp.counter, 0);
  EXPECT_EQ(sent[1].second[0].timestamp.counter, 1);
  EXPECT_EQ(sent[0].second[1].timestamp.counter, 2);
  EXPECT_EQ(sent[0].second[1].change, request[2].change);
  // The clock ends at the last stamp given out, and the same bytes are saved in store_config.
  EXPECT_EQ(store->clock(), sent[0].second[1].timestamp);
  const auto clock_row = read(*store, "SELECT clock FROM store_config");
  const TimestampBytes saved = timestamp_to_bytes(store->clock());
  EXPECT_EQ(*field(clock_row, 0, "clock"), Value(Bytes(saved.begin(), saved.end())));

  // A later millisecond starts the counter at 0 again.
  time.now += 1;
  const LocalChange later{set_content(a, "a2"), kOwner};
  ASSERT_TRUE(store->apply_local_changes({&later, 1}));
  EXPECT_EQ(sent.back().second[0].timestamp.millis, kNow + 1);
  EXPECT_EQ(sent.back().second[0].timestamp.counter, 0);

  // createdAt comes from the insert at kNow and updatedAt from the update at kNow + 1; isDeleted
  // stays NULL because neither change set it.
  const auto rows = read(*store, "SELECT content, createdAt, updatedAt, isDeleted, ownerId FROM note WHERE id = '" +
                                     a.text() + "'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0].find("content"), text("a2"));
  EXPECT_EQ(*rows[0].find("createdAt"), text("2023-11-14T22:13:20.000Z"));
  EXPECT_EQ(*rows[0].find("updatedAt"), text("2023-11-14T22:13:20.001Z"));
  EXPECT_EQ(*rows[0].find("isDeleted"), Value(nullptr));
  EXPECT_EQ(*rows[0].find("ownerId"), text(kOwner.text()));
}

TEST(StoreLocalChanges, AFailingRequestStoresNothing) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  const LocalChange first{set_content(kRow, "first", true), kOwner};
  ASSERT_TRUE(store->apply_local_changes({&first, 1}));
  const auto rows = notes(*store), log = history(*store), index = index_rows(*store);
  const Timestamp clock = store->clock();

  DbChange invalid = set_content(Id::random(), "x");
  // updatedAt may not be set by a change; the error lists the refused columns, and the valid
  // insert before it in the same request is not stored either.
  invalid.values.emplace_back("updatedAt", text("2020-01-01T00:00:00.000Z"));
  const LocalChange with_invalid[] = {{set_content(Id::random(), "ok", true), kOwner}, {invalid, kOwner}};
  const auto refused = store->apply_local_changes(with_invalid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_to_json(refused.error()).dump(), R"({"columns":["updatedAt"],"type":"ValidDbChangeValues"})");

  // A wall clock before the epoch has no timestamp.
  time.now = -1;
  const LocalChange out_of_range{set_content(kRow, "y"), kOwner};
  const auto range = store->apply_local_changes({&out_of_range, 1});
  ASSERT_FALSE(range);
  EXPECT_EQ(error_type(range.error()), "TimestampTimeOutOfRangeError");
  // Restored so the failures below are not the clock's.
  time.now = kNow;

  // A sink that throws aborts the request like an error does.
  store->set_local_changes_sink([](const OwnerId&, std::span<const StampedChange>) {
    throw std::runtime_error("connection gone");
  });
  const LocalChange thrown{set_content(kRow, "z"), kOwner};
  // The sink runs inside the transaction, so its exception leaves apply_local_changes and nothing
  // of the change is kept.
  EXPECT_THROW((void)store->apply_local_changes({&thrown, 1}), std::runtime_error);

  // Rows, log, index and clock are as they were after the first request, after all three failures.
  EXPECT_EQ(notes(*store), rows);
  EXPECT_EQ(history(*store), log);
  EXPECT_EQ(index_rows(*store), index);
  EXPECT_EQ(store->clock(), clock);
}

// When the rollback after a failure fails too, both failures are reported.
TEST(StoreLocalChanges, AFailedRollbackIsReportedWithTheFailure) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  // Ending the transaction behind the store's back makes its commit fail,
  // and then its rollback.
  store->set_local_changes_sink([&](const OwnerId&, std::span<const StampedChange>) {
    // Rolling back from inside the sink ends the store's transaction, so the store's commit fails
    // and then its own rollback.
    ASSERT_TRUE(store->database().execute("rollback;"));
  });
  const LocalChange change{set_content(kRow, "x", true), kOwner};
  const auto refused = store->apply_local_changes({&change, 1});
  ASSERT_FALSE(refused);
  // The original failure is nested under "error" and the rollback's failure under "rollbackError".
  const nlohmann::json record = error_to_json(refused.error());
  EXPECT_EQ(record["type"], "SqliteError");
  EXPECT_EQ(record["error"]["type"], "SqliteError");
  EXPECT_EQ(record["rollbackError"]["type"], "SqliteError");
}

// Two devices write the same column of the same row in the same millisecond
// and then receive each other's change: both end with the same row (the
// greater timestamp's value) and the same change log, which keeps the loser.
TEST(StoreMerge, ConcurrentWritesConvergeWhateverTheArrivalOrder) {
  TestTime time;
  auto first = start(memory_options(time));
  auto second = start(memory_options(time));
  ASSERT_TRUE(first && second);
  const LocalChange insert{set_content(kRow, "from first", true), kOwner};
  const LocalChange update{set_content(kRow, "from second"), kOwner};
  ASSERT_TRUE(first->apply_local_changes({&insert, 1}));
  ASSERT_TRUE(second->apply_local_changes({&update, 1}));
  // Both stores share one TestTime, so their stamps have the same millis; which one is greater is
  // computed below instead of assumed.
  const Timestamp first_stamp = first->clock(), second_stamp = second->clock();
  ASSERT_EQ(first_stamp.millis, second_stamp.millis);

  const auto read_back = [](Store& store, const Timestamp& t) {
    // read_change rebuilds a change from the owner and the timestamp bytes.
    auto change = store.read_change(kOwner.bytes(), timestamp_to_bytes(t));
    EXPECT_TRUE(change && *change);
    return StampedChange{t, change && *change ? **change : DbChange{}};
  };
  const StampedChange from_first = read_back(*first, first_stamp);
  const StampedChange from_second = read_back(*second, second_stamp);
  EXPECT_EQ(from_first.change, insert.change);
  EXPECT_EQ(from_second.change, update.change);
  ASSERT_TRUE(first->apply_received(kOwner, {&from_second, 1}));
  ASSERT_TRUE(second->apply_received(kOwner, {&from_first, 1}));

  const bool second_wins = first_stamp < second_stamp;
  const auto rows = notes(*first);
  ASSERT_EQ(rows, notes(*second));
  EXPECT_EQ(*field(rows, 0, "content"), text(second_wins ? "from second" : "from first"));
  // createdAt comes from the first store's insert, whichever value wins content.
  EXPECT_EQ(*field(rows, 0, "createdAt"), text("2023-11-14T22:13:20.000Z"));
  const auto log = history(*first);
  EXPECT_EQ(log, history(*second));
  std::vector<Value> contents;
  for (const Row& row : log) {
    if (*row.find("column") == text("content")) contents.push_back(*row.find("value"));
  }
  EXPECT_EQ(contents.size(), 2u);  // the losing value stays in the log
  // Both indexes hold the same two timestamps, so the fingerprint over the same arguments is
  // equal.
  EXPECT_EQ(first->timestamp_index().fingerprint(kOwner.bytes(), 0, 2).value(),
            second->timestamp_index().fingerprint(kOwner.bytes(), 0, 2).value());
}

TEST(StoreMerge, ArrivalOrderOfReceivedChangesDoesNotMatter) {
  TestTime time;
  // Changes 1 and 2 share millis and counter and differ by node; change 1 sets pinned and
  // isDeleted true, and change 3, the latest, sets isDeleted false with no values. createdAt is
  // change 0's time, kNow - 3000, and updatedAt change 3's, kNow - 1000.
  const StampedChange changes[] = {
      {stamp(kNow - 3000, 0, 1), set_content(kRow, "oldest", true)},
      {stamp(kNow - 2000, 4, 2), {"note", kRow, {{"pinned", Value(std::int64_t{1})}}, false, true}},
      {stamp(kNow - 2000, 4, 3), set_content(kRow, "newest")},
      {stamp(kNow - 1000, 0, 1), {"note", kRow, {}, false, false}},
  };
  std::vector<Row> expected_rows, expected_log;
  // Three arrival orders, each into a new store; the first order's results become the expected
  // rows and log for the others.
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}}) {
    auto store = start(memory_options(time));
    ASSERT_TRUE(store);
    for (const int i : order) ASSERT_TRUE(store->apply_received(kOwner, {&changes[i], 1}));
    const auto rows = notes(*store);
    if (expected_rows.empty()) {
      expected_rows = rows;
      expected_log = history(*store);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(*rows[0].find("content"), text("newest"));
      EXPECT_EQ(*rows[0].find("pinned"), Value(std::int64_t{1}));
      EXPECT_EQ(*rows[0].find("isDeleted"), Value(std::int64_t{0}));
      EXPECT_EQ(*rows[0].find("createdAt"), text("2023-11-14T22:13:17.000Z"));
      EXPECT_EQ(*rows[0].find("updatedAt"), text("2023-11-14T22:13:19.000Z"));
    }
    EXPECT_EQ(rows, expected_rows);
    EXPECT_EQ(history(*store), expected_log);
    const auto usage = read(*store, "SELECT storedBytes, firstTimestamp, lastTimestamp FROM store_usage");
    // firstTimestamp is the lowest received stamp and lastTimestamp the highest, whichever arrived
    // first or last.
    const TimestampBytes low = timestamp_to_bytes(changes[0].timestamp), high = timestamp_to_bytes(changes[3].timestamp);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(*usage[0].find("storedBytes"), Value(std::int64_t{1}));
    EXPECT_EQ(*usage[0].find("firstTimestamp"), Value(Bytes(low.begin(), low.end())));
    EXPECT_EQ(*usage[0].find("lastTimestamp"), Value(Bytes(high.begin(), high.end())));
    // Four distinct timestamps are indexed, including the ones whose values lost.
    EXPECT_EQ(store->timestamp_index().size(kOwner.bytes()).value(), 4u);
  }
}

TEST(StoreMerge, TheSameBatchTwiceChangesNothing) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  const StampedChange batch[] = {
      {stamp(kNow - 10, 0, 5), set_content(kRow, "one", true)},
      {stamp(kNow - 5, 1, 5), {"note", kRow, {{"pinned", Value(std::int64_t{1})}}, false, std::nullopt}},
      {stamp(kNow - 5, 2, 5), {"note", kRow, {{"undeclared", text("kept aside")}}, false, std::nullopt}},
  };
  ASSERT_TRUE(store->apply_received(kOwner, batch));
  const auto rows = notes(*store), log = history(*store), index = index_rows(*store);
  const auto quarantine = read(*store, "SELECT * FROM store_message_quarantine");
  ASSERT_TRUE(store->apply_received(kOwner, batch));
  EXPECT_EQ(notes(*store), rows);
  EXPECT_EQ(history(*store), log);
  EXPECT_EQ(index_rows(*store), index);
  EXPECT_EQ(read(*store, "SELECT * FROM store_message_quarantine"), quarantine);
}

// An insert's createdAt is its own timestamp's time, however late it arrives.
TEST(StoreMerge, CreatedAtComesFromTheChange) {
  TestTime time;
  // The wall clock is one day (86,400,000 ms) past kNow, so a createdAt from the wall clock would
  // differ.
  time.now = kNow + 24 * 60 * kMinute;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  // The stamp kNow + 123 gives milliseconds .123 in createdAt; updatedAt stays NULL because the
  // row was only inserted.
  const StampedChange insert{stamp(kNow + 123, 0, 7), set_content(kRow, "yesterday", true)};
  ASSERT_TRUE(store->apply_received(kOwner, {&insert, 1}));
  EXPECT_EQ(*field(notes(*store), 0, "createdAt"), text("2023-11-14T22:13:20.123Z"));
  EXPECT_EQ(*field(notes(*store), 0, "updatedAt"), Value(nullptr));
}

TEST(StoreMerge, ReceivedTimestampsAheadOfTheWallClock) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  // Four minutes ahead is accepted, and the clock takes the received millis with the counter one
  // past it, 3 to 4.
  const StampedChange four_ahead{stamp(kNow + 4 * kMinute, 3, 1), set_content(kRow, "four", true)};
  ASSERT_TRUE(store->apply_received(kOwner, {&four_ahead, 1}));
  EXPECT_EQ(store->clock().millis, kNow + 4 * kMinute);
  EXPECT_EQ(store->clock().counter, 4);

  const auto rows = notes(*store), log = history(*store), index = index_rows(*store);
  const auto usage = read(*store, "SELECT * FROM store_usage");
  // The first change is one minute ahead and allowed; the second is six minutes ahead, and the
  // whole batch is refused with it.
  const StampedChange batch[] = {
      {stamp(kNow + kMinute, 0, 1), set_content(Id::random(), "fine", true)},
      {stamp(kNow + 6 * kMinute, 0, 1), set_content(Id::random(), "six", true)},
  };
  const auto refused = store->apply_received(kOwner, batch);
  ASSERT_FALSE(refused);
  // The error gives the wall clock time and the refused stamp's millis.
  EXPECT_EQ(error_to_json(refused.error()),
            (nlohmann::json{{"type", "TimestampDriftError"}, {"now", kNow}, {"next", kNow + 6 * kMinute}}));
  EXPECT_EQ(notes(*store), rows);
  EXPECT_EQ(history(*store), log);
  EXPECT_EQ(index_rows(*store), index);
  EXPECT_EQ(read(*store, "SELECT * FROM store_usage"), usage);
  EXPECT_EQ(store->clock().millis, kNow + 4 * kMinute);

  // A local change follows the pulled clock.
  const LocalChange local{set_content(kRow, "local"), kOwner};
  // The wall clock, kNow, is behind the clock's millis, so the millis stay and the counter goes
  // from 4 to 5.
  ASSERT_TRUE(store->apply_local_changes({&local, 1}));
  EXPECT_EQ(store->clock().millis, kNow + 4 * kMinute);
  EXPECT_EQ(store->clock().counter, 5);
}

TEST(StoreMerge, ARowFirstReachedByAnUpdateHoldsOnlyThatColumn) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  // An update to a row not yet stored creates it with that column only.
  const StampedChange update{stamp(kNow, 0, 1), {"note", kRow, {{"pinned", Value(std::int64_t{0})}}, false, std::nullopt}};
  ASSERT_TRUE(store->apply_received(kOwner, {&update, 1}));
  const auto rows = notes(*store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0].find("pinned"), Value(std::int64_t{0}));
  EXPECT_EQ(*rows[0].find("content"), Value(nullptr));
  EXPECT_EQ(*rows[0].find("createdAt"), Value(nullptr));
}

TEST(StoreReadBack, RebuildsTheChangeFromTheLogAndTheQuarantine) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  // future and ratio are not declared in note, so they go to the quarantine while content and
  // pinned go to the log.
  const DbChange change{"note",
                        kRow,
                        {{"content", text("hello")},
                         {"future", Value(Bytes{1, 2, 3})},
                         {"pinned", Value(std::int64_t{1})},
                         {"ratio", Value(0.5)}},
                        true,
                        false};
  const StampedChange message{stamp(kNow, 0, 1), change};
  ASSERT_TRUE(store->apply_received(kOwner, {&message, 1}));
  auto read_back = store->read_change(kOwner.bytes(), timestamp_to_bytes(message.timestamp));
  ASSERT_TRUE(read_back && *read_back);
  // Log entries come first, then the quarantined ones.
  const DbChange expected{"note",
                          kRow,
                          {{"content", text("hello")}, {"pinned", Value(std::int64_t{1})}, {"future", Value(Bytes{1, 2, 3})},
                           {"ratio", Value(0.5)}},
                          true,
                          false};
  EXPECT_EQ(**read_back, expected);

  // Every column of a table the schema lacks is quarantined, and read-back gives the change with
  // its flags unchanged.
  const StampedChange undeclared_table{stamp(kNow, 1, 1), {"elsewhere", kRow, {{"a", text("b")}}, false, true}};
  ASSERT_TRUE(store->apply_received(kOwner, {&undeclared_table, 1}));
  read_back = store->read_change(kOwner.bytes(), timestamp_to_bytes(undeclared_table.timestamp));
  ASSERT_TRUE(read_back && *read_back);
  EXPECT_EQ(**read_back, undeclared_table.change);

  // A stamp with no entries is a success holding an empty optional, not an error.
  const auto nothing = store->read_change(kOwner.bytes(), timestamp_to_bytes(stamp(kNow, 9, 9)));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

// A column the schema does not declare waits in the quarantine (its
// timestamp already counts in the index) until a start whose schema declares
// it, which writes it by last-writer-wins.
TEST(StoreQuarantine, IsAppliedAtTheFirstStartThatDeclaresTheColumn) {
  test::TempDir dir;
  FakeKeyStore keys;
  TestTime time;
  const auto options = [&] {
    StoreOptions made;
    made.data_dir = dir.path();
    made.keys = keys.source();
    made.wall_clock = time.clock();
    return made;
  };
  // colour is undeclared in note, and label is a table the schema lacks, so both wait in the
  // quarantine.
  const StampedChange messages[] = {
      {stamp(kNow, 0, 1), {"note", kRow, {{"content", text("hi")}, {"colour", text("red")}}, true, std::nullopt}},
      {stamp(kNow + 5, 0, 1), {"note", kRow, {{"colour", text("blue")}}, false, std::nullopt}},
      {stamp(kNow + 9, 0, 1), {"label", kRow, {{"name", text("later table")}}, true, std::nullopt}},
  };
  {
    auto store = start(options());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->apply_received(kOwner, messages));
    EXPECT_EQ(read(*store, "SELECT * FROM store_message_quarantine").size(), 4u);
    // Each of the three messages is indexed once, although no colour value reached the log.
    EXPECT_EQ(store->timestamp_index().size(kOwner.bytes()).value(), 3u);
    EXPECT_TRUE(read(*store, "SELECT * FROM store_history WHERE \"column\" = 'colour'").empty());
  }
  {
    auto store = start(options());  // the same schema: nothing moves
    ASSERT_TRUE(store);
    EXPECT_EQ(read(*store, "SELECT * FROM store_message_quarantine").size(), 4u);
  }
  const DbSchema wider = {{{"note", {"content", "pinned", "colour"}}}, {}};
  // The wider schema declares colour: both quarantined values go to the log, and blue, the later
  // stamp, is written to the row.
  auto store = start(options(), wider);
  ASSERT_TRUE(store);
  EXPECT_EQ(*field(notes(*store), 0, "colour"), text("blue"));
  EXPECT_EQ(read(*store, "SELECT * FROM store_history WHERE \"column\" = 'colour'").size(), 2u);
  const auto left = read(*store, "SELECT \"table\", \"column\" FROM store_message_quarantine ORDER BY \"column\"");
  ASSERT_EQ(left.size(), 2u);  // the undeclared table waits on
  EXPECT_EQ(*left[0].find("table"), text("label"));
  // Applying the quarantine adds no timestamps, because its messages were indexed when they
  // arrived.
  EXPECT_EQ(store->timestamp_index().size(kOwner.bytes()).value(), 3u);
}

TEST(StoreReset, WithoutRestoreTheNextStartMakesANewOwnerAndNode) {
  test::TempDir dir;
  FakeKeyStore keys;
  TestTime time;
  const auto options = [&] {
    StoreOptions made;
    made.data_dir = dir.path();
    made.keys = keys.source();
    made.wall_clock = time.clock();
    return made;
  };
  auto store = start(options());
  ASSERT_TRUE(store);
  const std::string owner = store->app_owner().id;
  const NodeId node = store->clock().node_id;
  const LocalChange change{set_content(kRow, "gone", true), std::nullopt};
  ASSERT_TRUE(store->apply_local_changes({&change, 1}));

  // reset without a restore drops every table, and the store then refuses changes with a
  // TransferableError.
  ASSERT_TRUE(store->reset(std::nullopt));
  EXPECT_TRUE(read(*store, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'").empty());
  const auto refused = store->apply_local_changes({&change, 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_type(refused.error()), "TransferableError");
  // unique_ptr::reset destroys the Store; it is not Store::reset.
  store.reset();

  auto fresh = start(options());
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->app_owner().id, owner);
  EXPECT_NE(fresh->clock().node_id, node);
  EXPECT_TRUE(notes(*fresh).empty());
}

TEST(StoreReset, RestoreGivesThePhrasesOwnerAFreshClockAndAnEmptyDatabase) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  const LocalChange change{set_content(kRow, "before", true), std::nullopt};
  ASSERT_TRUE(store->apply_local_changes({&change, 1}));
  const NodeId node = store->clock().node_id;

  // 16 bytes of entropy give the phrase, and the owner expected from it is computed the same way
  // as the restore.
  const std::string phrase(account::entropy_to_mnemonic(Bytes(16, 3)).value().view());
  const auto expected = account::app_owner_from_mnemonic(phrase).value();
  const DbSchema schema = {{{"note", {"content", "pinned"}}, {"notebook", {"name"}}}, {}};

  // An invalid phrase is refused before anything is dropped.
  auto invalid = store->reset(RestoreRequest{crypto::SecretString("abandon abandon zoo"), schema});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(error_to_json(invalid.error())["error"]["message"], "Invalid BIP39 mnemonic");
  EXPECT_EQ(notes(*store).size(), 1u);  // nothing was dropped

  // The restore recreates the tables of the given schema, notebook included, with the phrase's
  // owner, clock millis at 0 and a new node.
  ASSERT_TRUE(store->reset(RestoreRequest{crypto::SecretString(phrase), schema}));
  EXPECT_EQ(store->app_owner().id, expected.id);
  EXPECT_EQ(store->app_owner().mnemonic->view(), phrase);
  EXPECT_NE(store->clock().node_id, node);
  EXPECT_EQ(store->clock().millis, 0);
  EXPECT_TRUE(notes(*store).empty());
  EXPECT_TRUE(history(*store).empty());
  EXPECT_EQ(read(*store, "SELECT * FROM notebook").size(), 0u);
  const auto config = read(*store, "SELECT appOwnerId FROM store_config");
  EXPECT_EQ(*field(config, 0, "appOwnerId"), text(expected.id));

  // The store goes on with the restored owner, quarantine included.
  const StampedChange received{stamp(kNow, 0, 1), {"note", kRow, {{"undeclared", text("x")}}, true, std::nullopt}};
  ASSERT_TRUE(store->apply_received(kOwner, {&received, 1}));
  const LocalChange after{set_content(kRow, "after", true), std::nullopt};
  ASSERT_TRUE(store->apply_local_changes({&after, 1}));
  // Two rows share kRow under different owners; ordered by ownerId, the test expects the restored
  // owner's row second.
  EXPECT_EQ(*field(notes(*store), 1, "ownerId"), text(expected.id));
}

TEST(StoreExport, GivesADatabaseImageWithTheRows) {
  TestTime time;
  auto store = start(memory_options(time));
  ASSERT_TRUE(store);
  const LocalChange change{set_content(kRow, "exported", true), kOwner};
  ASSERT_TRUE(store->apply_local_changes({&change, 1}));
  // export_database returns the database image as bytes; written to a file, it opens without a key
  // with its rows in place.
  const auto bytes = store->export_database();
  ASSERT_TRUE(bytes);
  test::TempDir dir;
  const auto path = dir.path() / "copy.sqlite3";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
  }
  auto copy = Database::open(path, std::nullopt).value();
  const auto rows = copy.read("SELECT content FROM note").value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0].find("content"), text("exported"));
}

}  // namespace
}  // namespace jb::store
