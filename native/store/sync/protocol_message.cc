/*
 * Encodes and decodes the sync protocol's binary frames. encode_message writes the header through
 * write_header, then the message timestamps and their changes, then the optional range section,
 * and throws logic_error on a message that breaks the ordering rules. ProtocolReader decodes in a
 * fixed order: start() for version and owner, then rest_of_header(), messages() and ranges(). Each
 * step consumes bytes from the same WireReader, so calling them out of order misreads the frame.
 * decode_message drives that sequence and returns every failure as a WireResult error text instead
 * of throwing.
 */
#include "native/store/sync/protocol_message.h"

#include <algorithm>
#include <stdexcept>

#include "native/store/sync/timestamp_list.h"

namespace jb::sync {

std::string_view message_type_name(MessageType type) {
  switch (type) {
    case MessageType::kRequest:
      return "Request";
    case MessageType::kResponse:
      return "Response";
    case MessageType::kBroadcast:
      return "Broadcast";
  }
  // Reached only by a value outside the three enumerators, which the switch does not name.
  return "Unknown";
}

// Fields go out in the order ProtocolReader::start and rest_of_header read them back. The
// write-key flag is 1 followed by the 16 key bytes, or 0 alone.
void write_header(WireWriter& out, const ProtocolHeader& header) {
  out.varint(header.version);
  out.raw(header.owner_id.bytes());
  out.byte(static_cast<std::uint8_t>(header.type));
  switch (header.type) {
    case MessageType::kRequest:
      if (header.write_key) {
        out.byte(1);
        out.raw(*header.write_key);
      } else {
        out.byte(0);
      }
      out.byte(static_cast<std::uint8_t>(header.subscription));
      break;
    case MessageType::kResponse:
      out.byte(static_cast<std::uint8_t>(header.error));
      break;
    case MessageType::kBroadcast:
      break;
  }
}

// Must agree byte for byte with write_header. For example, a Request with a key takes
// varint_size(version) + 16 + 1 + 2 + 16 = varint_size(version) + 35 bytes, and one without a key
// takes varint_size(version) + 19.
std::size_t header_size(const ProtocolHeader& header) {
  std::size_t size = varint_size(header.version) + 16 + 1;
  if (header.type == MessageType::kRequest) size += 2 + (header.write_key ? kWriteKeySize : 0);
  if (header.type == MessageType::kResponse) size += 1;
  return size;
}

Bytes encode_message(const ProtocolMessage& message) {
  WireWriter out;
  write_header(out, message.header);

  std::vector<store::TimestampBytes> timestamps;
  timestamps.reserve(message.messages.size());
  for (const ProtocolEntry& entry : message.messages) {
    // Only a strictly smaller timestamp throws, so equal neighbours pass; this is the same
    // non-decreasing rule that messages() accepts on decode.
    if (!timestamps.empty() && entry.timestamp < timestamps.back()) {
      throw std::logic_error("message timestamps must be ascending");
    }
    timestamps.push_back(entry.timestamp);
  }
  write_timestamp_list(out, timestamps);
  // Changes follow the whole timestamp list, one byte string each in the same order, so the reader
  // pairs the i-th change with the i-th timestamp.
  for (const ProtocolEntry& entry : message.messages) out.byte_string(entry.change);

  // With no ranges the frame ends after the changes; on decode, ranges() takes an exhausted reader
  // to mean no range section.
  if (message.ranges.empty()) return out.take();
  // The header and messages are already in `out` by now, but a throw leaves `out` unreturned, so
  // no partial frame escapes.
  if (message.header.type == MessageType::kBroadcast) {
    throw std::logic_error("Cannot add a range into broadcast message");
  }
  // An empty upper_bound is the infinite bound. Only the last range may carry it, and the loop
  // below rejects it anywhere earlier.
  if (message.ranges.back().upper_bound) {
    throw std::logic_error("The last range's upperBound must be InfiniteUpperBound");
  }
  std::vector<store::TimestampBytes> bounds;
  for (std::size_t i = 0; i + 1 < message.ranges.size(); ++i) {
    const auto& bound = message.ranges[i].upper_bound;
    if (!bound) throw std::logic_error("Cannot add a range after an InfiniteUpperBound range");
    bounds.push_back(*bound);
  }
  // Only the finite bounds are listed. The 1 here is mirrored by read_timestamp_list(in_, 1) in
  // ranges().
  write_timestamp_list(out, bounds, 1);
  // All type bytes precede any payload, so the reader knows each range's type before it reads that
  // range's payload; Skip carries none.
  for (const Range& range : message.ranges) out.varint(static_cast<std::uint8_t>(range.type));
  for (const Range& range : message.ranges) {
    if (range.type == RangeType::kFingerprint) out.raw(range.fingerprint);
    if (range.type == RangeType::kTimestamps) write_timestamp_list(out, range.timestamps);
  }
  return out.take();
}

// Reads only the version and owner, so decode_message can reject another version before parsing
// any version-specific layout.
WireResult<ProtocolReader::Start> ProtocolReader::start() {
  const auto version = in_.varint();
  if (!version) return tl::unexpected(version.error());
  const auto owner = in_.raw(16);
  if (!owner) return tl::unexpected(owner.error());
  return Start{*version, *store::Id::from_bytes(*owner)};
}

WireResult<ProtocolHeader> ProtocolReader::rest_of_header(const Start& start) {
  ProtocolHeader header;
  header.version = start.version;
  header.owner_id = start.owner_id;
  const auto type = in_.byte();
  if (!type) return tl::unexpected(type.error());
  // Bytes above the highest enumerator are rejected here, so the cast below always yields a named
  // MessageType.
  if (*type > static_cast<std::uint8_t>(MessageType::kBroadcast)) {
    return tl::unexpected("Invalid MessageType: " + std::to_string(*type));
  }
  header.type = static_cast<MessageType>(*type);
  if (header.type == MessageType::kRequest) {
    const auto has_key = in_.byte();
    if (!has_key) return tl::unexpected(has_key.error());
    // Anything but 0 or 1 is refused rather than taken as true, which keeps the flag byte-exact
    // with write_header.
    if (*has_key > 1) return tl::unexpected("Invalid write key flag: " + std::to_string(*has_key));
    if (*has_key == 1) {
      const auto key = in_.raw(kWriteKeySize);
      if (!key) return tl::unexpected(key.error());
      WriteKey write_key;
      std::copy(key->begin(), key->end(), write_key.begin());
      header.write_key = write_key;
    }
    const auto flag = in_.byte();
    if (!flag) return tl::unexpected(flag.error());
    if (*flag > static_cast<std::uint8_t>(SubscriptionFlag::kUnsubscribe)) {
      return tl::unexpected("Invalid SubscriptionFlag: " + std::to_string(*flag));
    }
    header.subscription = static_cast<SubscriptionFlag>(*flag);
  } else if (header.type == MessageType::kResponse) {
    const auto code = in_.byte();
    if (!code) return tl::unexpected(code.error());
    if (*code > static_cast<std::uint8_t>(ErrorCode::kSyncError)) {
      return tl::unexpected("Invalid ProtocolErrorCode: " + std::to_string(*code));
    }
    header.error = static_cast<ErrorCode>(*code);
  }
  return header;
}

WireResult<std::vector<ProtocolEntry>> ProtocolReader::messages() {
  auto timestamps = read_timestamp_list(in_);
  if (!timestamps) return tl::unexpected(timestamps.error());
  // is_sorted accepts equal neighbours, matching encode_message, which throws only on a strictly
  // smaller timestamp.
  if (!std::is_sorted(timestamps->begin(), timestamps->end())) {
    return tl::unexpected(WireError("message timestamps are not ascending"));
  }
  std::vector<ProtocolEntry> entries;
  entries.reserve(timestamps->size());
  for (const store::TimestampBytes& t : *timestamps) {
    const auto change = in_.byte_string();
    if (!change) return tl::unexpected(change.error());
    // The change is copied out of the frame into owned Bytes, so the entries stay valid once the
    // frame buffer is gone.
    entries.push_back({t, Bytes(change->begin(), change->end())});
  }
  return entries;
}

WireResult<std::vector<Range>> ProtocolReader::ranges() {
  if (in_.at_end()) return std::vector<Range>{};
  auto bounds = read_timestamp_list(in_, 1);
  if (!bounds) return tl::unexpected(bounds.error());
  // Reconciliation walks the ranges in order; bounds going backwards could
  // only come from a broken peer.
  if (!std::is_sorted(bounds->begin(), bounds->end())) {
    return tl::unexpected(WireError("range bounds are not ascending"));
  }
  // Two finite bounds give count 3; the third range is the infinite one, and the loop below leaves
  // its upper_bound empty.
  const std::size_t count = bounds->size() + 1;
  // Each range needs at least its type byte.
  if (count > in_.remaining()) return tl::unexpected(WireError("unexpected end of data"));
  // Sizing comes only after the check above, so a huge bound count cannot force a large
  // allocation. For example, 5 bounds with 4 bytes left gives count 6 > 4 and fails at once.
  std::vector<Range> ranges(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i < bounds->size()) ranges[i].upper_bound = (*bounds)[i];
    const auto type = in_.varint();
    if (!type) return tl::unexpected(type.error());
    // The type is read as a varint but must still be one of the RangeType values 0 to 2.
    if (*type > static_cast<std::uint8_t>(RangeType::kTimestamps)) {
      return tl::unexpected("Invalid RangeType: " + std::to_string(*type));
    }
    ranges[i].type = static_cast<RangeType>(*type);
  }
  for (Range& range : ranges) {
    if (range.type == RangeType::kFingerprint) {
      const auto fingerprint = in_.raw(store::kFingerprintSize);
      if (!fingerprint) return tl::unexpected(fingerprint.error());
      std::copy(fingerprint->begin(), fingerprint->end(), range.fingerprint.begin());
    } else if (range.type == RangeType::kTimestamps) {
      auto timestamps = read_timestamp_list(in_);
      if (!timestamps) return tl::unexpected(timestamps.error());
      range.timestamps = std::move(*timestamps);
    }
  }
  // The range section must end the frame; trailing bytes make the whole frame invalid.
  if (!in_.at_end()) return tl::unexpected(WireError("unexpected data after the ranges"));
  return ranges;
}

WireResult<ProtocolMessage> decode_message(ByteView frame) {
  ProtocolReader reader(frame);
  const auto start = reader.start();
  if (!start) return tl::unexpected(start.error());
  // Checked before rest_of_header, so a frame of another version reports its version rather than
  // whatever its header would misdecode to.
  if (start->version != kProtocolVersion) {
    return tl::unexpected("unsupported protocol version " + std::to_string(start->version));
  }
  ProtocolMessage message;
  auto header = reader.rest_of_header(*start);
  if (!header) return tl::unexpected(header.error());
  message.header = *header;
  auto messages = reader.messages();
  if (!messages) return tl::unexpected(messages.error());
  message.messages = std::move(*messages);
  auto ranges = reader.ranges();
  if (!ranges) return tl::unexpected(ranges.error());
  // The Broadcast rule is applied only after the ranges parse, so a malformed range section in a
  // Broadcast reports its parse error first.
  if (!ranges->empty() && message.header.type == MessageType::kBroadcast) {
    return tl::unexpected(WireError("a Broadcast carries no ranges"));
  }
  message.ranges = std::move(*ranges);
  return message;
}

}  // namespace jb::sync
