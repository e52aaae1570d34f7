#include "native/store/engine/sql_timestamp_index.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

namespace jb::store {
namespace {

// Bounds for walks that start before every element or run past every one:
// an empty blob sorts before any timestamp, 17 bytes of 0xff after any.
const Value kBeforeAll = Value(Bytes{});
const Value kBeyondAll = Value(Bytes(17, 0xff));

constexpr std::string_view kCreateTable =
    "create table \"store_timestamp\" (\"ownerId\" blob not null, \"t\" blob not null, \"h1\" integer, "
    "\"h2\" integer, \"c\" integer, \"l\" integer not null, primary key (\"ownerId\", \"t\")) strict;";
constexpr std::string_view kCreateIndex =
    "create index \"store_timestamp_index\" on \"store_timestamp\" (\"ownerId\", \"l\", \"t\", \"h1\", \"h2\", "
    "\"c\");";

// The elements of one level between two bounds (both exclusive), in order.
constexpr std::string_view kLevelRange =
    "SELECT t, h1, h2, c FROM store_timestamp WHERE ownerId = ?1 AND l = ?2 AND t > ?3 AND t < ?4 ORDER BY t";

constexpr std::string_view kTopLevel = "SELECT max(l) AS top FROM store_timestamp WHERE ownerId = ?1";

constexpr std::string_view kNextElement =
    "SELECT t FROM store_timestamp WHERE ownerId = ?1 AND t > ?2 ORDER BY t LIMIT ?3";

constexpr std::string_view kInsert =
    "INSERT INTO store_timestamp (ownerId, t, h1, h2, c, l) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

constexpr std::string_view kUpdateSpan = "UPDATE store_timestamp SET h1 = ?3, h2 = ?4, c = ?5 WHERE ownerId = ?1 AND t = ?2";

constexpr std::string_view kRows = "SELECT t, l, h1, h2, c FROM store_timestamp WHERE ownerId = ?1 ORDER BY t";

// The number of elements below ?2, as one statement: from the top level
// down, the counts of the level's elements after the last element taken so
// far and below the bound. Those lie before the next element of any higher
// level (all of which below the bound were taken already), so their spans
// are disjoint and reach exactly to the last of them.
const std::string kCountBelow =
    "WITH RECURSIVE walk(lv, cur, total) AS (SELECT " + std::to_string(kMaxIndexLevel + 1) +
    ", X'', 0 UNION ALL SELECT walk.lv - 1, "
    "coalesce((SELECT max(t) FROM store_timestamp WHERE ownerId = ?1 AND l = walk.lv - 1 AND t > walk.cur "
    "AND t < ?2), walk.cur), "
    "walk.total + coalesce((SELECT sum(c) FROM store_timestamp WHERE ownerId = ?1 AND l = walk.lv - 1 "
    "AND t > walk.cur AND t < ?2), 0) "
    "FROM walk WHERE walk.lv > 1) SELECT total FROM walk WHERE lv = 1";

// What an addition reads before it writes, in one statement of single-row
// parts, each tagged with its kind:
//   0 the element itself, when present
//   1 per level, the greatest element of that level below it
//   2 per level from 2 up, the smallest element of that level above it
//   3 the smallest element above it, 4 the greatest below it (these check
//     the "append" and "prepend" shortcuts)
enum PartKind { kSelf = 0, kPrevious = 1, kNext = 2, kSuccessor = 3, kPredecessor = 4 };

std::string part(PartKind kind, std::string_view condition, bool descending) {
  return "SELECT * FROM (SELECT " + std::to_string(kind) +
         " AS k, l, t, h1, h2, c FROM store_timestamp WHERE ownerId = ?1 AND " + std::string(condition) +
         " ORDER BY t" + (descending ? " DESC" : "") + " LIMIT 1)";
}

// `previous`: whether the greatest element of each level below it is read;
// only an element of level 2 or more collects nodes below it.
std::string neighbourhood_sql(AddStrategy strategy, bool previous) {
  // Presence needs the key only, which the primary key's index holds.
  std::string sql = "SELECT 0 AS k, 0 AS l, t, 0 AS h1, 0 AS h2, 0 AS c FROM store_timestamp WHERE ownerId = ?1 AND t = ?2";
  const auto add = [&sql](const std::string& next) { sql += " UNION ALL " + next; };
  for (int level = 1; level <= kMaxIndexLevel; ++level) {
    const std::string at = "l = " + std::to_string(level) + " AND ";
    if (previous) add(part(kPrevious, at + "t < ?2", true));
    if (strategy != AddStrategy::kAppend && level >= 2) add(part(kNext, at + "t > ?2", false));
  }
  if (strategy == AddStrategy::kAppend) add(part(kSuccessor, "t > ?2", false));
  if (strategy == AddStrategy::kPrepend) add(part(kPredecessor, "t < ?2", true));
  return sql;
}

const std::array<std::string, 5> kNeighbourhood = {
    neighbourhood_sql(AddStrategy::kAppend, false), neighbourhood_sql(AddStrategy::kAppend, true),
    neighbourhood_sql(AddStrategy::kPrepend, false), neighbourhood_sql(AddStrategy::kInsert, false),
    neighbourhood_sql(AddStrategy::kInsert, true)};

const std::string& neighbourhood(AddStrategy strategy, bool previous) {
  switch (strategy) {
    case AddStrategy::kAppend:
      return kNeighbourhood[previous ? 1 : 0];
    case AddStrategy::kPrepend:
      return kNeighbourhood[2];  // nothing lies before it
    case AddStrategy::kInsert:
      break;
  }
  return kNeighbourhood[previous ? 4 : 3];
}

tl::unexpected<StoreError> invalid_begin_or_end() {
  return tl::unexpected(StoreError(InvariantError{std::string(kInvalidBeginOrEnd)}));
}

tl::unexpected<StoreError> sql_failure(SqliteError error) { return tl::unexpected(StoreError(std::move(error))); }

Value blob(const TimestampBytes& t) { return Value(Bytes(t.begin(), t.end())); }

std::int64_t integer(const Row& row, std::string_view name) {
  const Value* value = row.find(name);
  if (value == nullptr) return 0;
  if (const auto* number = std::get_if<std::int64_t>(value)) return *number;
  return 0;  // the columns are nullable in the table; the index itself always writes them
}

// A stored `t` that is not 16 bytes is a corrupt row; it breaks the order the
// walks rely on, so it is reported instead of guessed around.
tl::expected<TimestampBytes, StoreError> timestamp(const Row& row) {
  const Value* value = row.find("t");
  const Bytes* bytes = value != nullptr ? std::get_if<Bytes>(value) : nullptr;
  if (bytes == nullptr || bytes->size() != 16) {
    return tl::unexpected(StoreError(InvariantError{"store_timestamp holds a malformed timestamp"}));
  }
  TimestampBytes t;
  std::copy(bytes->begin(), bytes->end(), t.begin());
  return t;
}

struct Node {
  TimestampBytes t{};
  FingerprintHalves fingerprint;
  std::int64_t count = 0;
};

tl::expected<Node, StoreError> node(const Row& row) {
  auto t = timestamp(row);
  if (!t) return tl::unexpected(std::move(t.error()));
  return Node{*t, {integer(row, "h1"), integer(row, "h2")}, integer(row, "c")};
}

}  // namespace

tl::expected<void, SqliteError> create_timestamp_table(Database& db) {
  if (auto created = db.execute(kCreateTable); !created) return tl::unexpected(std::move(created.error()));
  if (auto created = db.execute(kCreateIndex); !created) return tl::unexpected(std::move(created.error()));
  return {};
}

// The reads of one operation for one owner. Walks for several ends share
// their upper steps, so the elements of a level after a given element are
// read once per operation.
struct SqlTimestampIndex::Walk {
  // The first `end` elements: their count, fingerprint and the last of them.
  struct Prefix {
    std::int64_t count = 0;
    FingerprintHalves fingerprint;
    std::optional<TimestampBytes> last;  // nullopt: before every element
  };

  Database& db;
  Value owner;
  std::optional<int> top;
  std::map<std::pair<int, std::optional<TimestampBytes>>, std::vector<Node>> levels;

  tl::expected<int, StoreError> top_level() {
    if (top) return *top;
    const Value params[] = {owner};
    auto rows = db.read(kTopLevel, params);
    if (!rows) return sql_failure(std::move(rows.error()));
    top = rows->empty() ? 0 : static_cast<int>(integer(rows->front(), "top"));
    return *top;
  }

  // The elements of `level` after `after` and before the next element of any
  // higher level. The walks only ask for (level, after) pairs where that next
  // element is `limit`, so the pair alone keys the result.
  tl::expected<const std::vector<Node>*, StoreError> level_after(int level, const std::optional<TimestampBytes>& after,
                                                                 const std::optional<TimestampBytes>& limit) {
    const auto key = std::make_pair(level, after);
    if (const auto it = levels.find(key); it != levels.end()) return &it->second;
    const Value params[] = {owner, Value(std::int64_t{level}), after ? blob(*after) : kBeforeAll,
                            limit ? blob(*limit) : kBeyondAll};
    auto rows = db.read(kLevelRange, params);
    if (!rows) return sql_failure(std::move(rows.error()));
    std::vector<Node> nodes;
    nodes.reserve(rows->size());
    for (const Row& row : *rows) {
      auto next = node(row);
      if (!next) return tl::unexpected(std::move(next.error()));
      nodes.push_back(*next);
    }
    return &levels.emplace(key, std::move(nodes)).first->second;
  }

  // Takes whole spans while they fit into `end`; a span that would pass
  // `end` becomes the limit of the levels below, where the remaining
  // elements lie. nullopt when the owner has fewer than `end` elements.
  tl::expected<std::optional<Prefix>, StoreError> prefix(std::int64_t end) {
    Prefix result;
    if (end == 0) return result;
    auto top_level_found = top_level();
    if (!top_level_found) return tl::unexpected(std::move(top_level_found.error()));
    std::optional<TimestampBytes> limit;
    for (int level = *top_level_found; level >= 1; --level) {
      auto nodes = level_after(level, result.last, limit);
      if (!nodes) return tl::unexpected(std::move(nodes.error()));
      for (const Node& next : **nodes) {
        if (result.count + next.count > end) {
          limit = next.t;
          break;
        }
        result.count += next.count;
        result.fingerprint ^= next.fingerprint;
        result.last = next.t;
        if (result.count == end) return result;
      }
    }
    return std::optional<Prefix>();
  }

  tl::expected<std::int64_t, StoreError> count_below(const Value& bound) {
    const Value params[] = {owner, bound};
    auto rows = db.read(kCountBelow, params);
    if (!rows) return sql_failure(std::move(rows.error()));
    return rows->empty() ? 0 : integer(rows->front(), "total");
  }

  // Up to `limit` elements after `after` (from the first when nullopt).
  tl::expected<std::vector<TimestampBytes>, StoreError> elements_after(const std::optional<TimestampBytes>& after,
                                                                      std::int64_t limit) {
    const Value params[] = {owner, after ? blob(*after) : kBeforeAll, Value(limit)};
    auto rows = db.read(kNextElement, params);
    if (!rows) return sql_failure(std::move(rows.error()));
    std::vector<TimestampBytes> elements;
    elements.reserve(rows->size());
    for (const Row& row : *rows) {
      auto t = timestamp(row);
      if (!t) return tl::unexpected(std::move(t.error()));
      elements.push_back(*t);
    }
    return elements;
  }
};

SqlTimestampIndex::SqlTimestampIndex(Database& db, RandomUnit random) : db_(db), random_(std::move(random)) {}

tl::expected<bool, StoreError> SqlTimestampIndex::add(const IdBytes& owner, const TimestampBytes& t,
                                                      AddStrategy strategy) {
  const int level = draw_level(random_);
  const Value owner_value = blob(owner);
  const Value t_value = blob(t);
  const Value params[] = {owner_value, t_value};

  std::array<std::optional<Node>, kMaxIndexLevel + 1> previous;  // [L]: greatest of level L below t
  std::array<std::optional<Node>, kMaxIndexLevel + 1> next;      // [L]: smallest of level L above t
  for (;;) {
    auto rows = db_.read(neighbourhood(strategy, level >= 2), params);
    if (!rows) return sql_failure(std::move(rows.error()));
    bool shortcut_holds = true;
    for (const Row& row : *rows) {
      const auto kind = integer(row, "k");
      if (kind == kSelf) return false;
      // The strategies are shortcuts that hold only in their position;
      // trusting a wrong one would leave spans that no later addition repairs.
      if (kind == kSuccessor || kind == kPredecessor) {
        shortcut_holds = false;
        continue;
      }
      auto found = node(row);
      if (!found) return tl::unexpected(std::move(found.error()));
      const auto row_level = integer(row, "l");
      if (row_level < 1 || row_level > kMaxIndexLevel) {
        return tl::unexpected(StoreError(InvariantError{"store_timestamp holds a level outside 1 to 10"}));
      }
      (kind == kPrevious ? previous : next)[static_cast<std::size_t>(row_level)] = *found;
    }
    if (shortcut_holds) break;
    strategy = AddStrategy::kInsert;
  }

  // below[L]: XOR and count of the collected nodes of levels under L. The
  // collected nodes of level L are the level-L elements between the last
  // element of level above L before t and t.
  struct Stretch {
    FingerprintHalves fingerprint;
    std::int64_t count = 0;
  };
  std::array<Stretch, kMaxIndexLevel + 2> below{};
  if (strategy != AddStrategy::kPrepend && level >= 2) {
    // higher[L]: the greatest element before t of level L or above.
    std::array<std::optional<TimestampBytes>, kMaxIndexLevel + 2> higher;
    for (int l = kMaxIndexLevel; l >= 1; --l) {
      higher[l] = higher[l + 1];
      if (previous[l] && (!higher[l] || *higher[l] < previous[l]->t)) higher[l] = previous[l]->t;
    }
    Walk walk{db_, owner_value, std::nullopt, {}};
    std::array<Stretch, kMaxIndexLevel + 1> collected{};
    for (int l = level - 1; l >= 1; --l) {
      // Nothing of level l lies after higher[l + 1] unless its greatest
      // element before t does.
      if (!previous[l] || (higher[l + 1] && !(*higher[l + 1] < previous[l]->t))) continue;
      auto nodes = walk.level_after(l, higher[l + 1], t);
      if (!nodes) return tl::unexpected(std::move(nodes.error()));
      for (const Node& n : **nodes) {
        collected[l].fingerprint ^= n.fingerprint;
        collected[l].count += n.count;
      }
    }
    for (int l = 2; l <= kMaxIndexLevel; ++l) {
      below[l].fingerprint = below[l - 1].fingerprint ^ collected[l - 1].fingerprint;
      below[l].count = below[l - 1].count + collected[l - 1].count;
    }
  }

  const FingerprintHalves own = to_halves(timestamp_fingerprint(t));
  const FingerprintHalves span = own ^ below[level].fingerprint;
  const Value insert_params[] = {owner_value,       t_value, Value(span.h1), Value(span.h2),
                                 Value(1 + below[level].count), Value(std::int64_t{level})};
  if (auto inserted = db_.execute(kInsert, insert_params); !inserted) return sql_failure(std::move(inserted.error()));

  if (strategy != AddStrategy::kAppend) {
    // The right neighbours: for each level, the first element after t whose
    // level is at least that one. Scanning from the top, an element counts
    // only when it comes before every neighbour found at a higher level.
    // Neighbours of level 1 never change.
    const TimestampBytes* nearest = nullptr;
    for (int l = kMaxIndexLevel; l >= 2; --l) {
      if (!next[l] || (nearest != nullptr && !(next[l]->t < *nearest))) continue;
      Node& neighbour = *next[l];
      nearest = &neighbour.t;
      if (l > level) {
        neighbour.fingerprint ^= own;  // t now lies inside its span
        neighbour.count += 1;
      } else if (below[l].count > 0) {
        neighbour.fingerprint ^= below[l].fingerprint;  // that stretch moves into t's span
        neighbour.count -= below[l].count;
      } else {
        continue;
      }
      const Value update_params[] = {owner_value, blob(neighbour.t), Value(neighbour.fingerprint.h1),
                                     Value(neighbour.fingerprint.h2), Value(neighbour.count)};
      if (auto updated = db_.execute(kUpdateSpan, update_params); !updated) {
        return sql_failure(std::move(updated.error()));
      }
    }
  }
  return true;
}

tl::expected<std::size_t, StoreError> SqlTimestampIndex::size(const IdBytes& owner) {
  Walk walk{db_, blob(owner), std::nullopt, {}};
  return walk.count_below(kBeyondAll).map([](std::int64_t count) { return static_cast<std::size_t>(count); });
}

tl::expected<void, StoreError> SqlTimestampIndex::iterate(const IdBytes& owner, std::size_t begin, std::size_t end,
                                                          const IndexVisitor& visitor) {
  if (begin > end) return invalid_begin_or_end();
  Walk walk{db_, blob(owner), std::nullopt, {}};
  auto total = walk.count_below(kBeyondAll);
  if (!total) return tl::unexpected(std::move(total.error()));
  if (end > static_cast<std::size_t>(*total)) return invalid_begin_or_end();
  if (begin == end) return {};
  auto start = walk.prefix(static_cast<std::int64_t>(begin));
  if (!start) return tl::unexpected(std::move(start.error()));
  if (!*start) return invalid_begin_or_end();

  // Read in pages, so a visitor that stops early costs little and a long
  // range never sits in memory whole.
  constexpr std::size_t kPage = 128;
  std::optional<TimestampBytes> after = (*start)->last;
  std::size_t position = begin;
  while (position < end) {
    const std::size_t wanted = std::min(kPage, end - position);
    auto page = walk.elements_after(after, static_cast<std::int64_t>(wanted));
    if (!page) return tl::unexpected(std::move(page.error()));
    if (page->empty()) break;
    for (const TimestampBytes& t : *page) {
      if (!visitor(t, position)) return {};
      ++position;
    }
    after = page->back();
  }
  return {};
}

tl::expected<Fingerprint, StoreError> SqlTimestampIndex::fingerprint(const IdBytes& owner, std::size_t begin,
                                                                     std::size_t end) {
  if (begin > end) return invalid_begin_or_end();
  Walk walk{db_, blob(owner), std::nullopt, {}};
  auto to_end = walk.prefix(static_cast<std::int64_t>(end));
  if (!to_end) return tl::unexpected(std::move(to_end.error()));
  if (!*to_end) return invalid_begin_or_end();
  auto to_begin = walk.prefix(static_cast<std::int64_t>(begin));
  if (!to_begin) return tl::unexpected(std::move(to_begin.error()));
  return from_halves((*to_end)->fingerprint ^ (*to_begin)->fingerprint);
}

tl::expected<std::vector<FingerprintRange>, StoreError> SqlTimestampIndex::fingerprint_ranges(
    const IdBytes& owner, std::span<const std::size_t> ends, const UpperBound& last_upper_bound) {
  for (std::size_t i = 1; i < ends.size(); ++i) {
    if (ends[i - 1] >= ends[i]) return invalid_begin_or_end();
  }
  Walk walk{db_, blob(owner), std::nullopt, {}};
  std::vector<FingerprintRange> ranges;
  ranges.reserve(ends.size());
  FingerprintHalves previous;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    auto current = walk.prefix(static_cast<std::int64_t>(ends[i]));
    if (!current) return tl::unexpected(std::move(current.error()));
    if (!*current) return invalid_begin_or_end();
    UpperBound upper_bound = last_upper_bound;
    if (i + 1 < ends.size()) {
      auto following = walk.elements_after((*current)->last, 1);
      if (!following) return tl::unexpected(std::move(following.error()));
      if (following->empty()) return invalid_begin_or_end();  // a later end lies beyond the set
      upper_bound = following->front();
    }
    ranges.push_back({upper_bound, from_halves((*current)->fingerprint ^ previous)});
    previous = (*current)->fingerprint;
  }
  return ranges;
}

tl::expected<std::size_t, StoreError> SqlTimestampIndex::find_lower_bound(const IdBytes& owner, std::size_t begin,
                                                                          std::size_t end, const UpperBound& bound) {
  if (begin > end) return invalid_begin_or_end();
  if (end == 0 || begin == end || !bound) return end;
  Walk walk{db_, blob(owner), std::nullopt, {}};
  auto total = walk.count_below(kBeyondAll);
  if (!total) return tl::unexpected(std::move(total.error()));
  if (end > static_cast<std::size_t>(*total)) return invalid_begin_or_end();
  auto below = walk.count_below(blob(*bound));
  if (!below) return tl::unexpected(std::move(below.error()));
  return std::clamp(static_cast<std::size_t>(*below), begin, end);
}

tl::expected<std::vector<IndexRow>, StoreError> SqlTimestampIndex::rows(const IdBytes& owner) {
  const Value params[] = {blob(owner)};
  auto rows = db_.read(kRows, params);
  if (!rows) return sql_failure(std::move(rows.error()));
  std::vector<IndexRow> result;
  result.reserve(rows->size());
  for (const Row& row : *rows) {
    auto t = timestamp(row);
    if (!t) return tl::unexpected(std::move(t.error()));
    result.push_back({*t, static_cast<int>(integer(row, "l")), integer(row, "h1"), integer(row, "h2"),
                      integer(row, "c")});
  }
  return result;
}

}  // namespace jb::store
