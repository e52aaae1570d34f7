#pragma once
// Protocol messages: one WebSocket binary frame each, for one owner.
//
//   header   varint version; 16-byte owner id; 1 byte message type; then
//            Request:  1 byte 1 + 16-byte write key, or 1 byte 0; 1 byte
//                      subscription flag
//            Response: 1 byte error code
//            Broadcast: nothing
//   messages a timestamp list of the messages' timestamps, then each
//            message's encrypted change as a byte string
//   ranges   only when there is at least one range: a timestamp list of the
//            upper bounds of every range but the last (n counts the last,
//            infinite one too); one varint range type per range; the
//            payloads in range order (Skip none, Fingerprint 12 bytes,
//            Timestamps a timestamp list)

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/store/engine/fingerprint.h"
#include "native/store/engine/id.h"
#include "native/store/engine/timestamp.h"
#include "native/store/engine/timestamp_index.h"
#include "native/store/sync/wire.h"

namespace jb::sync {

inline constexpr std::uint64_t kProtocolVersion = 1;
inline constexpr std::size_t kWriteKeySize = 16;
inline constexpr std::size_t kNonceSize = 24;

enum class MessageType : std::uint8_t { kRequest = 0, kResponse = 1, kBroadcast = 2 };
enum class SubscriptionFlag : std::uint8_t { kNone = 0, kSubscribe = 1, kUnsubscribe = 2 };
enum class ErrorCode : std::uint8_t { kNoError = 0, kWriteKeyError = 1, kWriteError = 2, kQuotaError = 3, kSyncError = 4 };
enum class RangeType : std::uint8_t { kSkip = 0, kFingerprint = 1, kTimestamps = 2 };

using WriteKey = std::array<std::uint8_t, kWriteKeySize>;

struct ProtocolHeader {
  std::uint64_t version = kProtocolVersion;
  store::OwnerId owner_id;
  MessageType type = MessageType::kRequest;
  std::optional<WriteKey> write_key;                   // Request only
  SubscriptionFlag subscription = SubscriptionFlag::kNone;  // Request only
  ErrorCode error = ErrorCode::kNoError;               // Response only

  bool operator==(const ProtocolHeader&) const = default;
};

// One message: a change's timestamp and its encrypted form (nonce and
// ciphertext, see encrypted_change.h), opaque here.
struct ProtocolEntry {
  store::TimestampBytes timestamp{};
  Bytes change;
  bool operator==(const ProtocolEntry&) const = default;
};

// A range of the sender's timestamp set, from the previous range's bound
// (inclusive) to its own (exclusive). `fingerprint` is used by Fingerprint
// ranges, `timestamps` (ascending) by Timestamps ranges.
struct Range {
  store::UpperBound upper_bound;
  RangeType type = RangeType::kSkip;
  store::Fingerprint fingerprint{};
  std::vector<store::TimestampBytes> timestamps;
  bool operator==(const Range&) const = default;
};

struct ProtocolMessage {
  ProtocolHeader header;
  std::vector<ProtocolEntry> messages;  // ascending timestamps
  std::vector<Range> ranges;            // empty, or ending with an infinite bound
  bool operator==(const ProtocolMessage&) const = default;
};

// "Request", "Response", "Broadcast".
std::string_view message_type_name(MessageType type);

// Writes the header alone.
void write_header(WireWriter& out, const ProtocolHeader& header);
std::size_t header_size(const ProtocolHeader& header);

// The whole frame. Throws std::logic_error when the message breaks the
// rules a builder enforces (ranges in a Broadcast, bounds not ending with
// the infinite one, message timestamps not ascending).
Bytes encode_message(const ProtocolMessage& message);

// Reads a frame part by part, in the order the receiving side needs: the
// version and owner come first so that a version mismatch can be told apart
// from damage. Every failure is a text for "ProtocolInvalidDataError";
// unknown codes give "Invalid ProtocolErrorCode: " + code and
// "Invalid RangeType: " + type.
class ProtocolReader {
 public:
  // `frame` must outlive the reader.
  explicit ProtocolReader(ByteView frame) : in_(frame) {}

  struct Start {
    std::uint64_t version = 0;
    store::OwnerId owner_id;
  };
  WireResult<Start> start();
  // The rest of the header; call after start(), only for the version this
  // code speaks. Fills `header` (version and owner from start()).
  WireResult<ProtocolHeader> rest_of_header(const Start& start);
  // Timestamps must not decrease.
  WireResult<std::vector<ProtocolEntry>> messages();
  // Empty when nothing follows the messages; bytes after the ranges and
  // bounds that decrease are invalid.
  WireResult<std::vector<Range>> ranges();

 private:
  WireReader in_;
};

// Reads a whole frame of this version; another version, and ranges in a
// Broadcast, are errors.
WireResult<ProtocolMessage> decode_message(ByteView frame);

}  // namespace jb::sync
