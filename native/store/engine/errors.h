#pragma once
// The store engine's errors as values. Every error is a record whose `type`
// names it when it crosses to the user interface (error_to_json); in C++ it is
// one alternative of StoreError.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/store/db/sqlite_error.h"

namespace jb::store {

// The wall clock gave a time outside the range of Timestamp::millis.
struct TimestampTimeOutOfRangeError {
  bool operator==(const TimestampTimeOutOfRangeError&) const = default;
};

// A timestamp would lead the wall clock by more than the allowed drift.
// `now` is the wall-clock time, `next` the time the clock would take.
struct TimestampDriftError {
  std::int64_t now = 0;
  std::int64_t next = 0;
  bool operator==(const TimestampDriftError&) const = default;
};

// More than 65,536 timestamps in one millisecond.
struct TimestampCounterOverflowError {
  bool operator==(const TimestampCounterOverflowError&) const = default;
};

// A DbChange whose `values` name store-written columns (or one column twice);
// `columns` lists the offending names in the order they appear.
struct ValidDbChangeValuesError {
  std::vector<std::string> columns;
  bool operator==(const ValidDbChangeValuesError&) const = default;
};

// A broken internal invariant: a caller passed arguments that the contract
// rules out, or stored data contradicts itself. It travels to the interface
// in the TransferableError form, like anything thrown inside the worker.
struct InvariantError {
  std::string message;
  bool operator==(const InvariantError&) const = default;
};

// A transaction whose work failed and whose rollback failed too. `error` is
// the work's failure, already in its record form; reported as "SqliteError"
// with `error` and `rollbackError`. SqliteError itself (sqlite_error.h) is
// the failure of a single statement.
struct SqliteRollbackError {
  nlohmann::json error;
  SqliteError rollback_error;
  bool operator==(const SqliteRollbackError&) const = default;
};

// The database key store could not give the key of an existing database, or
// could not store the key of a new one. The database is left untouched.
struct DatabaseKeyError {
  std::string message;
  bool operator==(const DatabaseKeyError&) const = default;
};

inline constexpr std::string_view kInvalidBeginOrEnd = "invalid begin or end";
inline constexpr std::string_view kEveryTimestampMustHaveRows = "Every timestamp must have rows";
inline constexpr std::string_view kInvalidIsoDate = "System clock returned invalid ISO date";

using StoreError = std::variant<TimestampTimeOutOfRangeError, TimestampDriftError, TimestampCounterOverflowError,
                                ValidDbChangeValuesError, InvariantError, SqliteError, SqliteRollbackError,
                                DatabaseKeyError>;

// The record's `type`: "TimestampDriftError", "ValidDbChangeValues", ...;
// "TransferableError" for an InvariantError.
std::string_view error_type(const StoreError& error);

// The record sent to the interface, for example
// {"type": "TimestampDriftError", "now": 1, "next": 300002} or
// {"type": "TransferableError", "error": {"message": "invalid begin or end"}} or
// {"type": "SqliteError", "error": {"message": ..., "code": ...}}.
nlohmann::json error_to_json(const StoreError& error);

// A readable one-line description, for logs and messages: the type, then
// the detail ("SqliteError: no such table: note").
std::string error_text(const StoreError& error);

// The TransferableError record for an exception caught in the worker:
// a std::exception gives {"message": what()}, with a nested exception
// (std::throw_with_nested) as "cause" in the same form; a thrown text gives
// the text itself; a thrown number or boolean the value itself; anything
// else "[Unserializable Object]".
nlohmann::json transferable_error(std::exception_ptr exception);

}  // namespace jb::store
