/*
 * Collects, in order, every column name of a change that the store writes itself or that repeats
 * an earlier name.
 */
#include "native/store/engine/db_change.h"

#include <algorithm>
#include <set>

namespace jb::store {

tl::expected<void, StoreError> validate_db_change(const DbChange& change) {
  std::vector<std::string> offending;
  std::set<std::string_view> seen;
  for (const auto& [column, value] : change.values) {
    const bool store_written =
        std::find(std::begin(kStoreWrittenColumns), std::end(kStoreWrittenColumns), column) !=
        std::end(kStoreWrittenColumns);
    // Store-written names never enter `seen` and are listed at every occurrence; any other name is
    // listed from its second occurrence on.
    if (store_written || !seen.insert(column).second) offending.push_back(column);
  }
  if (!offending.empty()) return tl::unexpected(StoreError(ValidDbChangeValuesError{std::move(offending)}));
  return {};
}

}  // namespace jb::store
