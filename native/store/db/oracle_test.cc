// Files in the SQLCipher 4 format exchanged with the reference
// implementation (SQLite3 Multiple Ciphers through npm
// better-sqlite3-multiple-ciphers), in both directions.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "native/store/db/database.h"
#include "native/store/db/test_rows.h"
#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

namespace fs = std::filesystem;
using namespace fixture;  // NOLINT: test helpers

struct OracleRun {
  int status;
  std::string output;
};

// Runs sqlcipher_oracle.cjs with the test key in its environment.
OracleRun run_oracle(std::initializer_list<std::string> args) {
  ::setenv("JB_TEST_DB_KEY", hex(test_key()).c_str(), 1);
  std::string command = "node '" JB_STORE_DB_DIR "/sqlcipher_oracle.cjs' '" JB_ORACLES_DIR "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>&1";
  OracleRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  run.status = ::pclose(pipe);
  return run;
}

std::int64_t page_count(Database& db) {
  const auto rows = db.read("PRAGMA page_count");
  return rows ? std::get<std::int64_t>(rows->at(0).columns().at(0).second) : -1;
}

TEST(SqlcipherOracleTest, OracleReadsEveryRowWeWrote) {
  jb::test::TempDir dir;
  const fs::path path = dir.path() / "store1.db";
  {
    Database db = open_or_die(path, ByteView(test_key()));
    ASSERT_TRUE(db.execute(kCreateTable).has_value());
    ASSERT_TRUE(insert_rows(db, 1, 5000).has_value());
    ASSERT_TRUE(insert_rows(db, 5001, 9000).has_value());
    EXPECT_GT(page_count(db), 3000);
  }
  const OracleRun run = run_oracle({"verify", path.string(), "9000"});
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ("ok 9000\n", run.output);
}

TEST(SqlcipherOracleTest, WeReadAndExtendWhatTheOracleWrote) {
  jb::test::TempDir dir;
  const fs::path path = dir.path() / "store1.db";
  const OracleRun written = run_oracle({"write", path.string(), "3000"});
  ASSERT_EQ(0, written.status) << written.output;
  {
    Database db = open_or_die(path, ByteView(test_key()));
    EXPECT_EQ("ok", integrity(db));
    expect_rows(db, 3000);
    ASSERT_TRUE(insert_rows(db, 3001, 3500).has_value());
  }
  const OracleRun verified = run_oracle({"verify", path.string(), "3500"});
  EXPECT_EQ(0, verified.status) << verified.output;
  EXPECT_EQ("ok 3500\n", verified.output);
}

TEST(SqlcipherOracleTest, OracleRollsBackOurHotJournal) {
  // Our journal stores saved pages the way SQLCipher does, so the reference
  // implementation can finish the recovery of a file that crashed with us.
  jb::test::TempDir dir;
  jb::test::TempDir image;
  make_crash_image(dir.path() / "store1.db", image.path(), 500);
  ASSERT_TRUE(fs::exists(image.path() / "store1.db-journal"));
  const OracleRun verified = run_oracle({"verify", (image.path() / "store1.db").string(), "500"});
  EXPECT_EQ(0, verified.status) << verified.output;
  EXPECT_EQ("ok 500\n", verified.output);
  EXPECT_FALSE(fs::exists(image.path() / "store1.db-journal"));
}

TEST(SqlcipherOracleTest, OracleRefusesAnotherKey) {
  // The check above cannot pass by accident: a file under another key fails.
  jb::test::TempDir dir;
  const fs::path path = dir.path() / "store1.db";
  create_rows(path, ByteView(test_key(5)), 10);
  const OracleRun run = run_oracle({"verify", path.string(), "10"});
  EXPECT_NE(0, run.status);
  EXPECT_NE(std::string::npos, run.output.find("file is not a database")) << run.output;
}

}  // namespace
}  // namespace jb::store
