/*
 * Encodes, decodes and sizes timestamp lists in the three-section form. Each 16-byte timestamp is
 * read as big-endian millis in bytes 0–5, a counter in bytes 6–7 and a node id in bytes 8–15. The
 * writer and the reader walk the sections in the same order, and the reader rejects input that
 * does not decode to exactly n entries. TimestampListSize follows the writer's arithmetic one
 * timestamp at a time instead of encoding.
 */
#include "native/store/sync/timestamp_list.h"

#include <algorithm>
#include <cassert>

namespace jb::sync {
namespace {

using store::TimestampBytes;

std::uint64_t millis_of(const TimestampBytes& t) {
  std::uint64_t millis = 0;
  for (int i = 0; i < 6; ++i) millis = millis << 8 | t[i];
  return millis;
}

std::uint64_t counter_of(const TimestampBytes& t) { return static_cast<std::uint64_t>(t[6]) << 8 | t[7]; }

bool same_node(const TimestampBytes& a, const TimestampBytes& b) {
  return std::equal(a.begin() + 8, a.end(), b.begin() + 8);
}

}  // namespace

// Runs join only neighbours: counters 0, 0, 3, 0 become the pairs (0, 2), (3, 1), (0, 1).
void write_timestamp_list(WireWriter& out, std::span<const TimestampBytes> list, std::size_t extra_count) {
  out.varint(list.size() + extra_count);
  std::uint64_t previous = 0;
  for (const TimestampBytes& t : list) {
    const std::uint64_t millis = millis_of(t);
    assert(millis >= previous);
    out.varint(millis - previous);
    previous = millis;
  }
  for (std::size_t i = 0; i < list.size();) {
    std::size_t j = i + 1;
    while (j < list.size() && counter_of(list[j]) == counter_of(list[i])) ++j;
    out.varint(counter_of(list[i]));
    out.varint(j - i);
    i = j;
  }
  for (std::size_t i = 0; i < list.size();) {
    std::size_t j = i + 1;
    while (j < list.size() && same_node(list[j], list[i])) ++j;
    // Only bytes 8–15, the node, are written raw; millis and counter went into the sections above.
    out.raw(ByteView(list[i]).subspan(8, 8));
    out.varint(j - i);
    i = j;
  }
}

WireResult<std::vector<TimestampBytes>> read_timestamp_list(WireReader& in, std::size_t extra_count) {
  const auto total = in.varint();
  if (!total) return tl::unexpected(total.error());
  // With extra_count 1, a count of 1 means an empty list plus the infinite bound, while a count of
  // 0 leaves no room for that bound.
  if (*total < extra_count) return tl::unexpected(WireError("timestamp list is too short"));
  const std::uint64_t n = *total - extra_count;
  // Every entry takes at least one byte of millis; checking first keeps a
  // hostile count from allocating.
  if (n > in.remaining()) return tl::unexpected(WireError("unexpected end of data"));
  // Entries start zeroed and are filled section by section; the counter and node loops write
  // positions in order from 0.
  std::vector<TimestampBytes> list(n);

  std::uint64_t millis = 0;
  for (TimestampBytes& t : list) {
    const auto delta = in.varint();
    if (!delta) return tl::unexpected(delta.error());
    millis += *delta;  // both at most 2^53 - 1: no overflow
    // Checked after every step, so a sequence of deltas cannot climb past the range before it is
    // caught.
    if (millis > static_cast<std::uint64_t>(store::kMaxTimestampMillis)) {
      return tl::unexpected(WireError("timestamp millis out of range"));
    }
    for (int i = 0; i < 6; ++i) t[i] = static_cast<std::uint8_t>(millis >> (8 * (5 - i)));
  }

  for (std::uint64_t filled = 0; filled < n;) {
    const auto value = in.varint();
    if (!value) return tl::unexpected(value.error());
    const auto run = in.varint();
    if (!run) return tl::unexpected(run.error());
    if (*value > store::kMaxTimestampCounter) return tl::unexpected(WireError("timestamp counter out of range"));
    // Run lengths must be positive and must fit in what is left, so the pairs cover exactly n
    // entries. For n = 3, the pairs (7, 2), (9, 1) fill all three, while (7, 4) fails.
    if (*run == 0 || *run > n - filled) return tl::unexpected(WireError("invalid run length"));
    for (std::uint64_t k = 0; k < *run; ++k, ++filled) {
      list[filled][6] = static_cast<std::uint8_t>(*value >> 8);
      list[filled][7] = static_cast<std::uint8_t>(*value);
    }
  }

  for (std::uint64_t filled = 0; filled < n;) {
    const auto node = in.raw(8);
    if (!node) return tl::unexpected(node.error());
    const auto run = in.varint();
    if (!run) return tl::unexpected(run.error());
    if (*run == 0 || *run > n - filled) return tl::unexpected(WireError("invalid run length"));
    for (std::uint64_t k = 0; k < *run; ++k, ++filled) std::copy(node->begin(), node->end(), list[filled].begin() + 8);
  }
  return list;
}

// Returns the bytes that adding `t` costs beyond size(), not counting the change in the count
// varint. Through the out-parameters it reports the open run lengths that would follow.
std::size_t TimestampListSize::added_size(const TimestampBytes& t, std::size_t* counter_run,
                                          std::size_t* node_run) const {
  const std::uint64_t previous = last_ ? millis_of(*last_) : 0;
  std::size_t size = varint_size(millis_of(t) - previous);
  // A continued run only changes the size of its length; a new run adds a
  // pair of length 1.
  if (last_ && counter_of(*last_) == counter_of(t)) {
    *counter_run = counters_.run + 1;
    // The old length is already in size(), so only the growth of its varint counts, which is
    // usually zero.
    size += varint_size(*counter_run) - varint_size(counters_.run);
  } else {
    *counter_run = 1;
    // The trailing 1 is the varint of run length 1.
    size += varint_size(counter_of(t)) + 1;
  }
  if (last_ && same_node(*last_, t)) {
    *node_run = nodes_.run + 1;
    size += varint_size(*node_run) - varint_size(nodes_.run);
  } else {
    *node_run = 1;
    // 8 raw node bytes plus the one-byte run length 1.
    size += 8 + 1;
  }
  return size;
}

void TimestampListSize::add(const TimestampBytes& t) {
  assert(!last_ || millis_of(t) >= millis_of(*last_));
  std::size_t counter_run = 0, node_run = 0;
  const std::uint64_t previous = last_ ? millis_of(*last_) : 0;
  millis_size_ += varint_size(millis_of(t) - previous);
  // Called only for the run lengths; its returned size is not needed, because the parts are kept
  // separately.
  added_size(t, &counter_run, &node_run);
  if (counter_run == 1) {
    // Starting a new run closes the open one, whose length moves into pairs_size. Before the first
    // timestamp the run is 0, and there is nothing to close.
    if (counters_.run > 0) counters_.pairs_size += varint_size(counters_.run);
    counters_.pairs_size += varint_size(counter_of(t));
  }
  counters_.run = counter_run;
  if (node_run == 1) {
    if (nodes_.run > 0) nodes_.pairs_size += varint_size(nodes_.run);
    nodes_.pairs_size += 8;
  }
  nodes_.run = node_run;
  last_ = t;
  ++count_;
}

std::size_t TimestampListSize::size_with(const TimestampBytes& t) const {
  std::size_t counter_run = 0, node_run = 0;
  const std::size_t added = added_size(t, &counter_run, &node_run);
  // Swaps the count varint for the one with one more entry, since adding may lengthen it.
  return size() - varint_size(count_ + extra_count_) + varint_size(count_ + 1 + extra_count_) + added;
}

std::size_t TimestampListSize::size() const {
  std::size_t size = varint_size(count_ + extra_count_) + millis_size_;
  // Skipped while empty: with run 0 there are no pairs, so an empty list with extra_count e costs
  // just varint_size(e).
  if (counters_.run > 0) size += counters_.pairs_size + varint_size(counters_.run);
  if (nodes_.run > 0) size += nodes_.pairs_size + varint_size(nodes_.run);
  return size;
}

}  // namespace jb::sync
