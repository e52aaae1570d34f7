#pragma once
// The store worker: the page's requests ("init", "mutate", "query", ...)
// handled one at a time, in arrival order, on the thread "store", and the
// messages it sends back ("onQueryPatches", "onError", ...).
//
// Requests that arrive before "init" are kept and handled after it. A start
// that fails is reported once; from then on nothing else is answered.
//
// Sync: "init" names the relays (`config.transports`, WebSocket URLs); the
// account owner is synced from the start and "useOwner" adds or removes
// other owners. Local changes of a synced owner are sent as they are
// applied; received changes are stored on the store thread and the page is
// told to re-run its queries ("refreshQueries" without a tab id, once per
// burst of received batches). The worker also sends "onSyncComplete"
// {ownerId, hasData} and "onSyncError" {error}; protocol and storage
// failures of received frames arrive as "onError". Network I/O runs on the
// sync component's own thread; everything that touches the database runs
// on the store thread.
//
// Thread-safe: post() from any thread. `send` is called on the store thread.
// Destruction stops the store thread after its running task, then closes
// every relay connection and joins the network thread; it does not wait for
// a relay to answer.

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
#include "native/store/sync/network_thread.h"
#include "native/store/worker/store_thread.h"

namespace jb::sync {
class SyncClient;
class StoreSyncStorage;
}  // namespace jb::sync

namespace jb::store {

using WorkerJson = nlohmann::ordered_json;

struct StoreWorkerOptions {
  std::filesystem::path data_dir;  // where store1.db lives
  DatabaseKeySource keys;
  // Makes a large body (the exported file) available to the page; returns
  // the token the page fetches it with.
  std::function<std::string(Bytes)> put_blob;
  WallClock wall_clock = system_wall_clock;
  // Retry timing and extra trust for relay connections (tests shorten the
  // retries or trust a test relay's certificate).
  sync::ConnectionOptions connection;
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
  void start_sync(const WorkerJson* config);
  // Asks the page once to re-run its queries after the frames already
  // queued on the store thread have been handled.
  void schedule_refresh();

  // Forwards tasks to the store thread until the worker is being destroyed;
  // the network thread posts through it and may outlive the store thread.
  struct Gate;

  // Runs the queries (JSON query keys) for `tab_id` and returns their
  // {"query", "patches"} entries against the rows this tab last received.
  WorkerJson run_queries(const std::string& tab_id, const WorkerJson& queries);

  StoreWorkerOptions options_;
  Send send_;
  std::shared_ptr<Gate> gate_;
  // Store thread only (and the destructor, once that thread has stopped):
  std::unique_ptr<Store> store_;
  std::unique_ptr<sync::StoreSyncStorage> sync_storage_;  // over store_
  std::unique_ptr<sync::SyncClient> sync_;                // over sync_storage_
  bool refresh_scheduled_ = false;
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
