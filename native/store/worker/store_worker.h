#pragma once
// The store worker: the page's requests ("init", "mutate", "query", ...)
// handled one at a time, in arrival order, on the thread "store", and the
// messages it sends back ("onQueryPatches", "onError", ...).
//
// Requests that arrive before "init" are kept and handled after it. A start
// that fails is reported once; from then on nothing else is answered.
//
// Thread-safe: post() from any thread. `send` is called on the store thread.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/store/engine/store.h"
#include "native/store/worker/store_thread.h"

namespace jb::store {

using WorkerJson = nlohmann::ordered_json;

struct StoreWorkerOptions {
  std::filesystem::path data_dir;  // where store1.db lives
  DatabaseKeySource keys;
  // Makes a large body (the exported file) available to the page; returns
  // the token the page fetches it with.
  std::function<std::string(Bytes)> put_blob;
  WallClock wall_clock = system_wall_clock;
};

class StoreWorker {
 public:
  using Send = std::function<void(WorkerJson message)>;

  StoreWorker(StoreWorkerOptions options, Send send);
  ~StoreWorker();
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  // Queues one request of the page.
  void post(WorkerJson request);

  // The owners the page currently asks to sync, by owner id (store thread).
  const std::set<std::string>& used_owners() const { return used_owners_; }

 private:
  void handle(const WorkerJson& request);
  void start(const WorkerJson& request);
  void mutate(const WorkerJson& request);
  void query(const WorkerJson& request);
  void reset(const WorkerJson& request);
  void ensure_schema(const WorkerJson& request);
  void export_database(const WorkerJson& request);
  void use_owner(const WorkerJson& request);
  void send_error(const WorkerJson& error);

  // Runs the queries (JSON query keys) for `tab_id` and returns their
  // {"query", "patches"} entries against the rows this tab last received.
  WorkerJson run_queries(const std::string& tab_id, const WorkerJson& queries);

  StoreWorkerOptions options_;
  Send send_;
  // Store thread only:
  std::unique_ptr<Store> store_;
  bool started_ = false;
  bool start_failed_ = false;
  std::vector<WorkerJson> before_start_;
  std::map<std::string, std::map<std::string, std::vector<Row>>> previous_rows_;  // tab id → query key → rows
  std::set<std::string> used_owners_;
  StoreThread thread_;  // last: stops before the state above goes away
};

// Conversions between the page's JSON and the store's records; exposed for
// tests. Errors are texts naming what is wrong.
tl::expected<DbSchema, std::string> db_schema_from_json(const WorkerJson& json);
tl::expected<LocalChange, std::string> local_change_from_json(const WorkerJson& json);
tl::expected<Value, std::string> value_from_json(const WorkerJson& json);
// A query key: the JSON text [sql, [["b", base64url] | ["j", value], ...], options].
struct QueryKey {
  std::string sql;
  std::vector<Value> params;
};
tl::expected<QueryKey, std::string> parse_query_key(const std::string& key);

}  // namespace jb::store
