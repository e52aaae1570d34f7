/*
 * Builds the reply to a peer's ranges by comparing them with this side's timestamp index for one
 * owner and filling a MessageBuilder. reconcile counts the owner's local timestamps and walks the
 * received ranges in order. Each range's bound is mapped by find_lower_bound to a local slice [p_,
 * q). Matching slices become Skip ranges, and consecutive ones are merged. Differing slices are
 * split into finer ranges, or answered with timestamp lists and the messages the peer lacks. When
 * the builder runs out of room, one final fingerprint range covers the rest and the walk stops.
 */
#include "native/store/sync/reconcile.h"

#include <algorithm>
#include <set>

namespace jb::sync {
namespace {

using store::TimestampBytes;
using store::UpperBound;

template <class T>
tl::expected<T, SyncError> from_index(tl::expected<T, store::StoreError> result) {
  if (!result) return tl::unexpected(index_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Collects the timestamps at local positions [b, e) in order; the callback returns true to keep
// walking.
tl::expected<std::vector<TimestampBytes>, SyncError> read_positions(store::TimestampIndex& index,
                                                                    const store::IdBytes& owner, std::size_t b,
                                                                    std::size_t e) {
  std::vector<TimestampBytes> list;
  list.reserve(e - b);
  auto walked = from_index(index.iterate(owner, b, e, [&](const TimestampBytes& t, std::size_t) {
    list.push_back(t);
    return true;
  }));
  if (!walked) return tl::unexpected(walked.error());
  return list;
}

// The state of one reconciliation, step by step as the received ranges are
// walked.
class Reconciler {
 public:
  Reconciler(store::TimestampIndex& index, const store::IdBytes& owner, const MessageSource& source,
             MessageBuilder& builder, std::size_t size)
      : index_(index), owner_(owner), source_(source), builder_(builder), n_(size) {}

  tl::expected<void, SyncError> run(const std::vector<Range>& received) {
    for (const Range& range : received) {
      // q is where this range's bound falls locally, searched from p_ onward, so [p_, q) is what
      // this side holds inside the peer's range.
      auto q = from_index(index_.find_lower_bound(owner_, p_, n_, range.upper_bound));
      if (!q) return tl::unexpected(q.error());
      bool finished = false;
      tl::expected<void, SyncError> step;
      switch (range.type) {
        case RangeType::kSkip:
          skip(range);
          break;
        case RangeType::kFingerprint:
          step = fingerprint(range, *q, &finished);
          break;
        case RangeType::kTimestamps:
          step = timestamps(range, *q, &finished);
          break;
      }
      if (!step) return step;
      // cover_rest has already described everything from covered_ to the end, so any remaining
      // received ranges are ignored.
      if (finished) return {};
      p_ = *q;
      previous_bound_ = range.upper_bound;
    }
    return {};
  }

 private:
  void skip(const Range& range) {
    // A trailing infinite Skip is emitted only after some non-skip range, so an emitted range list
    // still ends with the infinite bound. If every range matched, no range is added at all.
    if (non_skip_added_ && !range.upper_bound) {
      add(Range{std::nullopt, RangeType::kSkip, {}, {}}, n_);
    } else {
      pending_skip_ = true;
    }
  }

  // A pending run of matched ranges is written as one Skip, bounded by previous_bound_, with
  // covered_ set to p_.
  void before_non_skip() {
    non_skip_added_ = true;
    if (pending_skip_) {
      // Consecutive skipped ranges become one.
      add(Range{previous_bound_, RangeType::kSkip, {}, {}}, p_);
      pending_skip_ = false;
    }
  }

  // The final range: everything from the last added bound on, with the
  // fingerprint of exactly what it covers so the peer compares like with like.
  tl::expected<void, SyncError> cover_rest() {
    auto fingerprint = from_index(index_.fingerprint(owner_, covered_, n_));
    if (!fingerprint) return tl::unexpected(fingerprint.error());
    add(Range{std::nullopt, RangeType::kFingerprint, *fingerprint, {}}, n_);
    return {};
  }

  tl::expected<void, SyncError> fingerprint(const Range& range, std::size_t q, bool* finished) {
    auto local = from_index(index_.fingerprint(owner_, p_, q));
    if (!local) return tl::unexpected(local.error());
    if (*local == range.fingerprint) {
      skip(range);
      return {};
    }
    // split_range adds its ranges to the builder directly rather than through add, so covered_ is
    // moved to q here.
    if (builder_.can_split_range()) {
      before_non_skip();
      auto split = split_range(index_, owner_, p_, q, range.upper_bound, builder_);
      if (!split) return split;
      covered_ = q;
      return {};
    }
    *finished = true;
    return cover_rest();
  }

  tl::expected<void, SyncError> timestamps(const Range& range, std::size_t q, bool* finished) {
    // The set shrinks as local timestamps match. What is left afterwards is what the peer has and
    // this side lacks.
    std::set<TimestampBytes> theirs(range.timestamps.begin(), range.timestamps.end());
    auto local = read_positions(index_, owner_, p_, q);
    if (!local) return tl::unexpected(local.error());

    std::vector<TimestampBytes> mine;
    TimestampListSize mine_size;
    std::optional<std::size_t> stopped_at;
    for (std::size_t i = 0; i < local->size(); ++i) {
      const TimestampBytes& t = (*local)[i];
      std::optional<Bytes> message;
      // A local timestamp missing from the peer's list has its message read and queued. For
      // example, local A, B, C against the peer's B, D sends A and C, and leaves D in theirs.
      if (theirs.erase(t) == 0) {
        auto read = source_(t);
        if (!read) return tl::unexpected(read.error());
        message = std::move(*read);
      }
      const std::optional<std::size_t> message_size =
          message ? std::optional<std::size_t>(message->size()) : std::nullopt;
      if (!builder_.can_add_timestamp(mine_size.size_with(t), message_size)) {
        stopped_at = i;
        break;
      }
      mine_size.add(t);
      mine.push_back(t);
      if (message) builder_.add_message(t, std::move(*message));
    }

    if (stopped_at) {
      before_non_skip();
      const std::size_t stop_position = p_ + *stopped_at;
      // The bound is the first timestamp that did not fit. Because bounds are exclusive, the range
      // covers exactly the listed timestamps. For example, p_ = 10 and i = 2 lists two timestamps
      // and sets covered_ to 12, where cover_rest begins.
      add(Range{(*local)[*stopped_at], RangeType::kTimestamps, {}, std::move(mine)}, stop_position);
      *finished = true;
      return cover_rest();
    }
    if (!theirs.empty()) {
      // The peer lists timestamps this side lacks: our full list lets it
      // send exactly those. An empty walk asked no question about room yet.
      if (!builder_.can_add_timestamp(mine_size.size(), std::nullopt)) {
        *finished = true;
        return cover_rest();
      }
      before_non_skip();
      add(Range{range.upper_bound, RangeType::kTimestamps, {}, std::move(mine)}, q);
    } else {
      // Nothing is missing here beyond messages already queued, so the slice counts as matched.
      skip(range);
    }
    return {};
  }

  // Adds a range whose bound corresponds to local position `end_position`.
  void add(Range range, std::size_t end_position) {
    builder_.add_range(std::move(range));
    covered_ = end_position;
  }

  store::TimestampIndex& index_;
  const store::IdBytes& owner_;
  const MessageSource& source_;
  MessageBuilder& builder_;
  const std::size_t n_;

  std::size_t p_ = 0;
  UpperBound previous_bound_;
  bool pending_skip_ = false;
  bool non_skip_added_ = false;
  std::size_t covered_ = 0;  // local position where the last added range ends
};

}  // namespace

// Store failures reach the sync layer as a StorageError that carries the error's JSON text.
SyncError index_error(const store::StoreError& error) { return StorageError{store::error_to_json(error)}; }

tl::expected<void, SyncError> split_range(store::TimestampIndex& index, const store::IdBytes& owner, std::size_t b,
                                          std::size_t e, const UpperBound& upper, MessageBuilder& builder) {
  // A slice with fewer than kListBelow positions goes out as one explicit Timestamps range ending
  // at upper.
  if (e - b < kListBelow) {
    auto list = read_positions(index, owner, b, e);
    if (!list) return tl::unexpected(list.error());
    builder.add_range(Range{upper, RangeType::kTimestamps, {}, std::move(*list)});
    return {};
  }
  const std::size_t count = e - b;
  std::vector<std::size_t> ends;
  if (b > 0) ends.push_back(b);
  std::size_t position = b;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    // The first count % kBuckets buckets take one extra position, so bucket sizes differ by at
    // most one and the last end is e. With kBuckets of 4, 10 positions would split 3, 3, 2, 2.
    position += count / kBuckets + (i < count % kBuckets ? 1 : 0);
    ends.push_back(position);
  }
  auto ranges = from_index(index.fingerprint_ranges(owner, ends, upper));
  if (!ranges) return tl::unexpected(ranges.error());
  // With b > 0 the first range covers the positions before b: not ours.
  for (std::size_t i = b > 0 ? 1 : 0; i < ranges->size(); ++i) {
    builder.add_range(Range{(*ranges)[i].upper_bound, RangeType::kFingerprint, (*ranges)[i].fingerprint, {}});
  }
  return {};
}

tl::expected<void, SyncError> add_initial_ranges(store::TimestampIndex& index, const store::IdBytes& owner,
                                                 MessageBuilder& builder) {
  auto size = from_index(index.size(owner));
  if (!size) return tl::unexpected(size.error());
  // The opening ranges cover the owner's whole local set and end with the infinite bound.
  return split_range(index, owner, 0, *size, std::nullopt, builder);
}

tl::expected<void, SyncError> reconcile(store::TimestampIndex& index, const store::IdBytes& owner,
                                        const std::vector<Range>& received, const MessageSource& source,
                                        MessageBuilder& builder) {
  auto size = from_index(index.size(owner));
  if (!size) return tl::unexpected(size.error());
  return Reconciler(index, owner, source, builder, *size).run(received);
}

}  // namespace jb::sync
