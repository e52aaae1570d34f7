/*
 * A least-recently-used cache. find splices a hit to the front of entries_, and insert evicts and
 * finalises the back entry when full. index_ keys are views into list nodes, which never move, so
 * the keys and iterators stay valid.
 */
#include "native/store/db/statement_cache.h"

#include <utility>

namespace jb::store {

// A capacity of 0 becomes 1, so insert always has a slot after evicting.
StatementCache::StatementCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

StatementCache::~StatementCache() { clear(); }

StatementCache::Entry* StatementCache::find(std::string_view sql) {
  const auto found = index_.find(sql);
  if (found == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, found->second);
  return &found->second->second;
}

StatementCache::Entry* StatementCache::insert(std::string sql, Entry entry) {
  if (entries_.size() >= capacity_) {
    auto& oldest = entries_.back();
    // The index entry is erased first, because its key views the string that pop_back destroys.
    index_.erase(oldest.first);
    sqlite3_finalize(oldest.second.statement);
    entries_.pop_back();
  }
  entries_.emplace_front(std::move(sql), entry);
  index_.emplace(entries_.front().first, entries_.begin());
  return &entries_.front().second;
}

void StatementCache::clear() {
  // The index is cleared before the list for the same reason: its keys view the list's strings.
  index_.clear();
  for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.statement);
  entries_.clear();
}

}  // namespace jb::store
