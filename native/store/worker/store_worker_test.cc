/*
 * Drives a StoreWorker through its JSON message interface: each test posts requests with post()
 * and reads the replies the worker passes to its Send callback. Inbox collects those replies under
 * a mutex so the test thread can block until enough have arrived. The fixture builds one worker
 * per test over a temporary data directory and a put_blob stub. Shared helpers build an init
 * request, an insert change and a query key string. The last test calls the JSON parsers for
 * values, query keys and changes directly.
 */
#include "native/store/worker/store_worker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "native/test/temp_dir.h"

namespace jb::store {
namespace {

// Collects what the worker sends, for the test thread to wait on.
class Inbox {
 public:
  // The callback runs on whatever thread the worker replies from. The lock guards messages_
  // against the test thread, and notify_all wakes a blocked wait_for. Because the lambda captures
  // this, the Inbox must outlive the worker.
  StoreWorker::Send sender() {
    return [this](WorkerJson message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      arrived_.notify_all();
    };
  }
  // Waits until `count` messages arrived (fails the test after 10 s).
  std::vector<WorkerJson> wait_for(std::size_t count) {
    // Returns a copy of everything received so far, which can be more than count. On timeout the
    // expectation fails, but the shorter list is still returned.
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return messages_.size() >= count; }))
        << "only " << messages_.size() << " of " << count << " messages";
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<WorkerJson> messages_;
};

const WorkerJson kSchema = WorkerJson::parse(R"({"tables": {"note": ["content"]}, "indexes": []})");

WorkerJson init() {
  return WorkerJson{{"type", "init"}, {"config", {{"name", "jotter-box"}, {"inMemory", true}}}, {"dbSchema", kSchema}};
}

// A query key is a JSON array of SQL text, parameters and options, serialized to a string. That
// same string comes back as the query field in queryPatches.
std::string notes_query() {
  return WorkerJson::array({"select \"content\" from \"note\" order by \"createdAt\"", WorkerJson::array(),
                            WorkerJson::array()})
      .dump();
}

// The id is 22 characters long; the last test shows that a short id makes local_change_from_json
// fail.
WorkerJson insert(const std::string& id, const std::string& content) {
  return WorkerJson{{"table", "note"}, {"id", id}, {"values", {{"content", content}}}, {"isInsert", true},
                    {"isDelete", nullptr}};
}

class StoreWorkerTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  Inbox inbox_;
  // Declared after dir_ and inbox_ because its initializer reads both. Members are destroyed in
  // reverse order, so the worker goes first and never calls into a destroyed Inbox.
  std::unique_ptr<StoreWorker> worker_ = std::make_unique<StoreWorker>(options(), inbox_.sender());

  StoreWorkerOptions options() {
    StoreWorkerOptions options;
    options.data_dir = dir_.path();
    // Stub that accepts any bytes and returns a fixed token, so no real blob storage is involved.
    options.put_blob = [](Bytes) { return std::string("token"); };
    return options;
  }
};

TEST_F(StoreWorkerTest, RequestsBeforeInitWaitAndMutationsAnswerWithPatches) {
  // Posted before init, this request is held and answered once init completes, so the first reply
  // is onGetAppOwner.
  worker_->post(WorkerJson{{"type", "getAppOwner"}});
  worker_->post(init());
  auto messages = inbox_.wait_for(1);
  EXPECT_EQ(messages[0]["type"], "onGetAppOwner");
  EXPECT_EQ(messages[0]["appOwner"]["type"], "AppOwner");

  worker_->post(WorkerJson{{"type", "mutate"},
                           {"tabId", "tab-1"},
                           {"changes", {insert("AAAAAAAAAAAAAAAAAAAAAA", "hello")}},
                           {"onCompleteIds", {"done-1"}},
                           {"subscribedQueries", {notes_query()}}});
  // The mutation yields two replies. The first carries patches for the tab's subscribed queries
  // along with its onCompleteIds; the second is a refreshQueries notice for that tab.
  messages = inbox_.wait_for(3);
  EXPECT_EQ(messages[1].dump(),
            WorkerJson::parse(R"({"type":"onQueryPatches","tabId":"tab-1","queryPatches":[{"query":)" +
                              WorkerJson(notes_query()).dump() +
                              R"(,"patches":[{"op":"replaceAll","value":[{"content":"hello"}]}]}],"onCompleteIds":["done-1"]})")
                .dump());
  EXPECT_EQ(messages[2].dump(), R"({"type":"refreshQueries","tabId":"tab-1"})");

  // The same query again for the same tab: nothing changed, no patches; for
  // another tab: the whole result.
  worker_->post(WorkerJson{{"type", "query"}, {"tabId", "tab-1"}, {"queries", {notes_query()}}});
  worker_->post(WorkerJson{{"type", "query"}, {"tabId", "tab-2"}, {"queries", {notes_query()}}});
  messages = inbox_.wait_for(5);
  EXPECT_EQ(messages[3]["queryPatches"][0]["patches"].dump(), "[]");
  EXPECT_EQ(messages[4]["queryPatches"][0]["patches"][0]["op"], "replaceAll");
}

TEST_F(StoreWorkerTest, QueriesThatWriteAreRefused) {
  worker_->post(init());
  const std::string writing =
      WorkerJson::array({"delete from \"note\"", WorkerJson::array(), WorkerJson::array()}).dump();
  const std::string sneaky = WorkerJson::array({"savepoint x", WorkerJson::array(), WorkerJson::array()}).dump();
  // Each refused query gets its own onError, and the final reply leaves both out, so its
  // queryPatches is empty.
  worker_->post(WorkerJson{{"type", "query"}, {"tabId", "t"}, {"queries", {writing, sneaky}}});
  const auto messages = inbox_.wait_for(3);
  EXPECT_EQ(messages[0]["type"], "onError");
  EXPECT_EQ(messages[1]["type"], "onError");
  EXPECT_EQ(messages[0]["error"]["type"], "SqliteError");
  EXPECT_EQ(messages[2]["queryPatches"].dump(), "[]");
}

TEST_F(StoreWorkerTest, AFailedStartIsReportedOnceAndNothingElseIsAnswered) {
  // Here tables is the number 3 instead of a map of column lists, so this init fails.
  worker_->post(WorkerJson{{"type", "init"}, {"config", {{"inMemory", true}}}, {"dbSchema", {{"tables", 3}}}});
  worker_->post(WorkerJson{{"type", "getAppOwner"}});
  worker_->post(init());
  const auto messages = inbox_.wait_for(1);
  // Give the two later requests time to be (not) answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Re-reads the whole list after the pause; any reply to the later getAppOwner or init would make
  // the size 2.
  const auto all = inbox_.wait_for(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(messages[0]["type"], "onError");
}

TEST_F(StoreWorkerTest, UseOwnerRefusesOwnersWithoutUsableKeys) {
  worker_->post(init());
  const std::string id = "AAAAAAAAAAAAAAAAAAAAAA";
  // Unpadded base64 carries 32 bytes in 43 characters and 16 bytes in 22, giving the two key
  // lengths under test.
  const WorkerJson key32 = {{"$bytes", std::string(43, 'A')}};
  const WorkerJson key16 = {{"$bytes", std::string(22, 'A')}};
  // In order: an id that is too short, no encryption key, a 16-byte encryption key, an encryption
  // key that is not bytes, and a 32-byte write key.
  const WorkerJson owners[] = {
      {{"id", "short"}, {"encryptionKey", key32}, {"writeKey", key16}},
      {{"id", id}, {"writeKey", key16}},
      {{"id", id}, {"encryptionKey", key16}, {"writeKey", key16}},
      {{"id", id}, {"encryptionKey", "not bytes"}, {"writeKey", key16}},
      {{"id", id}, {"encryptionKey", key32}, {"writeKey", key32}},
  };
  for (const auto& owner : owners) worker_->post(WorkerJson{{"type", "useOwner"}, {"owner", owner}, {"use", true}});
  // Accepted: a complete owner, one without a write key (read only), and a release.
  const WorkerJson accepted[] = {{{"id", id}, {"encryptionKey", key32}, {"writeKey", key16}},
                                 {{"id", id}, {"encryptionKey", key32}}};
  for (const auto& owner : accepted) worker_->post(WorkerJson{{"type", "useOwner"}, {"owner", owner}, {"use", true}});
  worker_->post(WorkerJson{{"type", "useOwner"}, {"owner", {{"id", id}}}, {"use", false}});
  worker_->post(WorkerJson{{"type", "getAppOwner"}});
  // Five errors plus onGetAppOwner are expected, because the accepted owners and the release send
  // no reply.
  const auto messages = inbox_.wait_for(std::size(owners) + 1);
  ASSERT_EQ(messages.size(), std::size(owners) + 1);
  for (std::size_t i = 0; i < std::size(owners); ++i) {
    EXPECT_EQ(messages[i]["type"], "onError") << i;
    EXPECT_EQ(messages[i]["error"]["type"], "TransferableError") << i;
  }
  EXPECT_EQ(messages.back()["type"], "onGetAppOwner");
}

TEST(StoreWorkerJson, ValuesAndQueryKeys) {
  // Whole-valued numbers come back as integers and others as doubles. Booleans, and objects other
  // than a "$bytes" wrapper, are rejected.
  EXPECT_EQ(value_from_json(WorkerJson(3.0)).value(), Value(std::int64_t{3}));
  EXPECT_EQ(value_from_json(WorkerJson(2.5)).value(), Value(2.5));
  EXPECT_EQ(value_from_json(WorkerJson::parse(R"({"$bytes":"AQI"})")).value(), Value(Bytes{1, 2}));
  EXPECT_FALSE(value_from_json(WorkerJson(true)));
  EXPECT_FALSE(value_from_json(WorkerJson::parse(R"({"a":1})")));

  // Parameters are [tag, value] pairs: "b" holds base64 bytes ("AQI" decodes to 1, 2) and "j"
  // yields a string here. The third element carries options.
  const auto key = parse_query_key(R"(["select ?, ?",[["b","AQI"],["j","x"]],[["prepare",true]]])");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->sql, "select ?, ?");
  EXPECT_EQ(key->params, (std::vector<Value>{Bytes{1, 2}, std::string("x")}));
  // Rejected inputs: empty text, an empty array, an unknown tag, invalid base64, and SQL that is
  // not a string.
  for (const char* bad : {"", "[]", R"(["x",[["q",1]],[]])", R"(["x",[["b","=="]],[]])", R"([1,[],[]])"}) {
    EXPECT_FALSE(parse_query_key(bad)) << bad;
  }
  EXPECT_FALSE(local_change_from_json(WorkerJson::parse(R"({"table":"note","id":"short","values":{},"isInsert":true})")));
}

}  // namespace
}  // namespace jb::store
