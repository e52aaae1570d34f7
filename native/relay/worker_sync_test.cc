// Two store workers, as two hosts run them, synced through one relay: what
// one page writes reaches the other page as query patches.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <condition_variable>
#include <map>
#include <mutex>

#include "native/relay/test_relay.h"
#include "native/store/account/account_channel.h"
#include "native/store/account/owner.h"
#include "native/store/worker/store_worker.h"
#include "native/test/temp_dir.h"

namespace jb::relay {
namespace {

using namespace std::chrono_literals;
using store::WorkerJson;

// What a worker sent, for the test thread to wait on.
class Inbox {
 public:
  // Each call returns a callback that captures this Inbox, so the Inbox must outlive the worker it
  // is given to; every message is appended under the lock and all waiters are woken.
  store::StoreWorker::Send sender() {
    return [this](WorkerJson message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      arrived_.notify_all();
    };
  }
  // The first message not yet taken that satisfies `match`; fails the test
  // after `timeout`. Earlier messages stay for later calls.
  template <class F>
  WorkerJson take(F match, std::chrono::milliseconds timeout = 30s) {
    // wait_for runs the predicate once before sleeping and again after each notify, so a message
    // that arrived before the call is found at once; each run rescans the whole list from the
    // front.
    std::unique_lock lock(mutex_);
    WorkerJson found;
    const bool ok = arrived_.wait_for(lock, timeout, [&] {
      for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (match(*it)) {
          // Only the matched message is removed, so earlier non-matching messages keep their order
          // for later calls; erasing is safe because the loop returns immediately.
          found = std::move(*it);
          messages_.erase(it);
          return true;
        }
      }
      return false;
    });
    // On timeout this records a failure without stopping the test, and `found` is returned as a
    // default-constructed WorkerJson; the dump lists every message still untaken.
    EXPECT_TRUE(ok) << "no matching message among " << WorkerJson(messages_).dump();
    return found;
  }
  // Matches on the "type" field alone, taking the oldest message of that type.
  WorkerJson take_type(const std::string& type) {
    return take([&](const WorkerJson& m) { return m["type"] == type; });
  }
  // A copy, taken under the lock, of the messages no take() has removed yet.
  std::vector<WorkerJson> all() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;  // guards messages_
  std::condition_variable arrived_;
  std::vector<WorkerJson> messages_;
};

// Both callbacks ignore the path and build the same 32-byte key; the first wraps it in an
// optional, the second returns it plain. Every database a worker opens therefore gets one fixed
// key.
store::DatabaseKeySource fixed_key() {
  const auto key = [] { return host::DatabaseKey{crypto::SecretBytes(Bytes(32, 0x3c))}; };
  return {[key](const std::filesystem::path&) -> tl::expected<std::optional<host::DatabaseKey>, std::string> {
            return std::optional<host::DatabaseKey>(key());
          },
          [key](const std::filesystem::path&) -> tl::expected<host::DatabaseKey, std::string> { return key(); }};
}

// put_blob always answers the same string. The short retry_unit keeps the repeated connection
// attempts that the unreachable-relay test waits for well inside its timeout.
std::unique_ptr<store::StoreWorker> make_worker(const std::filesystem::path& dir, Inbox& inbox) {
  store::StoreWorkerOptions options;
  options.data_dir = dir;
  options.keys = fixed_key();
  options.put_blob = [](Bytes) { return std::string("token"); };
  options.connection.retry_unit = 10ms;
  return std::make_unique<store::StoreWorker>(std::move(options), inbox.sender());
}

// One WebSocket transport at relay_url, the account owner taken from `phrase`, and a single "note"
// table with one "content" column and no indexes. Both workers in the sync test get the same
// phrase, so they share one account owner.
WorkerJson init(const std::string& relay_url, const std::string& phrase) {
  return WorkerJson{{"type", "init"},
                    {"config",
                     {{"name", "jotter-box"},
                      {"transports", {{{"type", "WebSocket"}, {"url", relay_url}}}},
                      {"externalAppOwner", {{"mnemonic", phrase}}}}},
                    {"dbSchema", {{"tables", {{"note", {"content"}}}}, {"indexes", WorkerJson::array()}}}};
}

// The serialized text is the query key: the same string goes into "query" messages, comes back as
// a patch's "query" field and keys the `rows` and `expected` maps. A query built for another owner
// id gives a different string.
std::string notes_of(const std::string& owner_id) {
  return WorkerJson::array({"select \"content\" from \"note\" where \"ownerId\" = ? order by \"createdAt\"",
                            WorkerJson::array({WorkerJson::array({"j", owner_id})}), WorkerJson::array()})
      .dump();
}

// Each call draws a fresh random id, so two inserts never collide even with equal content.
WorkerJson insert(const std::string& content, const std::string& owner_id) {
  return WorkerJson{{"table", "note"}, {"id", store::Id::random().text()}, {"values", {{"content", content}}},
                    {"isInsert", true}, {"isDelete", nullptr},           {"ownerId", owner_id}};
}

WorkerJson query(const std::string& tab, const std::string& key) {
  return WorkerJson{{"type", "query"}, {"tabId", tab}, {"queries", {key}}};
}

// Converts between the account code's JSON type and WorkerJson by going through text.
WorkerJson owner_json(const account::Owner& owner) {
  return WorkerJson::parse(account::owner_to_json(owner).dump());
}

// The relay keeps its database in the temp dir; the notebook owner is a shard derived from the
// account with path notebook/1, so both workers can derive it from the same phrase.
TEST(WorkerSync, ANoteWrittenOnOneDeviceReachesTheOtherPageAsPatches) {
  test::TempDir dir;
  testing::Relay relay(dir.path() / "relay.db");
  const account::Owner account = account::create_app_owner();
  const std::string phrase(account.mnemonic->view());
  const std::string notebook_path[] = {"notebook", "1"};
  const account::Owner notebook = account::shard_owner(account, notebook_path);

  Inbox inbox_a, inbox_b;
  auto a = make_worker(dir.path() / "a", inbox_a);
  auto b = make_worker(dir.path() / "b", inbox_b);
  for (auto* worker : {a.get(), b.get()}) {
    worker->post(init(relay.url(), phrase));
    // init supplies the account owner from the phrase; useOwner adds the notebook owner, so each
    // worker syncs two owners.
    worker->post(WorkerJson{{"type", "useOwner"}, {"owner", owner_json(notebook)}, {"use", true}});
  }
  // Each device finishes its first exchange for both owners; nothing to get yet.
  for (Inbox* inbox : {&inbox_a, &inbox_b}) {
    // The relay starts empty, so the first sync of each owner on each worker reports no data: four
    // onSyncComplete messages in all.
    for (const std::string& id : {account.id, notebook.id}) {
      const WorkerJson done = inbox->take([&](const WorkerJson& m) {
        return m["type"] == "onSyncComplete" && m["ownerId"] == id;
      });
      EXPECT_EQ(done["hasData"], false);
    }
  }

  // The page on b shows both lists, empty so far.
  b->post(query("tab-b", notes_of(account.id)));
  // Each query produces its own onQueryPatches, whose first patch holds the whole result, an empty
  // array here.
  b->post(query("tab-b", notes_of(notebook.id)));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(inbox_b.take_type("onQueryPatches")["queryPatches"][0]["patches"][0]["value"], WorkerJson::array());
  }

  // One mutation writes one note per owner, so the relay receives a batch for each.
  a->post(WorkerJson{{"type", "mutate"},
                     {"tabId", "tab-a"},
                     {"changes", {insert("hello from a", account.id), insert("in the notebook", notebook.id)}},
                     {"onCompleteIds", WorkerJson::array()},
                     {"subscribedQueries", WorkerJson::array()}});

  // b stores what arrives and asks its page to re-run its queries (a
  // refresh without a tab id), which the page does; the rows then come as
  // patches. The two owners' batches may arrive apart.
  std::map<std::string, WorkerJson> rows = {{notes_of(account.id), WorkerJson::array()},
                                            {notes_of(notebook.id), WorkerJson::array()}};
  // Both maps are keyed by query text; each query should return exactly the one note written under
  // its owner.
  const std::map<std::string, WorkerJson> expected = {
      {notes_of(account.id), WorkerJson::array({{{"content", "hello from a"}}})},
      {notes_of(notebook.id), WorkerJson::array({{{"content", "in the notebook"}}})}};
  // At most two refreshes: if both owners' batches arrive together, one refresh fills both rows
  // and the loop stops; if they arrive apart, the second refresh picks up the rest.
  for (int refreshes = 0; rows != expected && refreshes < 2; ++refreshes) {
    const WorkerJson refresh = inbox_b.take_type("refreshQueries");
    // A refresh without a tab id is addressed to all of the worker's pages, not a single tab.
    EXPECT_FALSE(refresh.contains("tabId"));
    // Both queries are re-run together, so one reply carries patches for every query whose result
    // changed.
    b->post(WorkerJson{{"type", "query"},
                       {"tabId", "tab-b"},
                       {"queries", WorkerJson::array({notes_of(account.id), notes_of(notebook.id)})}});
    const WorkerJson reply = inbox_b.take_type("onQueryPatches");
    for (const auto& entry : reply["queryPatches"]) {
      for (const auto& patch : entry["patches"]) {
        // Going from zero rows to one, the worker sends the whole new result, not row-level edits.
        ASSERT_EQ(patch["op"], "replaceAll") << patch.dump();  // row count changed
        rows[entry["query"].get<std::string>()] = patch["value"];
      }
    }
  }
  EXPECT_EQ(rows, expected);
  // Errors on either worker would not necessarily block the row comparison, so both inboxes are
  // scanned for any onError left untaken.
  for (const auto& message : inbox_b.all()) EXPECT_NE(message["type"], "onError") << message.dump();
  for (const auto& message : inbox_a.all()) EXPECT_NE(message["type"], "onError") << message.dump();
}

// A port on which nothing listens: bound, then released.
std::uint16_t closed_port() {
  // Binding to port 0 makes the system pick a free port; the acceptor closes when the function
  // returns, so a connection to that port is refused unless something else takes it meanwhile.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// The worker must report each failed connection, keep serving local writes, and be destroyable
// while a reconnect is still scheduled.
TEST(WorkerSync, AnUnreachableRelayIsReportedAndShutdownDoesNotWaitForIt) {
  test::TempDir dir;
  Inbox inbox;
  auto worker = make_worker(dir.path(), inbox);
  const std::string url = "ws://127.0.0.1:" + std::to_string(closed_port());
  const account::Owner account = account::create_app_owner();
  worker->post(init(url, std::string(account.mnemonic->view())));
  // Three onSyncError messages prove the worker keeps retrying after a failure; each names the URL
  // it could not reach.
  for (int failures = 0; failures < 3; ++failures) {
    EXPECT_EQ(inbox.take_type("onSyncError")["error"],
              WorkerJson({{"type", "SyncConnectionError"}, {"url", url}}));
  }
  // The page still works offline.
  worker->post(WorkerJson{{"type", "mutate"},
                          {"tabId", "t"},
                          {"changes", {insert("offline", account.id)}},
                          {"onCompleteIds", {"done"}},
                          {"subscribedQueries", {notes_of(account.id)}}});
  // The "done" id passed in onCompleteIds comes back with the patches for the subscribed query,
  // showing the write finished locally without the relay.
  EXPECT_EQ(inbox.take_type("onQueryPatches")["onCompleteIds"], WorkerJson::array({"done"}));
  worker.reset();  // with a retry pending: returns at once, leaks nothing
}

}  // namespace
}  // namespace jb::relay
