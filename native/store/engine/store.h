#pragma once
// The store: one database with the account owner, the clock, the change
// log, the last-writer-wins merge into the application tables and the
// fingerprint index. The store worker (one thread, one request at a time)
// drives it; the sync component reads changes back from it and hands it the
// messages it receives.
//
// Every operation that writes runs as one transaction: on failure nothing
// of it stays, and the clock in memory stays as it was too.
//
// Thread: not thread-safe and not tied to a thread; one caller at a time.
// Errors are values (StoreError); a thrown exception (for example from the
// local-changes sink) rolls the transaction back and propagates, and the
// worker turns it into transferable_error().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "native/crypto/secret.h"
#include "native/store/account/owner.h"
#include "native/store/db/database.h"
#include "native/store/engine/change_log.h"
#include "native/store/engine/clock.h"
#include "native/store/engine/db_change.h"
#include "native/store/engine/db_schema.h"
#include "native/store/engine/errors.h"
#include "native/store/engine/sql_timestamp_index.h"
#include "native/store/engine/store_database.h"

namespace jb::store {

struct StoreOptions {
  // 1 to 64 letters, digits, "_" and "-".
  std::string name = "jotter-box";
  // The directory of store1.db; ignored when `in_memory`.
  std::filesystem::path data_dir;
  // A private in-memory database instead of the file (no key involved).
  bool in_memory = false;
  // The key of store1.db; required unless `in_memory`.
  DatabaseKeySource keys;
  // The largest lead of a timestamp over the wall clock, in milliseconds.
  std::int64_t max_drift = kDefaultMaxDrift;
  // One diagnostic line per operation on the standard error stream ("[store]
  // ..."): names, counts and error types only, never values or keys.
  bool enable_logging = false;
  // The account owner of a database created by this start (kept when the
  // database exists already); a new one from 32 random bytes when absent.
  std::optional<account::Owner> external_app_owner;
  // Injected for tests.
  WallClock wall_clock = system_wall_clock;
  RandomUnit index_random = default_random_unit();
};

// One local change and the owner it is written for (the account owner when
// none is given).
struct LocalChange {
  DbChange change;
  std::optional<OwnerId> owner_id;
};

// A restore: the database is emptied and re-created for the account owner of
// `mnemonic`, with `schema` reconciled into it.
struct RestoreRequest {
  crypto::SecretString mnemonic;
  DbSchema schema;
};

class Store {
 public:
  // Called once per owner of a local-changes request, inside its
  // transaction, right after that owner's changes were applied and before
  // the commit: the sync component sends them from here. A throw aborts
  // the request.
  using LocalChangesSink = std::function<void(const OwnerId& owner, std::span<const StampedChange> changes)>;

  // Opens or creates the database, makes the account owner and the clock of
  // a new database, reconciles `schema`, creates the quarantine table when
  // missing and writes the quarantined values `schema` now accepts, all in
  // one transaction. A failure is returned once and leaves no store behind;
  // the worker then answers nothing else.
  static tl::expected<std::unique_ptr<Store>, StoreError> start(StoreOptions options, const DbSchema& schema);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  void set_local_changes_sink(LocalChangesSink sink) { sink_ = std::move(sink); }

  // Stamps every change with the send step, in request order, groups them by
  // owner in the order owners first appear, writes each group (change log,
  // last-writer-wins, index, usage) and saves the clock once. Checks every
  // change first (ValidDbChangeValues). One transaction: a clock error or a
  // database error rejects the whole request.
  tl::expected<void, StoreError> apply_local_changes(std::span<const LocalChange> changes);

  // Merges every message's timestamp into the clock (receive step), writes
  // the messages for `owner` and saves the clock, as one transaction. A
  // timestamp too far ahead (TimestampDriftError) or an invalid change
  // rejects the whole batch and nothing of it is stored.
  tl::expected<void, StoreError> apply_received(const OwnerId& owner, std::span<const StampedChange> messages);

  // The change stored for `owner` under exactly `t` (for sending it); an
  // empty optional when nothing is stored under that timestamp.
  tl::expected<std::optional<DbChange>, StoreError> read_change(const IdBytes& owner, const TimestampBytes& t);

  // Reconciles `schema` in one transaction; later changes are accepted or
  // quarantined by it.
  tl::expected<void, StoreError> ensure_schema(const DbSchema& schema);

  // Drops every table, the store's included, in one transaction. Without a
  // restore the database is left empty and the next start creates a new
  // account owner and node; until then every operation but export fails
  // (TransferableError). With a restore, `restore.schema` is reconciled, the
  // account owner comes from the phrase, the clock is fresh (a new node),
  // and the store goes on with them. An invalid phrase fails before anything is dropped, with an error
  // that does not repeat the phrase.
  tl::expected<void, StoreError> reset(std::optional<RestoreRequest> restore);

  // The whole database as a plain SQLite image.
  tl::expected<Bytes, StoreError> export_database();

  const account::Owner& app_owner() const { return app_owner_; }
  const Timestamp& clock() const { return clock_; }
  // Where the database key is kept; nullopt for in-memory and plain files.
  std::optional<host::DatabaseKeyLocation> key_location() const { return key_location_; }

  // For the sync component and tests; both stay valid for the store's life.
  TimestampIndex& timestamp_index() { return index_; }
  Database& database() { return db_; }

 private:
  Store(StoreOptions options, Database db, std::optional<host::DatabaseKeyLocation> key_location);

  // Runs `fn` in a transaction and reports a failed rollback as
  // SqliteRollbackError.
  template <class F>
  tl::expected<void, StoreError> in_transaction(F&& fn);
  tl::expected<void, StoreError> usable() const;
  void log(std::string_view text) const;

  StoreOptions options_;
  Database db_;
  SqlTimestampIndex index_;
  ChangeLog changes_;
  std::optional<host::DatabaseKeyLocation> key_location_;
  account::Owner app_owner_;
  Timestamp clock_;
  SchemaColumns schema_;
  bool emptied_ = false;  // reset without restore: the database holds no store
  LocalChangesSink sink_;
};

}  // namespace jb::store
