/*
 * Runs the store's operations over one Database. start checks the options, opens the database (in
 * memory or keyed file) and, in one transaction, either reads the saved owner and clock or creates
 * them with the store tables, then reconciles the schema, creates the quarantine table and replays
 * it. Each write copies clock_ into a local Clock, advances it, saves it inside the transaction
 * and copies it back only after commit, so a rollback leaves the clock in memory unchanged. reset
 * drops every table and may rebuild them; after a plain reset usable() refuses everything except
 * reset and export_database.
 */
#include "native/store/engine/store.h"

#include <algorithm>
#include <cctype>

#include "native/common/log.h"
#include "native/store/db/sql_text.h"
#include "native/store/engine/store_tables.h"

namespace jb::store {
namespace {

// The cast to unsigned char is needed because std::isalnum is undefined for negative char values;
// "my-store_1" passes, "a b" fails on the space.
bool valid_store_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
  });
}

tl::unexpected<StoreError> invariant(std::string message) {
  return tl::unexpected(StoreError(InvariantError{std::move(message)}));
}

tl::unexpected<StoreError> sql_failure(SqliteError error) { return tl::unexpected(StoreError(std::move(error))); }

// Returns the first invalid change's error; an empty span passes.
tl::expected<void, StoreError> validate_changes(std::span<const StampedChange> messages) {
  for (const StampedChange& message : messages) {
    if (auto valid = validate_db_change(message.change); !valid) return valid;
  }
  return {};
}

// Skips SQLite's internal sqlite_ tables and any row whose name is not text. The first failed drop
// ends the loop; the caller's transaction undoes the earlier drops.
tl::expected<void, StoreError> drop_every_table(Database& db) {
  auto rows = db.read("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  if (!rows) return sql_failure(std::move(rows.error()));
  for (const Row& row : *rows) {
    const Value* name = row.find("name");
    const auto* text = name != nullptr ? std::get_if<std::string>(name) : nullptr;
    if (text == nullptr) continue;
    if (auto dropped = db.execute("drop table " + quote_identifier(*text) + ";"); !dropped) {
      return sql_failure(std::move(dropped.error()));
    }
  }
  return {};
}

}  // namespace

// The initializers run in declaration order: index_ needs db_ and options_.index_random, and
// changes_ needs db_ and index_, so reordering those members in the class would pass unbuilt
// objects.
Store::Store(StoreOptions options, Database db, std::optional<host::DatabaseKeyLocation> key_location)
    : options_(std::move(options)),
      db_(std::move(db)),
      index_(db_, options_.index_random),
      changes_(db_, index_),
      key_location_(key_location) {}

Store::~Store() = default;

// When the rollback also failed, the original error is turned into JSON and reported together with
// the rollback error; otherwise the original error is returned.
template <class F>
tl::expected<void, StoreError> Store::in_transaction(F&& fn) {
  auto done = db_.transaction(std::forward<F>(fn));
  if (done) return {};
  if (done.error().rollback_error) {
    return tl::unexpected(
        StoreError(SqliteRollbackError{error_to_json(done.error().error), std::move(*done.error().rollback_error)}));
  }
  return tl::unexpected(std::move(done.error().error));
}

void Store::log(std::string_view text) const {
  if (options_.enable_logging) log_line("store", text);
}

tl::expected<void, StoreError> Store::usable() const {
  if (emptied_) return invariant("The store was reset and holds no database until it is started again");
  return {};
}

// Every option is checked before a database is opened.
tl::expected<std::unique_ptr<Store>, StoreError> Store::start(StoreOptions options, const DbSchema& schema) {
  if (!valid_store_name(options.name)) {
    return invariant("The store name must be 1 to 64 letters, digits, \"_\" or \"-\"");
  }
  if (options.external_app_owner && !valid_app_owner(*options.external_app_owner)) {
    return invariant("The account owner has an invalid id or keys");
  }
  if (!options.in_memory && (!options.keys.load || !options.keys.get_or_create)) {
    return invariant("The store needs a database key source");
  }

  // A placeholder; both branches below overwrite it.
  tl::expected<OpenedDatabase, StoreError> opened = tl::unexpected(StoreError(InvariantError{}));
  if (options.in_memory) {
    auto db = Database::open_in_memory();
    if (!db) return sql_failure(std::move(db.error()));
    opened = OpenedDatabase{std::move(*db), std::nullopt};
  } else {
    opened = open_store_database(options.data_dir, options.keys);
    if (!opened) return tl::unexpected(std::move(opened.error()));
  }
  // new is used because the constructor is private and std::make_unique cannot reach it.
  std::unique_ptr<Store> store(new Store(std::move(options), std::move(opened->db), opened->key_location));
  Store& self = *store;

  // The presence of the version table decides between loading an existing store and creating a new
  // one.
  auto started = self.in_transaction([&]() -> tl::expected<void, StoreError> {
    auto tables = list_tables(self.db_);
    if (!tables) return sql_failure(std::move(tables.error()));
    if (tables->contains(kStoreVersionTable)) {
      auto config = read_store_config(self.db_);
      if (!config) return tl::unexpected(std::move(config.error()));
      self.app_owner_ = std::move(config->owner);
      self.clock_ = config->clock;
    } else {
      if (self.options_.external_app_owner) {
        // The external owner is moved out and the option reset so options_ no longer keeps a copy.
        self.app_owner_ = std::move(*self.options_.external_app_owner);
        self.options_.external_app_owner.reset();
      } else {
        self.app_owner_ = account::create_app_owner();
      }
      self.clock_ = new_clock();
      if (auto created = create_store_tables(self.db_, self.app_owner_, self.clock_); !created) return created;
    }
    if (auto reconciled = reconcile_schema(self.db_, schema, *tables); !reconciled) {
      return sql_failure(std::move(reconciled.error()));
    }
    if (auto created = create_quarantine_table(self.db_); !created) return sql_failure(std::move(created.error()));
    self.schema_ = SchemaColumns(schema);
    // The replay's result becomes the transaction's result, so a failed replay undoes the whole
    // start.
    return self.changes_.replay_quarantine(self.schema_);
  });
  // Returning the error destroys the unique_ptr, so no store outlives a failed start.
  if (!started) {
    self.log("start failed: " + std::string(error_type(started.error())));
    return tl::unexpected(std::move(started.error()));
  }
  self.log("started");
  return store;
}

// Every change is validated before the clock or the database is touched.
tl::expected<void, StoreError> Store::apply_local_changes(std::span<const LocalChange> changes) {
  if (auto ok = usable(); !ok) return ok;
  for (const LocalChange& local : changes) {
    if (auto valid = validate_db_change(local.change); !valid) return valid;
  }
  const auto app_owner_id = Id::parse(app_owner_.id);
  if (!app_owner_id) return invariant("The account owner has an invalid id");

  Clock clock(clock_, options_.wall_clock, options_.max_drift);
  auto applied = in_transaction([&]() -> tl::expected<void, StoreError> {
    // Groups keep the order in which owners first appear; the changes for owners A, B, A become A
    // with changes 1 and 3, then B with change 2, each stamped in request order.
    std::vector<std::pair<OwnerId, std::vector<StampedChange>>> owners;
    for (const LocalChange& local : changes) {
      auto stamped = clock.send();
      if (!stamped) return tl::unexpected(std::move(stamped.error()));
      const OwnerId owner = local.owner_id.value_or(*app_owner_id);
      auto group = std::find_if(owners.begin(), owners.end(), [&](const auto& entry) { return entry.first == owner; });
      if (group == owners.end()) group = owners.insert(owners.end(), {owner, {}});
      group->second.push_back({*stamped, local.change});
    }
    for (const auto& [owner, stamped] : owners) {
      if (auto written = changes_.apply_messages(owner, stamped, schema_); !written) return written;
      // The sink runs inside the transaction, before the clock is saved and before commit; a throw
      // rolls everything back.
      if (sink_) sink_(owner, stamped);
    }
    if (auto saved = save_clock(db_, clock.current()); !saved) return sql_failure(std::move(saved.error()));
    return {};
  });
  if (!applied) {
    log("local changes refused: " + std::string(error_type(applied.error())));
    return applied;
  }
  // Only after a successful commit does the advanced clock reach clock_.
  clock_ = clock.current();
  log("applied " + std::to_string(changes.size()) + " local changes");
  return {};
}

// Every timestamp is merged before anything is written, so a single drifting timestamp rejects the
// whole batch.
tl::expected<void, StoreError> Store::apply_received(const OwnerId& owner, std::span<const StampedChange> messages) {
  if (auto ok = usable(); !ok) return ok;
  if (auto valid = validate_changes(messages); !valid) return valid;

  Clock clock(clock_, options_.wall_clock, options_.max_drift);
  auto applied = in_transaction([&]() -> tl::expected<void, StoreError> {
    for (const StampedChange& message : messages) {
      if (auto merged = clock.receive(message.timestamp); !merged) return merged;
    }
    if (auto written = changes_.apply_messages(owner, messages, schema_); !written) return written;
    if (auto saved = save_clock(db_, clock.current()); !saved) return sql_failure(std::move(saved.error()));
    return {};
  });
  if (!applied) {
    log("received changes refused: " + std::string(error_type(applied.error())));
    return applied;
  }
  clock_ = clock.current();
  log("stored " + std::to_string(messages.size()) + " received changes");
  return {};
}

tl::expected<std::optional<DbChange>, StoreError> Store::read_change(const IdBytes& owner, const TimestampBytes& t) {
  if (auto ok = usable(); !ok) return tl::unexpected(std::move(ok.error()));
  return changes_.read_change(owner, t);
}

// schema_ changes only after the commit, so a failed reconcile keeps the old columns.
tl::expected<void, StoreError> Store::ensure_schema(const DbSchema& schema) {
  if (auto ok = usable(); !ok) return ok;
  auto reconciled = in_transaction([&]() -> tl::expected<void, StoreError> {
    auto tables = list_tables(db_);
    if (!tables) return sql_failure(std::move(tables.error()));
    if (auto done = reconcile_schema(db_, schema, *tables); !done) return sql_failure(std::move(done.error()));
    return {};
  });
  if (!reconciled) {
    log("schema refused: " + std::string(error_type(reconciled.error())));
    return reconciled;
  }
  schema_ = SchemaColumns(schema);
  log("schema reconciled");
  return {};
}

// reset does not check usable(), so it also runs on a store already emptied.
tl::expected<void, StoreError> Store::reset(std::optional<RestoreRequest> restore) {
  std::optional<account::Owner> restored_owner;
  if (restore) {
    // The phrase is parsed before the transaction, so an invalid one drops nothing.
    auto owner = account::app_owner_from_mnemonic(restore->mnemonic.view());
    // The account module's message repeats the phrase; a phrase with one
    // wrong word is still nearly the whole secret, so it is not passed on.
    if (!owner) return invariant("Invalid BIP39 mnemonic");
    restored_owner = std::move(*owner);
  }
  // The fresh clock and the restored owner reach the members only after the commit.
  const Timestamp fresh_clock = new_clock();

  auto done = in_transaction([&]() -> tl::expected<void, StoreError> {
    if (auto dropped = drop_every_table(db_); !dropped) return dropped;
    // Without a restore the transaction commits right after the drops.
    if (!restore) return {};
    // The tables are listed again after the drops, so the reconcile starts from an empty database.
    auto tables = list_tables(db_);
    if (!tables) return sql_failure(std::move(tables.error()));
    if (auto reconciled = reconcile_schema(db_, restore->schema, *tables); !reconciled) {
      return sql_failure(std::move(reconciled.error()));
    }
    if (auto created = create_store_tables(db_, *restored_owner, fresh_clock); !created) return created;
    // Received changes for undeclared columns go to the quarantine; without
    // the table they would fail until the next start.
    if (auto created = create_quarantine_table(db_); !created) return sql_failure(std::move(created.error()));
    return {};
  });
  if (!done) {
    log("reset failed: " + std::string(error_type(done.error())));
    return done;
  }
  if (restore) {
    app_owner_ = std::move(*restored_owner);
    clock_ = fresh_clock;
    schema_ = SchemaColumns(restore->schema);
    emptied_ = false;
    log("restored");
  } else {
    // Every later operation except reset and export_database now fails in usable() until the next
    // start.
    emptied_ = true;
    log("reset");
  }
  return {};
}

// Does not check usable(), so an emptied database can still be exported.
tl::expected<Bytes, StoreError> Store::export_database() {
  auto bytes = db_.export_bytes();
  if (!bytes) return sql_failure(std::move(bytes.error()));
  return std::move(*bytes);
}

}  // namespace jb::store
