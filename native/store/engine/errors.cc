/*
 * Turns each StoreError alternative into its type name, its interface record and a log line. Each
 * uses std::visit over an Overloaded set that names every alternative, so an alternative added to
 * StoreError must get a case in all three. transferable_error rethrows a caught exception to learn
 * its type and builds the record recursively through nested exceptions.
 */
#include "native/store/engine/errors.h"

#include <type_traits>

#include "native/common/overloaded.h"

namespace jb::store {
namespace {

// The "error" part of a TransferableError: what a structured copy of the
// thrown value would hold.
nlohmann::json thrown_value(std::exception_ptr exception) {
  try {
    // Rethrowing is the only standard way to inspect what an exception_ptr holds; the catch
    // clauses below are tried in order.
    std::rethrow_exception(exception);
  } catch (const std::exception& error) {
    nlohmann::json record = {{"message", error.what()}};
    // std::throw_with_nested throws a type that derives from both the outer exception and
    // std::nested_exception, so the cast finds the inner one. The recursion follows a chain of any
    // depth, for example "open failed" with cause "bad page".
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
        nested != nullptr && nested->nested_ptr() != nullptr) {
      record["cause"] = thrown_value(nested->nested_ptr());
    }
    return record;
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text;
  } catch (bool value) {
    return value;
  } catch (int value) {
    return value;
  } catch (long value) {
    return value;
  } catch (long long value) {
    return value;
  } catch (unsigned value) {
    return value;
  } catch (unsigned long value) {
    return value;
  } catch (unsigned long long value) {
    return value;
  } catch (double value) {
    return value;
  } catch (...) {
    return "[Unserializable Object]";
  }
}

}  // namespace

std::string_view error_type(const StoreError& error) {
  // Both SQLite alternatives share the type "SqliteError"; only the `rollbackError` field tells a
  // failed rollback apart.
  return std::visit(Overloaded{
                        [](const TimestampTimeOutOfRangeError&) { return "TimestampTimeOutOfRangeError"; },
                        [](const TimestampDriftError&) { return "TimestampDriftError"; },
                        [](const TimestampCounterOverflowError&) { return "TimestampCounterOverflowError"; },
                        [](const ValidDbChangeValuesError&) { return "ValidDbChangeValues"; },
                        [](const InvariantError&) { return "TransferableError"; },
                        [](const SqliteError&) { return "SqliteError"; },
                        [](const SqliteRollbackError&) { return "SqliteError"; },
                        [](const DatabaseKeyError&) { return "DatabaseKeyError"; },
                    },
                    error);
}

nlohmann::json error_to_json(const StoreError& error) {
  nlohmann::json record = {{"type", error_type(error)}};
  std::visit(Overloaded{
                 [](const TimestampTimeOutOfRangeError&) {},
                 [&](const TimestampDriftError& drift) {
                   record["now"] = drift.now;
                   record["next"] = drift.next;
                 },
                 [](const TimestampCounterOverflowError&) {},
                 [&](const ValidDbChangeValuesError& values) { record["columns"] = values.columns; },
                 [&](const InvariantError& invariant) { record["error"] = {{"message", invariant.message}}; },
                 [&](const SqliteError& sqlite) { record = to_json(sqlite); },
                 [&](const SqliteRollbackError& failure) {
                   record["error"] = failure.error;
                   // The work's failure is already a record; the rollback's failure is nested as a
                   // full SqliteError record.
                   record["rollbackError"] = to_json(failure.rollback_error);
                 },
                 [&](const DatabaseKeyError& key) { record["error"] = {{"message", key.message}}; },
             },
             error);
  return record;
}

std::string error_text(const StoreError& error) {
  std::string text(error_type(error));
  std::visit(Overloaded{
                 [](const TimestampTimeOutOfRangeError&) {},
                 [&](const TimestampDriftError& drift) {
                   text += ": now " + std::to_string(drift.now) + ", next " + std::to_string(drift.next);
                 },
                 [](const TimestampCounterOverflowError&) {},
                 [&](const ValidDbChangeValuesError& values) {
                   for (std::size_t i = 0; i < values.columns.size(); ++i) {
                     // Columns {"createdAt", "id"} give "ValidDbChangeValues: createdAt, id"; an
                     // empty list leaves the type alone.
                     text += (i == 0 ? ": " : ", ") + values.columns[i];
                   }
                 },
                 [&](const InvariantError& invariant) { text += ": " + invariant.message; },
                 [&](const SqliteError& sqlite) { text += ": " + sqlite.message; },
                 [&](const SqliteRollbackError& failure) {
                   // The work's failure is held only as a record, so it is written as compact
                   // JSON.
                   text += ": " + failure.error.dump() + "; rollback failed: " + failure.rollback_error.message;
                 },
                 [&](const DatabaseKeyError& key) { text += ": " + key.message; },
             },
             error);
  return text;
}

nlohmann::json transferable_error(std::exception_ptr exception) {
  return {{"type", "TransferableError"}, {"error", thrown_value(exception)}};
}

}  // namespace jb::store
