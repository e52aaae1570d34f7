#pragma once
// Values that cross the database driver: what a statement binds and what a
// row holds. SQLite's five storage classes map one to one: null, integer,
// real, text (UTF-8, may contain NUL) and blob.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "native/common/bytes.h"

namespace jb::store {

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes>;

// One result row: its columns in statement order, found by name. A name that
// appears twice (for example two tables' "id" in a join) holds the later
// column's value at the earlier position, as a JavaScript object would.
class Row {
 public:
  using Column = std::pair<std::string, Value>;

  // Null when the row has no column of that name.
  const Value* find(std::string_view name) const;
  const std::vector<Column>& columns() const { return columns_; }
  std::size_t size() const { return columns_.size(); }

  void set(std::string name, Value value);

  bool operator==(const Row&) const = default;

 private:
  std::vector<Column> columns_;
};

// Binds `value` to the 1-based parameter `index`. Text and bytes are bound
// without a copy: `value` must stay alive and unchanged until the statement
// has been stepped and reset (or rebound). An empty byte array binds as an
// empty blob, never as null. Returns SQLite's result code.
int bind_value(sqlite3_stmt* statement, int index, const Value& value);

// Binds values[i] to parameter i + 1 for every value, with bind_value's
// lifetime rule. The caller checks the parameter count beforehand.
int bind_values(sqlite3_stmt* statement, std::span<const Value> values);

// The value of result column `column` of the current row, copied.
Value column_value(sqlite3_stmt* statement, int column);

}  // namespace jb::store
