// A writer killed with SIGKILL in the middle of its write loop leaves a
// database that opens with the same key, passes integrity_check and holds
// every committed row, with our recovery and with the reference's.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "native/store/db/database.h"
#include "native/store/db/test_rows.h"
#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

namespace fs = std::filesystem;
using namespace fixture;  // NOLINT: test helpers

constexpr std::int64_t kBatch = 20;

// The child: commits batches of rows forever, each batch also rewriting the
// one row of "progress" (an existing page, so the journal has work to do),
// and reports the last committed id on `report` after each commit.
[[noreturn]] void write_until_killed(const fs::path& path, int report) {
  auto db = Database::open(path, ByteView(test_key()));
  if (!db) ::_exit(2);
  for (std::int64_t next = 1;; next += kBatch) {
    const std::int64_t last = next + kBatch - 1;
    auto committed = db->transaction([&]() -> tl::expected<void, SqliteError> {
      for (std::int64_t i = next; i <= last; ++i) {
        const std::vector<Value> row = expected_row(i);
        if (auto inserted = db->execute(kInsertRow, row); !inserted) return tl::unexpected(inserted.error());
      }
      const std::vector<Value> progress = {Value(last)};
      return db->execute("UPDATE progress SET last = ?", progress).map([](const ExecuteResult&) {});
    });
    if (!committed) ::_exit(3);
    if (::write(report, &last, sizeof last) != static_cast<ssize_t>(sizeof last)) ::_exit(4);
  }
}

struct Crash {
  std::int64_t reported = -1;  // the last id the writer reported as committed
  bool journal_left = false;   // a journal was left behind for recovery
};

// Starts the writer, lets it commit at least `commits` batches, then kills it
// as soon as its journal exists, that is in the middle of a transaction.
Crash crash_writer(const fs::path& path, int commits) {
  Crash crash;
  int fds[2];
  if (::pipe(fds) != 0) return crash;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    write_until_killed(path, fds[1]);
  }
  ::close(fds[1]);
  std::int64_t reported = 0;
  std::int64_t value = 0;
  for (int seen = 0; seen < commits && ::read(fds[0], &value, sizeof value) == sizeof value; ++seen) reported = value;
  const fs::path journal = path.string() + "-journal";
  for (int tries = 0; tries < 100000 && !fs::exists(journal); ++tries) std::this_thread::yield();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A commit may have been reported between the last read and the kill.
  while (::read(fds[0], &value, sizeof value) == sizeof value) reported = value;
  ::close(fds[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended on its own: " << status;
  crash.reported = reported;
  crash.journal_left = fs::exists(journal);
  return crash;
}

TEST(CrashTest, KilledWriterLeavesEveryCommittedRow) {
  int journals_left = 0;
  for (const int commits : {1, 7, 23}) {
    SCOPED_TRACE(commits);
    jb::test::TempDir dir;
    jb::test::TempDir copy;
    const fs::path path = dir.path() / "store1.db";
    {
      Database db = open_or_die(path, ByteView(test_key()));
      ASSERT_TRUE(db.execute(kCreateTable).has_value());
      ASSERT_TRUE(db.execute("CREATE TABLE progress (last INTEGER)").has_value());
      ASSERT_TRUE(db.execute("INSERT INTO progress VALUES (0)").has_value());
    }
    const Crash crash = crash_writer(path, commits);
    const std::int64_t reported = crash.reported;
    ASSERT_GE(reported, commits * kBatch);
    journals_left += crash.journal_left ? 1 : 0;
    // The reference recovers its own copy of the crashed files.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      fs::copy_file(entry.path(), copy.path() / entry.path().filename());
    }

    Database db = open_or_die(path, ByteView(test_key()));
    EXPECT_EQ("ok", integrity(db));
    const auto last = db.read("SELECT last FROM progress");
    ASSERT_TRUE(last.has_value()) << last.error().message;
    const std::int64_t stored = std::get<std::int64_t>(last->at(0).columns().at(0).second);
    // Exactly the committed batches: the reported ones, perhaps one more that
    // committed just before the kill, and nothing of a half-written one.
    EXPECT_TRUE(stored == reported || stored == reported + kBatch) << stored << " vs " << reported;
    expect_rows(db, stored);

    ::setenv("JB_TEST_DB_KEY", hex(test_key()).c_str(), 1);
    const std::string command = "node '" JB_STORE_DB_DIR "/sqlcipher_oracle.cjs' '" JB_ORACLES_DIR "' count '" +
                                (copy.path() / "store1.db").string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char buffer[256] = {};
    const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    EXPECT_EQ(0, ::pclose(pipe)) << buffer;
    EXPECT_TRUE(got);
    EXPECT_EQ(std::to_string(stored) + "\n", buffer);
  }
  // The kill is aimed at open transactions; at least one must have hit one,
  // or the recovery above was never put to work.
  EXPECT_GE(journals_left, 1);
}

}  // namespace
}  // namespace jb::store
