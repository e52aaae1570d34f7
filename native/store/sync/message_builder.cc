/*
 * Keeps running sizes beside the message being built, so each can_* question and each add is
 * answered from counters without re-encoding. Message timestamps and range upper bounds each go
 * into a size accumulator, while changes_size_ and types_and_payloads_ hold the rest. The can_*
 * questions add fixed reserves; add_message and add_range compute exact costs and throw when the
 * total would be exceeded.
 */
#include "native/store/sync/message_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace jb::sync {

SizeLimits SizeLimits::clamped(std::size_t total, std::size_t ranges) {
  // For example, a total of 500 becomes 1,000,000 and a ranges size of 200,000 becomes 100,000.
  return {std::clamp(total, kMinTotal, kMaxTotal), std::clamp(ranges, kMinRanges, kMaxRanges)};
}

MessageBuilder::MessageBuilder(ProtocolHeader header, SizeLimits limits)
    : limits_(limits), header_size_(header_size(header)) {
  message_.header = std::move(header);
}

std::size_t MessageBuilder::messages_size() const {
  return header_size_ + message_timestamps_.size() + changes_size_;
}

std::size_t MessageBuilder::ranges_size() const {
  if (!has_ranges()) return 0;
  return bounds_.size() + types_and_payloads_ + kFinalRangeReserve;
}

bool MessageBuilder::can_add_message(std::size_t change_size) const {
  // size() includes the ranges part with its final-range reserve once any range exists, and the
  // change is given the fixed per-message reserve instead of its exact framing cost.
  return size() + kMessageReserve + change_size <= limits_.total;
}

// The room questions count the final range's reserve even before the first
// range: the range asked about brings that final range along.
std::size_t MessageBuilder::ranges_size_with_reserve() const {
  return bounds_.size() + types_and_payloads_ + kFinalRangeReserve;
}

bool MessageBuilder::can_split_range() const {
  // The total is checked too: a message already filled with changes must not
  // be pushed over its limit by the split.
  return ranges_size_with_reserve() + kSplitReserve <= limits_.ranges &&
         messages_size() + ranges_size_with_reserve() + kSplitReserve <= limits_.total;
}

bool MessageBuilder::can_add_timestamp(std::size_t list_size, std::optional<std::size_t> change_size) const {
  const std::size_t ranges_with_list = ranges_size_with_reserve() + list_size + kTimestampReserve;
  if (ranges_with_list > limits_.ranges) return false;
  std::size_t total = messages_size() + ranges_with_list;
  if (change_size) total += kMessageReserve + *change_size;
  return total <= limits_.total;
}

void MessageBuilder::add_message(const store::TimestampBytes& timestamp, Bytes change) {
  // The exact cost: how much the timestamp list grows, plus the change's length varint and its
  // bytes.
  const std::size_t added = message_timestamps_.size_with(timestamp) - message_timestamps_.size() +
                            varint_size(change.size()) + change.size();
  if (size() + added > limits_.total) throw std::logic_error("the message is too big");
  // Equal timestamps pass; only a strictly smaller one throws.
  if (!message_.messages.empty() && timestamp < message_.messages.back().timestamp) {
    throw std::logic_error("message timestamps must be ascending");
  }
  message_timestamps_.add(timestamp);
  changes_size_ += varint_size(change.size()) + change.size();
  message_.messages.push_back({timestamp, std::move(change)});
}

std::size_t MessageBuilder::range_cost(const Range& range, std::size_t* bounds_size_after) const {
  *bounds_size_after = range.upper_bound ? bounds_.size_with(*range.upper_bound) : bounds_.size();
  std::size_t payload = 0;
  if (range.type == RangeType::kFingerprint) payload = store::kFingerprintSize;
  if (range.type == RangeType::kTimestamps) {
    TimestampListSize list;
    for (const auto& t : range.timestamps) list.add(t);
    payload = list.size();
  }
  return varint_size(static_cast<std::uint8_t>(range.type)) + payload;
}

void MessageBuilder::add_range(Range range) {
  if (message_.header.type == MessageType::kBroadcast) {
    throw std::logic_error("Cannot add a range into broadcast message");
  }
  if (has_ranges() && !message_.ranges.back().upper_bound) {
    throw std::logic_error("Cannot add a range after an InfiniteUpperBound range");
  }
  std::size_t bounds_after = 0;
  const std::size_t cost = range_cost(range, &bounds_after);
  // Only the total limit is enforced here; the ranges limit is left to the can_* questions asked
  // beforehand.
  const std::size_t new_size = messages_size() + bounds_after + types_and_payloads_ + cost + kFinalRangeReserve;
  if (new_size > limits_.total) {
    throw std::logic_error("the range " + std::to_string(static_cast<int>(range.type)) + " is too big");
  }
  if (range.upper_bound) bounds_.add(*range.upper_bound);
  types_and_payloads_ += cost;
  message_.ranges.push_back(std::move(range));
}

Bytes MessageBuilder::build() const { return encode_message(message_); }

}  // namespace jb::sync
