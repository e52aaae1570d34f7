#pragma once
// One change of one application row, as the interface asks for it and as a
// received message carries it once decrypted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/store/engine/errors.h"
#include "native/store/engine/id.h"
#include "native/store/engine/timestamp.h"

namespace jb::store {

// A value of an application column: null, integer, real, text or bytes.
using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes>;

struct DbChange {
  std::string table;
  Id id;
  // Column name and value, in the order the change gives them; that order is
  // the order in which the columns are written.
  std::vector<std::pair<std::string, DbValue>> values;
  bool is_insert = false;
  std::optional<bool> is_delete;  // nullopt: the change does not touch `isDeleted`

  bool operator==(const DbChange&) const = default;
};

// A change with the timestamp it was stamped with: a local change after the
// send step, or a received message once decrypted.
struct StampedChange {
  Timestamp timestamp;
  DbChange change;
  bool operator==(const StampedChange&) const = default;
};

// The columns that only the store writes; `values` may not name them.
inline constexpr std::string_view kStoreWrittenColumns[] = {"createdAt", "updatedAt", "isDeleted", "ownerId", "id"};

// The "ValidDbChangeValues" check: fails listing every column of `values`
// that is store-written or appears a second time (a change is a map from
// column to value, so a name given twice has no meaning).
tl::expected<void, StoreError> validate_db_change(const DbChange& change);

}  // namespace jb::store
