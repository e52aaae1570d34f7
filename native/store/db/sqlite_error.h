#pragma once
// The error record of every database operation, "SqliteError", and the
// failure of a transaction, which may carry a failed rollback as well.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace jb::store {

struct SqliteError {
  static constexpr std::string_view kType = "SqliteError";

  bool operator==(const SqliteError&) const = default;

  // SQLite's text, sometimes followed by a detail in parentheses. Never holds
  // key material or bound parameter values.
  std::string message;
  // SQLite's extended result code (SQLITE_NOTADB for a wrong key or a damaged
  // page); SQLITE_MISUSE for a misuse the driver detected itself.
  int code = 0;
};

// Why a transaction did not commit. `error` is the function's own failure, or
// the failure of "begin;" or "commit;" converted into E. When `rollback_error`
// is set the rollback after `error` failed too, and the whole is reported as
// "SqliteError" carrying both (`error` and `rollbackError`).
template <class E>
struct TransactionError {
  E error;
  std::optional<SqliteError> rollback_error;
};

// {"type": "SqliteError", "error": {"message", "code"}}.
nlohmann::json to_json(const SqliteError& error);

// The error record of a failed transaction. `error_to_json` turns E into its
// record; with a rollback failure the result is
// {"type": "SqliteError", "error": <E's record>, "rollbackError": <record>}.
template <class E, class ToJson>
nlohmann::json to_json(const TransactionError<E>& failure, ToJson&& error_to_json) {
  nlohmann::json error = error_to_json(failure.error);
  if (!failure.rollback_error) return error;
  return {{"type", SqliteError::kType},
          {"error", std::move(error)},
          {"rollbackError", to_json(*failure.rollback_error)}};
}

}  // namespace jb::store
