#pragma once
// Timestamp lists, the compact form of ascending timestamps on the wire:
// varint n; each `millis` as a varint difference from the previous one (the
// first from 0); the counters as (varint value, varint run length) pairs;
// the nodes as (8 raw bytes, varint run length) pairs.
//
// Range upper bounds use the same form with one twist: n counts the final,
// infinite bound as well, which has no data (`extra_count`).

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "native/store/engine/timestamp.h"
#include "native/store/sync/wire.h"

namespace jb::sync {

// REQUIRES: `list` ascending (non-decreasing millis is what the encoding
// needs). `extra_count` is added to n without data.
void write_timestamp_list(WireWriter& out, std::span<const store::TimestampBytes> list, std::size_t extra_count = 0);

// Reads a list. With `extra_count` the first n - extra_count entries carry
// data (n < extra_count is invalid). Fails on truncation, on a `millis`
// outside the timestamp range, on a counter above 65,535 and on runs that
// are empty or go past n. Nothing is allocated for more entries than the
// remaining input could hold.
WireResult<std::vector<store::TimestampBytes>> read_timestamp_list(WireReader& in, std::size_t extra_count = 0);

// The encoded size of a list that grows one timestamp at a time, kept exact
// at every step without encoding it.
class TimestampListSize {
 public:
  explicit TimestampListSize(std::size_t extra_count = 0) : extra_count_(extra_count) {}

  // REQUIRES: `t` is not smaller than the last timestamp added.
  void add(const store::TimestampBytes& t);
  // The size if `t` were added next.
  std::size_t size_with(const store::TimestampBytes& t) const;

  std::size_t size() const;
  std::size_t count() const { return count_; }

 private:
  struct Runs {
    std::size_t pairs_size = 0;  // size of every pair but the open one's run length
    std::size_t run = 0;         // length of the open run (0 before the first)
  };
  std::size_t added_size(const store::TimestampBytes& t, std::size_t* counter_run, std::size_t* node_run) const;

  std::size_t extra_count_;
  std::size_t count_ = 0;
  std::size_t millis_size_ = 0;
  std::optional<store::TimestampBytes> last_;
  Runs counters_;
  Runs nodes_;
};

}  // namespace jb::sync
