#include "native/store/engine/memory_timestamp_index.h"

#include <algorithm>

namespace jb::store {
namespace {

tl::unexpected<StoreError> invalid_begin_or_end() {
  return tl::unexpected(StoreError(InvariantError{std::string(kInvalidBeginOrEnd)}));
}

}  // namespace

MemoryTimestampIndex::MemoryTimestampIndex(RandomUnit random) : random_(std::move(random)) {}

int MemoryTimestampIndex::OwnerRows::top_level() const {
  for (int level = kMaxIndexLevel; level >= 1; --level) {
    if (!by_level[level - 1].empty()) return level;
  }
  return 0;
}

const MemoryTimestampIndex::OwnerRows* MemoryTimestampIndex::find(const IdBytes& owner) const {
  const auto it = owners_.find(owner);
  return it == owners_.end() ? nullptr : &it->second;
}

// Elements below `bound` (all when it is null). On each level, the elements
// after the current one and below the bound lie before the next element of
// any higher level (those were all taken above), so their spans are disjoint
// and together reach exactly up to the last of them.
std::int64_t MemoryTimestampIndex::count_below(const OwnerRows* rows, const TimestampBytes* bound) {
  if (rows == nullptr) return 0;
  std::int64_t total = 0;
  const TimestampBytes* current = nullptr;
  for (int level = rows->top_level(); level >= 1; --level) {
    const Level& elements = rows->by_level[level - 1];
    for (auto it = current != nullptr ? elements.upper_bound(*current) : elements.begin();
         it != elements.end() && (bound == nullptr || it->first < *bound); ++it) {
      total += it->second.count;
      current = &it->first;
    }
  }
  return total;
}

// Takes whole spans while they fit into `end`; a span that would pass `end`
// becomes the limit of the levels below, where the remaining elements lie.
std::optional<MemoryTimestampIndex::Prefix> MemoryTimestampIndex::prefix(const OwnerRows* rows, std::int64_t end) {
  Prefix result;
  if (end == 0) return result;
  if (rows == nullptr) return std::nullopt;
  const TimestampBytes* limit = nullptr;
  for (int level = rows->top_level(); level >= 1; --level) {
    const Level& elements = rows->by_level[level - 1];
    for (auto it = result.last != nullptr ? elements.upper_bound(*result.last) : elements.begin();
         it != elements.end() && (limit == nullptr || it->first < *limit); ++it) {
      if (result.count + it->second.count > end) {
        limit = &it->first;
        break;
      }
      result.count += it->second.count;
      result.fingerprint ^= it->second.fingerprint;
      result.last = &it->first;
      if (result.count == end) return result;
    }
  }
  return std::nullopt;  // fewer than `end` elements
}

tl::expected<bool, StoreError> MemoryTimestampIndex::add(const IdBytes& owner, const TimestampBytes& t,
                                                         AddStrategy strategy) {
  const int level = draw_level(random_);
  OwnerRows& rows = owners_[owner];
  if (rows.levels.contains(t)) return false;

  // The strategies are shortcuts that hold only in their position; trusting a
  // wrong one would leave spans that no later addition repairs.
  if (!rows.levels.empty()) {
    if (strategy == AddStrategy::kAppend && !(rows.levels.rbegin()->first < t)) strategy = AddStrategy::kInsert;
    if (strategy == AddStrategy::kPrepend && !(t < rows.levels.begin()->first)) strategy = AddStrategy::kInsert;
  }

  // below[L]: the collected nodes (levels under `level` on the path to t)
  // whose own level is under L. They partition the elements between the last
  // element of level >= L before t and t.
  std::array<Span, kMaxIndexLevel + 1> below{};
  if (strategy != AddStrategy::kPrepend) {
    std::array<Span, kMaxIndexLevel + 1> collected{};  // per exact level
    const TimestampBytes* current = nullptr;
    for (int walk = rows.top_level(); walk >= 1; --walk) {
      const Level& elements = rows.by_level[walk - 1];
      for (auto it = current != nullptr ? elements.upper_bound(*current) : elements.begin();
           it != elements.end() && it->first < t; ++it) {
        if (walk < level) {
          collected[walk].fingerprint ^= it->second.fingerprint;
          collected[walk].count += it->second.count;
        }
        current = &it->first;
      }
    }
    for (int l = 2; l <= kMaxIndexLevel; ++l) {
      below[l].fingerprint = below[l - 1].fingerprint ^ collected[l - 1].fingerprint;
      below[l].count = below[l - 1].count + collected[l - 1].count;
    }
  }

  const FingerprintHalves own = to_halves(timestamp_fingerprint(t));
  const Span span{own ^ below[level].fingerprint, 1 + below[level].count};

  if (strategy != AddStrategy::kAppend) {
    // The right neighbours: for each level, the first element after t whose
    // level is at least that one. Scanning from the top, an element counts
    // only when it comes before every neighbour found at a higher level.
    const TimestampBytes* nearest = nullptr;
    for (int l = kMaxIndexLevel; l >= 1; --l) {
      Level& elements = rows.by_level[l - 1];
      const auto it = elements.upper_bound(t);
      if (it == elements.end() || (nearest != nullptr && !(it->first < *nearest))) continue;
      nearest = &it->first;
      Span& neighbour = it->second;
      if (l > level) {
        neighbour.fingerprint ^= own;  // t now lies inside its span
        neighbour.count += 1;
      } else if (l >= 2) {
        neighbour.fingerprint ^= below[l].fingerprint;  // that stretch moves into t's span
        neighbour.count -= below[l].count;
      }
    }
  }

  rows.levels.emplace(t, level);
  rows.by_level[level - 1].emplace(t, span);
  return true;
}

tl::expected<std::size_t, StoreError> MemoryTimestampIndex::size(const IdBytes& owner) {
  return static_cast<std::size_t>(count_below(find(owner), nullptr));
}

tl::expected<void, StoreError> MemoryTimestampIndex::iterate(const IdBytes& owner, std::size_t begin,
                                                             std::size_t end, const IndexVisitor& visitor) {
  const OwnerRows* rows = find(owner);
  if (begin > end || end > static_cast<std::size_t>(count_below(rows, nullptr))) return invalid_begin_or_end();
  if (begin == end) return {};
  const auto first = prefix(rows, static_cast<std::int64_t>(begin) + 1);
  if (!first) return invalid_begin_or_end();
  auto it = rows->levels.find(*first->last);
  for (std::size_t position = begin; position < end && it != rows->levels.end(); ++position, ++it) {
    if (!visitor(it->first, position)) break;
  }
  return {};
}

tl::expected<Fingerprint, StoreError> MemoryTimestampIndex::fingerprint(const IdBytes& owner, std::size_t begin,
                                                                        std::size_t end) {
  if (begin > end) return invalid_begin_or_end();
  const OwnerRows* rows = find(owner);
  const auto to_end = prefix(rows, static_cast<std::int64_t>(end));
  if (!to_end) return invalid_begin_or_end();
  const auto to_begin = prefix(rows, static_cast<std::int64_t>(begin));
  return from_halves(to_end->fingerprint ^ to_begin->fingerprint);
}

tl::expected<std::vector<FingerprintRange>, StoreError> MemoryTimestampIndex::fingerprint_ranges(
    const IdBytes& owner, std::span<const std::size_t> ends, const UpperBound& last_upper_bound) {
  for (std::size_t i = 1; i < ends.size(); ++i) {
    if (ends[i - 1] >= ends[i]) return invalid_begin_or_end();
  }
  const OwnerRows* rows = find(owner);
  std::vector<FingerprintRange> ranges;
  ranges.reserve(ends.size());
  Prefix previous;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto current = prefix(rows, static_cast<std::int64_t>(ends[i]));
    if (!current) return invalid_begin_or_end();
    UpperBound upper_bound = last_upper_bound;
    if (i + 1 < ends.size()) {
      // A later end exists, so the element at position ends[i] does too.
      const auto next = current->last != nullptr ? rows->levels.upper_bound(*current->last) : rows->levels.begin();
      upper_bound = next->first;
    }
    ranges.push_back({upper_bound, from_halves(current->fingerprint ^ previous.fingerprint)});
    previous = *current;
  }
  return ranges;
}

tl::expected<std::size_t, StoreError> MemoryTimestampIndex::find_lower_bound(const IdBytes& owner, std::size_t begin,
                                                                             std::size_t end,
                                                                             const UpperBound& bound) {
  if (begin > end) return invalid_begin_or_end();
  if (end == 0 || begin == end || !bound) return end;
  const OwnerRows* rows = find(owner);
  if (end > static_cast<std::size_t>(count_below(rows, nullptr))) return invalid_begin_or_end();
  const auto below = static_cast<std::size_t>(count_below(rows, &*bound));
  return std::clamp(below, begin, end);
}

std::vector<IndexRow> MemoryTimestampIndex::rows(const IdBytes& owner) const {
  std::vector<IndexRow> result;
  const OwnerRows* rows = find(owner);
  if (rows == nullptr) return result;
  result.reserve(rows->levels.size());
  for (const auto& [t, level] : rows->levels) {
    const Span& span = rows->by_level[level - 1].at(t);
    result.push_back({t, level, span.fingerprint.h1, span.fingerprint.h2, span.count});
  }
  return result;
}

}  // namespace jb::store
