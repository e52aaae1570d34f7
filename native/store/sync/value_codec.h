#pragma once
// The encoding of one column value inside a change: a varint tag, then a
// payload that depends on it.
//
//   0-19  that integer itself          30 NonNegativeInt  varint (>= 20)
//   20    String        text           31 EmptyString     ""
//   21    Number        MessagePack    32 Base64Url       decoded bytes
//   22    Null                         33 Id              16 bytes
//   23    Bytes         byte string    34 Json            MessagePack bytes
//                                      35 DateIsoWithNonNegativeTime  varint ms
//                                      36 DateIsoWithNegativeTime     MessagePack ms
//
// A text is tested in the order: empty, DateIso, Id, JSON, Base64url,
// otherwise String, and decoding gives back exactly the text that was
// encoded. Pure functions; thread-safe.
//
// Numbers: an integer 0 to 2^53 - 1 travels as 0-19 or NonNegativeInt and
// comes back as an integer; any other integer as a MessagePack integer (an
// integer again); a real always as a MessagePack float64 (a real again),
// even when its value is whole, so a column keeps its SQLite type.

#include "native/store/engine/db_change.h"
#include "native/store/sync/wire.h"

namespace jb::sync {

enum class ValueTag : std::uint8_t {
  kString = 20,
  kNumber = 21,
  kNull = 22,
  kBytes = 23,
  kNonNegativeInt = 30,
  kEmptyString = 31,
  kBase64Url = 32,
  kId = 33,
  kJson = 34,
  kDateIsoWithNonNegativeTime = 35,
  kDateIsoWithNegativeTime = 36,
};

void write_value(WireWriter& out, const store::DbValue& value);

// Fails on truncation, on malformed payloads and with
// "invalid ProtocolValueType" on an unknown tag.
WireResult<store::DbValue> read_value(WireReader& in);

}  // namespace jb::sync
