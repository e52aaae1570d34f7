/*
 * Turns the page's JSON requests into store operations and replies through the send callback.
 * post() queues each request on thread_, and handle() dispatches it by type. Requests that come
 * before init wait in before_start_ until start() has opened the store and the sync client. Query
 * replies are patches against the rows each tab last received, kept in previous_rows_. The sync
 * client reaches the store thread only through the shared Gate, which the destructor closes first.
 */
#include "native/store/worker/store_worker.h"

#include <cmath>
#include <mutex>

#include "native/common/base64.h"
#include "native/common/json_bytes.h"
#include "native/common/log.h"
#include "native/common/wipe.h"
#include "native/store/account/account_channel.h"
#include "native/store/sync/store_sync_storage.h"
#include "native/store/sync/sync_client.h"
#include "native/store/worker/query_patches.h"

namespace jb::store {
namespace {

// Numbers that are whole and within the exact range of a double travel as
// integers, as the page's SQLite binding would store them.
constexpr double kMaxSafeInteger = 9007199254740991.0;

// Returns null both for a missing name and for a non-object value, so a non-object request reads
// like one without the field.
const WorkerJson* field(const WorkerJson& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A present value of another type, such as a number, counts as absent, just like a missing field.
std::optional<std::string> string_field(const WorkerJson& object, const char* name) {
  const WorkerJson* value = field(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

WorkerJson message(const char* type) { return WorkerJson{{"type", type}}; }

// Converts through a text round trip; nlohmann::json keeps object keys sorted, so the result's
// keys come out in sorted order.
WorkerJson to_worker_json(const nlohmann::json& json) { return WorkerJson::parse(json.dump()); }

WorkerJson invalid_request(const std::string& reason) {
  return WorkerJson{{"type", "TransferableError"}, {"error", {{"message", "Invalid store request: " + reason}}}};
}

// The relay addresses of a `transports` list ({type "WebSocket", url}).
// Other transport types are not spoken here and are left out.
std::vector<std::string> websocket_urls(const WorkerJson& transports) {
  std::vector<std::string> urls;
  // A non-list gives an empty list rather than an error, so a malformed transports value means no
  // relays.
  if (!transports.is_array()) return urls;
  for (const auto& transport : transports) {
    // A missing or non-text type compares unequal to "WebSocket" and is skipped, and so is an
    // entry without a text url.
    if (string_field(transport, "type") != "WebSocket") continue;
    if (auto url = string_field(transport, "url")) urls.push_back(std::move(*url));
  }
  return urls;
}

// Secret bytes from {"$bytes": ...}; every intermediate copy is wiped.
std::optional<crypto::SecretBytes> secret_field(const WorkerJson& object, const char* name, std::size_t size) {
  const WorkerJson* value = field(object, name);
  if (value == nullptr) return std::nullopt;
  // The copy holds the encoded secret for the bytes helpers and is wiped below whether decoding
  // succeeded or not.
  nlohmann::json copy(*value);
  std::optional<crypto::SecretBytes> secret;
  if (is_json_bytes(copy)) {
    if (auto bytes = bytes_from_json(copy)) {
      // A value of the wrong length gives nullopt, and the decoded bytes are still wiped.
      if (bytes->size() == size) secret.emplace(ByteView(*bytes));
      crypto::wipe(*bytes);
    }
  }
  wipe_json_strings(copy);
  return secret;
}

sync::SyncOwner sync_owner(const account::Owner& owner) {
  // Assumes owner.id parses as an Id; the keys are cloned so the account owner keeps its own.
  return {*Id::parse(owner.id), owner.encryption_key.clone(), owner.write_key.clone()};
}

}  // namespace

// The sync client's post callback holds its own shared_ptr to the gate, so the gate outlives the
// worker if that callback runs late. Because close() and post() use the same mutex, no new task
// reaches thread_ once close() has returned.
struct StoreWorker::Gate {
  std::mutex mutex;  // guards thread
  StoreThread* thread = nullptr;

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (thread == nullptr) return;  // shutting down: the task is dropped
    thread->post([task = std::move(task)] {
      try {
        task();
      } catch (...) {
        // The sync component reports its own failures; a throw here is a
        // broken invariant and must not end the store thread.
        log_line("sync", "a sync task failed: " + transferable_error(std::current_exception()).dump());
      }
    });
  }
  // Waits for any post() already in progress to hand its task over before clearing the pointer.
  void close() {
    std::lock_guard lock(mutex);
    thread = nullptr;
  }
};

// For example, 3 and 3.0 both become the integer 3, while 3.5 and 1e300 stay doubles. Texts stay
// texts and {"$bytes": ...} becomes bytes. Any other value fails unless it is a bytes object.
tl::expected<Value, std::string> value_from_json(const WorkerJson& json) {
  if (json.is_null()) return Value(nullptr);
  if (json.is_number_integer()) {
    // An unsigned value above INT64_MAX, such as 2^63, would not fit int64_t, so it is rejected
    // before the conversion.
    if (json.is_number_unsigned() && json.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return tl::unexpected(std::string("an integer beyond 64 bits"));
    }
    return Value(json.get<std::int64_t>());
  }
  if (json.is_number_float()) {
    const double number = json.get<double>();
    // isfinite rules out NaN and infinities, and the ±(2^53−1) bound keeps the cast to int64_t in
    // range.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kMaxSafeInteger) {
      return Value(static_cast<std::int64_t>(number));
    }
    return Value(number);
  }
  if (json.is_string()) return Value(json.get<std::string>());
  if (is_json_bytes(nlohmann::json(json))) {
    auto bytes = bytes_from_json(nlohmann::json(json));
    if (!bytes) return tl::unexpected("bytes: " + bytes.error());
    return Value(std::move(*bytes));
  }
  return tl::unexpected(std::string("a value must be null, a number, a text or bytes"));
}

// Tables keep the object's key order because WorkerJson preserves insertion order. Indexes may be
// missing or null. The first bad table or index rejects the whole schema.
tl::expected<DbSchema, std::string> db_schema_from_json(const WorkerJson& json) {
  const WorkerJson* tables = field(json, "tables");
  const WorkerJson* indexes = field(json, "indexes");
  if (tables == nullptr || !tables->is_object()) return tl::unexpected(std::string("`tables` must be an object"));
  DbSchema schema;
  for (const auto& [name, columns] : tables->items()) {
    if (!columns.is_array()) return tl::unexpected("the columns of `" + name + "` must be a list");
    DbTableSchema table{name, {}};
    for (const auto& column : columns) {
      if (!column.is_string()) return tl::unexpected("the columns of `" + name + "` must be texts");
      table.columns.push_back(column.get<std::string>());
    }
    schema.tables.push_back(std::move(table));
  }
  if (indexes != nullptr && !indexes->is_null()) {
    if (!indexes->is_array()) return tl::unexpected(std::string("`indexes` must be a list"));
    for (const auto& index : *indexes) {
      auto name = string_field(index, "name");
      auto sql = string_field(index, "sql");
      if (!name || !sql) return tl::unexpected(std::string("an index needs `name` and `sql`"));
      schema.indexes.push_back({*name, *sql});
    }
  }
  return schema;
}

// The first invalid field ends parsing with a text naming it. Values keep the object's key order.
tl::expected<LocalChange, std::string> local_change_from_json(const WorkerJson& json) {
  auto table = string_field(json, "table");
  auto id_text = string_field(json, "id");
  const WorkerJson* values = field(json, "values");
  if (!table) return tl::unexpected(std::string("a change needs `table`"));
  if (!id_text) return tl::unexpected(std::string("a change needs `id`"));
  auto id = Id::parse(*id_text);
  if (!id) return tl::unexpected("invalid id `" + *id_text + "`");
  if (values == nullptr || !values->is_object()) return tl::unexpected(std::string("a change needs `values`"));
  // The change starts with no values; isDelete and ownerId keep these initial values when they are
  // missing or null.
  LocalChange local{DbChange{*table, *id, {}, false, std::nullopt}, std::nullopt};
  for (const auto& [column, value] : values->items()) {
    auto converted = value_from_json(value);
    if (!converted) return tl::unexpected("`" + column + "`: " + converted.error());
    local.change.values.emplace_back(column, std::move(*converted));
  }
  const WorkerJson* is_insert = field(json, "isInsert");
  if (is_insert == nullptr || !is_insert->is_boolean()) return tl::unexpected(std::string("`isInsert` must be a boolean"));
  local.change.is_insert = is_insert->get<bool>();
  if (const WorkerJson* is_delete = field(json, "isDelete"); is_delete != nullptr && !is_delete->is_null()) {
    if (!is_delete->is_boolean()) return tl::unexpected(std::string("`isDelete` must be a boolean or null"));
    local.change.is_delete = is_delete->get<bool>();
  }
  if (const WorkerJson* owner = field(json, "ownerId"); owner != nullptr && !owner->is_null()) {
    if (!owner->is_string()) return tl::unexpected(std::string("`ownerId` must be a text"));
    auto owner_id = Id::parse(owner->get<std::string>());
    if (!owner_id) return tl::unexpected(std::string("invalid `ownerId`"));
    local.owner_id = *owner_id;
  }
  return local;
}

// For example, ["SELECT ...", [["j", 1]], {}] gives that SQL with the integer parameter 1. A "b"
// parameter is decoded from base64url text. The third element must be present, but it is never
// read.
tl::expected<QueryKey, std::string> parse_query_key(const std::string& key) {
  // Parsing without exceptions gives a discarded value for malformed text, so a bad key becomes an
  // error instead of a throw.
  const auto json = WorkerJson::parse(key, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_array() || json.size() != 3 || !json[0].is_string() || !json[1].is_array()) {
    return tl::unexpected(std::string("a query key is [sql, parameters, options]"));
  }
  QueryKey query{json[0].get<std::string>(), {}};
  for (const auto& parameter : json[1]) {
    if (!parameter.is_array() || parameter.size() != 2 || !parameter[0].is_string()) {
      return tl::unexpected(std::string("a parameter is [\"b\", bytes] or [\"j\", value]"));
    }
    const auto kind = parameter[0].get<std::string>();
    if (kind == "b") {
      if (!parameter[1].is_string()) return tl::unexpected(std::string("a byte parameter is Base64url text"));
      auto bytes = base64::decode_url(parameter[1].get<std::string>());
      if (!bytes) return tl::unexpected("a byte parameter: " + bytes.error());
      query.params.emplace_back(std::move(*bytes));
    } else if (kind == "j") {
      auto value = value_from_json(parameter[1]);
      if (!value) return tl::unexpected("a parameter: " + value.error());
      query.params.push_back(std::move(*value));
    } else {
      return tl::unexpected("unknown parameter kind `" + kind + "`");
    }
  }
  return query;
}

// No sync client exists yet, so nothing can post through the gate before this assignment.
StoreWorker::StoreWorker(StoreWorkerOptions options, Send send)
    : options_(std::move(options)), send_(std::move(send)), gate_(std::make_shared<Gate>()) {
  gate_->thread = &thread_;
}

StoreWorker::~StoreWorker() {
  // From here on the network thread's events are dropped. The members then
  // go in reverse order: the store thread stops and joins first, so the
  // sync client is disposed (its network thread joined) and the store
  // closed on this thread with nothing running beside them.
  gate_->close();
}

void StoreWorker::post(WorkerJson request) {
  // The task owns the request, so it can wipe it after handling, even when handle throws, because
  // the catch falls through to the wipe.
  thread_.post([this, request = std::move(request)]() mutable {
    try {
      handle(request);
    } catch (...) {
      // A broken invariant in one request must not end the worker.
      send_error(to_worker_json(transferable_error(std::current_exception())));
    }
    wipe_json_strings(request);  // "init" and "reset" may carry a phrase
  });
}

void StoreWorker::send_error(const WorkerJson& error) {
  WorkerJson reply = message("onError");
  reply["error"] = error;
  send_(std::move(reply));
}

// After a failed start, every request is ignored without a reply, including a second init. A
// request without a text type gets an error even before start. Other requests queue until init.
void StoreWorker::handle(const WorkerJson& request) {
  if (start_failed_) return;
  const auto type = string_field(request, "type");
  if (!type) return send_error(invalid_request("missing `type`"));
  if (*type == "init") return start(request);
  if (!started_) {
    // This is a copy, because the posted original is wiped once this call returns.
    before_start_.push_back(request);
    return;
  }
  if (*type == "getAppOwner") {
    WorkerJson reply = message("onGetAppOwner");
    reply["appOwner"] = to_worker_json(account::owner_to_json(store_->app_owner()));
    return send_(std::move(reply));
  }
  if (*type == "mutate") return mutate(request);
  if (*type == "query") return query(request);
  if (*type == "reset") return reset(request);
  if (*type == "ensureDbSchema") return ensure_schema(request);
  if (*type == "export") return export_database(request);
  if (*type == "useOwner") return use_owner(request);
  send_error(invalid_request("unknown request `" + *type + "`"));
}

// Any failure sets start_failed_, so its error is the last reply the page ever gets. On success it
// opens the store, starts sync, and registers the account owner. It then replays the queued
// requests in arrival order.
void StoreWorker::start(const WorkerJson& request) {
  if (started_) return;  // one store per worker
  const WorkerJson* config = field(request, "config");
  const WorkerJson* schema_json = field(request, "dbSchema");
  auto schema = schema_json != nullptr ? db_schema_from_json(*schema_json)
                                       : tl::expected<DbSchema, std::string>(tl::unexpected(std::string("missing `dbSchema`")));
  if (!schema) {
    start_failed_ = true;
    return send_error(invalid_request(schema.error()));
  }
  StoreOptions options;
  options.data_dir = options_.data_dir;
  options.keys = options_.keys;
  options.wall_clock = options_.wall_clock;
  if (config != nullptr && config->is_object()) {
    if (auto name = string_field(*config, "name")) options.name = *name;
    if (const WorkerJson* logging = field(*config, "enableLogging"); logging != nullptr && logging->is_boolean()) {
      options.enable_logging = logging->get<bool>();
    }
    // get<int64_t> truncates a fractional value, so 1500.7 becomes 1500.
    if (const WorkerJson* drift = field(*config, "maxDrift"); drift != nullptr && drift->is_number()) {
      options.max_drift = drift->get<std::int64_t>();
    }
    if (const WorkerJson* in_memory = field(*config, "inMemory"); in_memory != nullptr && in_memory->is_boolean()) {
      options.in_memory = in_memory->get<bool>();
    }
    // An external account owner is taken from its phrase, so a record whose
    // keys do not belong to the phrase cannot become the account.
    if (const WorkerJson* external = field(*config, "externalAppOwner"); external != nullptr && external->is_object()) {
      auto phrase = string_field(*external, "mnemonic");
      auto owner = phrase ? account::app_owner_from_mnemonic(*phrase)
                          : tl::expected<account::Owner, std::string>(tl::unexpected(std::string("no phrase")));
      if (phrase) wipe(*phrase);
      if (!owner) {
        start_failed_ = true;
        return send_error(invalid_request("`externalAppOwner` must carry a valid phrase"));
      }
      options.external_app_owner = std::move(*owner);
    }
  }
  auto store = Store::start(std::move(options), *schema);
  if (!store) {
    start_failed_ = true;
    return send_error(to_worker_json(error_to_json(store.error())));
  }
  store_ = std::move(*store);
  started_ = true;
  // Must run after store_ is set, because the sync storage and the local change sink are built
  // over it.
  start_sync(config);
  // The account owner is always synced.
  used_owners_.insert(store_->app_owner().id);
  sync_->use_owner(true, sync_owner(store_->app_owner()));
  // The queue is moved out before replaying, and clear() leaves the moved-from vector in a known
  // empty state.
  auto waiting = std::move(before_start_);
  before_start_.clear();
  for (const auto& queued : waiting) handle(queued);
}

// Each text key is parsed and run read-only. The new rows are diffed against the rows this tab
// last got for the same key, then stored as the next baseline. A key seen for the first time diffs
// against nullopt. Bad keys and failed queries are reported through onError and left out, so the
// result can be shorter than the input.
WorkerJson StoreWorker::run_queries(const std::string& tab_id, const WorkerJson& queries) {
  WorkerJson patches_of_queries = WorkerJson::array();
  if (!queries.is_array()) return patches_of_queries;
  // operator[] creates the tab's map on first use; only reset clears these baselines.
  auto& previous_of_tab = previous_rows_[tab_id];
  for (const auto& key_json : queries) {
    if (!key_json.is_string()) continue;
    const auto key = key_json.get<std::string>();
    auto parsed = parse_query_key(key);
    if (!parsed) {
      send_error(invalid_request(parsed.error()));
      continue;
    }
    auto rows = store_->database().read_only_query(parsed->sql, parsed->params);
    if (!rows) {
      send_error(to_worker_json(error_to_json(StoreError(rows.error()))));
      continue;
    }
    const auto found = previous_of_tab.find(key);
    const std::optional<std::vector<Row>> previous =
        found == previous_of_tab.end() ? std::nullopt : std::optional<std::vector<Row>>(found->second);
    WorkerJson patches = WorkerJson::array();
    for (const auto& patch : compute_patches(previous, *rows)) patches.push_back(patch_to_json(patch));
    previous_of_tab[key] = std::move(*rows);
    patches_of_queries.push_back(WorkerJson{{"query", key}, {"patches", std::move(patches)}});
  }
  return patches_of_queries;
}

// Every change is parsed before any is applied, so one bad change rejects the request with nothing
// applied. A failed apply is reported, but the patches, the echoed completion ids and a
// refreshQueries for this tab still follow.
void StoreWorker::mutate(const WorkerJson& request) {
  // A missing tabId becomes the empty text, so all such requests share one baseline.
  const auto tab_id = string_field(request, "tabId").value_or("");
  const WorkerJson* changes_json = field(request, "changes");
  if (changes_json == nullptr || !changes_json->is_array()) return send_error(invalid_request("`changes` must be a list"));
  std::vector<LocalChange> changes;
  for (const auto& change_json : *changes_json) {
    auto change = local_change_from_json(change_json);
    if (!change) return send_error(invalid_request(change.error()));
    changes.push_back(std::move(*change));
  }
  if (auto applied = store_->apply_local_changes(changes); !applied) {
    send_error(to_worker_json(error_to_json(applied.error())));
  }
  // The page learns the outcome through the rows either way, and its
  // completion callbacks must not wait forever.
  WorkerJson reply = message("onQueryPatches");
  reply["tabId"] = tab_id;
  const WorkerJson* subscribed = field(request, "subscribedQueries");
  reply["queryPatches"] = run_queries(tab_id, subscribed != nullptr ? *subscribed : WorkerJson::array());
  const WorkerJson* completions = field(request, "onCompleteIds");
  reply["onCompleteIds"] = completions != nullptr && completions->is_array() ? *completions : WorkerJson::array();
  send_(std::move(reply));
  WorkerJson refresh = message("refreshQueries");
  refresh["tabId"] = tab_id;
  send_(std::move(refresh));
}

void StoreWorker::query(const WorkerJson& request) {
  const auto tab_id = string_field(request, "tabId").value_or("");
  const WorkerJson* queries = field(request, "queries");
  WorkerJson reply = message("onQueryPatches");
  reply["tabId"] = tab_id;
  reply["queryPatches"] = run_queries(tab_id, queries != nullptr ? *queries : WorkerJson::array());
  reply["onCompleteIds"] = WorkerJson::array();
  send_(std::move(reply));
}

// A restore needs both a phrase and a schema; the phrase moves into a SecretString and its plain
// copy is wiped. After a successful reset, every baseline and used owner is dropped, and only a
// restore re-adds the account owner. The reply echoes onCompleteId (null if absent) and reload
// (true if absent).
void StoreWorker::reset(const WorkerJson& request) {
  std::optional<RestoreRequest> restore;
  if (const WorkerJson* restore_json = field(request, "restore"); restore_json != nullptr && restore_json->is_object()) {
    auto phrase = string_field(*restore_json, "mnemonic");
    const WorkerJson* schema_json = field(*restore_json, "dbSchema");
    auto schema = schema_json != nullptr ? db_schema_from_json(*schema_json)
                                         : tl::expected<DbSchema, std::string>(tl::unexpected(std::string("missing `dbSchema`")));
    if (!phrase || !schema) {
      if (phrase) wipe(*phrase);
      return send_error(invalid_request("`restore` needs `mnemonic` and `dbSchema`"));
    }
    restore = RestoreRequest{crypto::SecretString(*phrase), std::move(*schema)};
    wipe(*phrase);
  }
  // Read before the move below, which leaves restore unusable for this check.
  const bool restoring = restore.has_value();
  if (auto done = store_->reset(std::move(restore)); !done) {
    return send_error(to_worker_json(error_to_json(done.error())));
  }
  previous_rows_.clear();
  // The owners' change sets went with the tables.
  for (const auto& id : used_owners_) sync_->use_owner(false, sync::SyncOwner{*Id::parse(id), {}, std::nullopt});
  used_owners_.clear();
  if (restoring) {
    used_owners_.insert(store_->app_owner().id);
    sync_->use_owner(true, sync_owner(store_->app_owner()));
  }
  WorkerJson reply = message("onReset");
  reply["onCompleteId"] = request.value("onCompleteId", WorkerJson());
  reply["reload"] = request.value("reload", true);
  send_(std::move(reply));
}

// Replies only on failure; a successful schema update sends nothing.
void StoreWorker::ensure_schema(const WorkerJson& request) {
  const WorkerJson* schema_json = field(request, "dbSchema");
  auto schema = schema_json != nullptr ? db_schema_from_json(*schema_json)
                                       : tl::expected<DbSchema, std::string>(tl::unexpected(std::string("missing `dbSchema`")));
  if (!schema) return send_error(invalid_request(schema.error()));
  if (auto done = store_->ensure_schema(*schema); !done) send_error(to_worker_json(error_to_json(done.error())));
}

// The page receives only the token that put_blob returns, under $blob, not the file's bytes.
void StoreWorker::export_database(const WorkerJson& request) {
  auto file = store_->export_database();
  if (!file) return send_error(to_worker_json(error_to_json(file.error())));
  WorkerJson reply = message("onExport");
  reply["onCompleteId"] = request.value("onCompleteId", WorkerJson());
  reply["file"] = WorkerJson{{"$blob", options_.put_blob(std::move(*file))}};
  send_(std::move(reply));
}

// Removal needs only a valid id. Adding also needs an encryption key, and may take a write key and
// the owner's own transports. Every validation error returns before used_owners_ changes.
void StoreWorker::use_owner(const WorkerJson& request) {
  const WorkerJson* owner = field(request, "owner");
  const WorkerJson* use = field(request, "use");
  if (owner == nullptr || use == nullptr || !use->is_boolean()) return send_error(invalid_request("`owner` and `use`"));
  auto id = string_field(*owner, "id");
  const auto owner_id = id ? Id::parse(*id) : std::nullopt;
  if (!owner_id) return send_error(invalid_request("the owner needs a valid `id`"));
  if (!use->get<bool>()) {
    // Erasing an id not in the set does nothing, but the sync client is still told to stop using
    // it.
    used_owners_.erase(*id);
    sync_->use_owner(false, sync::SyncOwner{*owner_id, {}, std::nullopt});
    return;
  }
  auto encryption_key = secret_field(*owner, "encryptionKey", account::kEncryptionKeySize);
  if (!encryption_key) return send_error(invalid_request("the owner needs a 32-byte `encryptionKey`"));
  // Without a write key the owner is only read.
  std::optional<crypto::SecretBytes> write_key;
  // A null writeKey counts as absent and gives a read-only owner; a present one of the wrong
  // length is an error.
  if (const WorkerJson* given = field(*owner, "writeKey"); given != nullptr && !given->is_null()) {
    write_key = secret_field(*owner, "writeKey", account::kWriteKeySize);
    if (!write_key) return send_error(invalid_request("the owner's `writeKey` must be 16 bytes"));
  }
  // A missing or non-list transports passes nullopt, while a list without WebSocket entries passes
  // an empty list.
  std::optional<std::vector<std::string>> transports;
  if (const WorkerJson* own = field(*owner, "transports"); own != nullptr && own->is_array()) {
    transports = websocket_urls(*own);
  }
  used_owners_.insert(*id);
  sync_->use_owner(true, sync::SyncOwner{*owner_id, std::move(*encryption_key), std::move(write_key)},
                   std::move(transports));
}

// The client's post callback captures the gate instead of thread_, so tasks it posts after close()
// are dropped.
void StoreWorker::start_sync(const WorkerJson* config) {
  sync::SyncClientOptions options;
  if (config != nullptr) {
    if (const WorkerJson* transports = field(*config, "transports")) options.transports = websocket_urls(*transports);
  }
  options.connection = options_.connection;
  sync::SyncClientCallbacks callbacks;
  callbacks.protocol.on_error = [this](const sync::SyncError& error) {
    send_error(to_worker_json(sync::sync_error_to_json(error)));
  };
  callbacks.protocol.on_receive = [this] { schedule_refresh(); };
  callbacks.protocol.on_sync_complete = [this](const OwnerId& owner, bool has_data) {
    WorkerJson reply = message("onSyncComplete");
    reply["ownerId"] = owner.text();
    reply["hasData"] = has_data;
    send_(std::move(reply));
  };
  callbacks.on_sync_error = [this](const sync::SyncError& error) {
    WorkerJson reply = message("onSyncError");
    reply["error"] = to_worker_json(sync::sync_error_to_json(error));
    send_(std::move(reply));
  };
  sync_storage_ = std::make_unique<sync::StoreSyncStorage>(*store_);
  sync_ = std::make_unique<sync::SyncClient>(
      *sync_storage_, std::move(callbacks), [gate = gate_](std::function<void()> task) { gate->post(std::move(task)); },
      std::move(options));
  // Changes of owners the sync client does not use are not sent; the others go out as (timestamp,
  // change) pairs.
  store_->set_local_changes_sink([this](const OwnerId& owner, std::span<const StampedChange> stamped) {
    if (!sync_->uses(owner)) return;
    std::vector<std::pair<Timestamp, DbChange>> changes;
    changes.reserve(stamped.size());
    for (const StampedChange& change : stamped) changes.emplace_back(change.timestamp, change.change);
    sync_->send_local_changes(owner, changes);
  });
}

// The flag absorbs every further call until the posted task runs. That task clears the flag before
// sending, so a batch received afterwards schedules another refresh.
void StoreWorker::schedule_refresh() {
  if (refresh_scheduled_) return;
  refresh_scheduled_ = true;
  thread_.post([this] {
    refresh_scheduled_ = false;
    send_(message("refreshQueries"));
  });
}

}  // namespace jb::store
