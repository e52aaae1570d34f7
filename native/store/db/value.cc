/*
 * Converts between the Value variant and SQLite statements and holds result rows by column name.
 * bind_value hands each alternative to the matching sqlite3_bind call, bind_values numbers the
 * parameters from one in span order, and column_value reads a cell back by its storage class. Row
 * keeps its columns as an ordered vector of name and value pairs that is searched linearly, so set
 * either overwrites the first column with that name in place or appends a new one.
 */
#include "native/store/db/value.h"

namespace jb::store {

// A linear scan where the first match wins; set never stores a name twice, so the first match is
// the only one.
const Value* Row::find(std::string_view name) const {
  for (const Column& column : columns_) {
    if (column.first == name) return &column.second;
  }
  return nullptr;
}

// A repeated name keeps its place: set("id", 1), set("x", 2), set("id", 3) leaves [id=3, x=2].
void Row::set(std::string name, Value value) {
  for (Column& column : columns_) {
    if (column.first == name) {
      column.second = std::move(value);
      return;
    }
  }
  columns_.emplace_back(std::move(name), std::move(value));
}

int bind_value(sqlite3_stmt* statement, int index, const Value& value) {
  struct Binder {
    sqlite3_stmt* statement;
    int index;
    int operator()(std::nullptr_t) const { return sqlite3_bind_null(statement, index); }
    int operator()(std::int64_t number) const { return sqlite3_bind_int64(statement, index, number); }
    int operator()(double number) const { return sqlite3_bind_double(statement, index, number); }
    int operator()(const std::string& text) const {
      // SQLITE_STATIC tells SQLite not to copy the text, which is where the lifetime rule on
      // bind_value comes from; the explicit size keeps embedded NUL bytes.
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int operator()(const Bytes& bytes) const {
      // A null data pointer would bind SQL NULL instead of an empty blob.
      if (bytes.empty()) return sqlite3_bind_zeroblob(statement, index, 0);
      return sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
  };
  // The active alternative picks the overload, so every alternative of Value needs one or
  // std::visit does not compile.
  return std::visit(Binder{statement, index}, value);
}

int bind_values(sqlite3_stmt* statement, std::span<const Value> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Parameters are 1-based, so values[0] binds to ?1. The first failing code stops the loop and
    // leaves the earlier parameters bound.
    if (const int rc = bind_value(statement, static_cast<int>(i + 1), values[i]); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

Value column_value(sqlite3_stmt* statement, int column) {
  // Dispatches on the storage class of this cell, not on the column's declared type; SQLITE_NULL
  // goes to the default branch.
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return std::int64_t{sqlite3_column_int64(statement, column)};
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      // A null text pointer becomes an empty string rather than SQL NULL.
      return text == nullptr ? std::string() : std::string(text, size);
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      // A zero-length blob can come back as a null pointer; it becomes an empty Bytes, matching
      // how an empty Bytes is bound.
      return data == nullptr ? Bytes() : Bytes(data, data + size);
    }
    default:
      return nullptr;
  }
}

}  // namespace jb::store
