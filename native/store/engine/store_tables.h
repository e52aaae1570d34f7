#pragma once
// The store's own tables: creating them for a new (or restored) account
// owner, and reading and writing the configuration row that holds that
// owner and the clock.
//
// Created in this order: `store_version` with its one row (1),
// `store_config` with its one row, `store_history` and its two indexes,
// `store_timestamp` and its index, `store_usage`. The quarantine table
// `store_message_quarantine` is created apart, "if not exists", at every
// start.

#include <tl/expected.hpp>

#include "native/store/account/owner.h"
#include "native/store/db/database.h"
#include "native/store/engine/errors.h"
#include "native/store/engine/timestamp.h"

namespace jb::store {

inline constexpr std::string_view kStoreVersionTable = "store_version";

// Creates every store table but the quarantine and writes the version row
// and the configuration row of `owner` and `clock`. `owner` must be an
// account owner with a valid id and keys of 32 and 16 bytes.
tl::expected<void, StoreError> create_store_tables(Database& db, const account::Owner& owner, const Timestamp& clock);

tl::expected<void, SqliteError> create_quarantine_table(Database& db);

struct StoredConfig {
  account::Owner owner;  // type AppOwner
  Timestamp clock;
};

// The first row of `store_config`. A missing row or a malformed value is an
// InvariantError naming it.
tl::expected<StoredConfig, StoreError> read_store_config(Database& db);

tl::expected<void, SqliteError> save_clock(Database& db, const Timestamp& clock);

// Whether `owner` can be stored as the account owner: a valid OwnerId text
// and keys of the right sizes.
bool valid_app_owner(const account::Owner& owner);

}  // namespace jb::store
