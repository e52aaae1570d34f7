#pragma once
// A protocol message under construction, with the size accounting that
// keeps every message within its limits: a total size (1,000,000 bytes by
// default) and a size for the ranges part (30,000 bytes by default).
//
//   messages size = header + message timestamps + encrypted changes
//   ranges size   = 0 without ranges; else upper bounds + types + payloads
//                   + 22 (room for one final fingerprint range)
//
// The can_* questions are asked before adding; adding something the limits
// do not allow, a range to a Broadcast or a range after the infinite bound
// is a programming error (std::logic_error). Not thread-safe.

#include <cstddef>
#include <optional>

#include "native/store/sync/protocol_message.h"
#include "native/store/sync/timestamp_list.h"

namespace jb::sync {

struct SizeLimits {
  static constexpr std::size_t kMinTotal = 1'000'000, kMaxTotal = 100'000'000;
  static constexpr std::size_t kMinRanges = 3'000, kMaxRanges = 100'000;

  std::size_t total = kMinTotal;
  std::size_t ranges = 30'000;

  // Limits brought into their allowed intervals.
  static SizeLimits clamped(std::size_t total, std::size_t ranges);
};

class MessageBuilder {
 public:
  // Room kept free per message: 30 (timestamp) + 8 (length) + 22.
  static constexpr std::size_t kMessageReserve = 60;
  // Room for the final fingerprint range: 12 bytes and 10 of overhead.
  static constexpr std::size_t kFinalRangeReserve = 22;
  static constexpr std::size_t kSplitReserve = 800;
  static constexpr std::size_t kTimestampReserve = 50;

  explicit MessageBuilder(ProtocolHeader header, SizeLimits limits = {});

  std::size_t messages_size() const;
  std::size_t ranges_size() const;
  std::size_t size() const { return messages_size() + ranges_size(); }

  // Whether an encrypted change of `change_size` bytes still fits.
  bool can_add_message(std::size_t change_size) const;
  // Whether a differing range may still be split (16 fingerprints or up to
  // 31 listed timestamps need at most 800 bytes).
  bool can_split_range() const;
  // Whether a Timestamps range under construction may grow to
  // `list_size` bytes, together with a message of `change_size` bytes.
  bool can_add_timestamp(std::size_t list_size, std::optional<std::size_t> change_size) const;

  // REQUIRES: timestamps ascending across calls.
  void add_message(const store::TimestampBytes& timestamp, Bytes change);
  void add_range(Range range);

  const ProtocolHeader& header() const { return message_.header; }
  const ProtocolMessage& message() const { return message_; }
  bool has_messages() const { return !message_.messages.empty(); }
  bool has_ranges() const { return !message_.ranges.empty(); }
  // The last range added, if any.
  const Range* last_range() const { return has_ranges() ? &message_.ranges.back() : nullptr; }

  // The encoded size of the ranges part (ranges_size() without the reserve).
  std::size_t encoded_ranges_size() const { return has_ranges() ? ranges_size() - kFinalRangeReserve : 0; }

  // The frame. Throws std::logic_error when there are ranges and the last
  // one is not infinite.
  Bytes build() const;

 private:
  std::size_t range_cost(const Range& range, std::size_t* bounds_size_after) const;
  std::size_t ranges_size_with_reserve() const;

  ProtocolMessage message_;
  SizeLimits limits_;
  std::size_t header_size_;
  TimestampListSize message_timestamps_;
  std::size_t changes_size_ = 0;
  TimestampListSize bounds_{1};
  std::size_t types_and_payloads_ = 0;
};

}  // namespace jb::sync
