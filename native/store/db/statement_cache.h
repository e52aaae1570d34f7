#pragma once
// Prepared statements kept by their SQL text, so that statements on hot paths
// are compiled once. Holds at most `capacity` statements; when full, the one
// used longest ago is finalised. Owns every statement it holds and finalises
// them all in clear() and in its destructor. Not thread-safe: it belongs to
// one connection.

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sqlite3.h>

namespace jb::store {

class StatementCache {
 public:
  struct Entry {
    sqlite3_stmt* statement = nullptr;
    bool mutation = false;  // is_mutation() of its SQL, decided once
  };

  explicit StatementCache(std::size_t capacity);
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The entry for `sql`, marked as just used; null when absent. The pointer is
  // valid until the next insert() or clear().
  Entry* find(std::string_view sql);

  // Takes ownership of `statement` under `sql` (which must be absent).
  // Returns the new entry, with the same validity as find()'s.
  Entry* insert(std::string sql, Entry entry);

  // Finalises every statement.
  void clear();

  std::size_t size() const { return entries_.size(); }

 private:
  using List = std::list<std::pair<std::string, Entry>>;
  std::size_t capacity_;
  List entries_;  // most recently used first
  std::unordered_map<std::string_view, List::iterator> index_;  // keys view into entries_
};

}  // namespace jb::store
