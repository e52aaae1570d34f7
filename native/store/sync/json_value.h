#pragma once
// JSON texts that travel as MessagePack (value tag Json). A text qualifies
// only when parsing it and serialising the result again gives back exactly
// the same text, with the serialisation peers use: JavaScript's
// JSON.stringify (shortest round-trip numbers, "1" for 1.0, integer-like
// object keys first in ascending order, later duplicates replacing earlier
// ones, only the mandatory escapes). The receiver then restores the exact
// text from the MessagePack form.
//
// MessagePack is written as such peers write it: safe integers in their
// smallest integer form, other numbers as float64, plain maps with
// variable-size headers. Pure functions; thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "native/common/bytes.h"
#include "native/store/sync/wire.h"

namespace jb::sync {

// Nesting deeper than this is not treated as JSON (the text then travels as
// a String) and is refused when decoding, so hostile input cannot exhaust
// the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The MessagePack form of `text`, or nullopt when the text is not JSON in
// the exact sense above.
std::optional<Bytes> json_text_to_msgpack(std::string_view text);

// The JSON text of one MessagePack value that must fill `packed` exactly.
WireResult<std::string> msgpack_to_json_text(ByteView packed);

// Appends the MessagePack float64 form of `value` (0xcb and 8 big-endian
// bytes), which peers use for every number that is not a safe integer, even
// a whole one.
void append_msgpack_float64(Bytes& out, double value);

// A number as JavaScript's Number::toString writes it ("1e+21", "0.000001",
// "1e-7", "-5"); NaN and infinities as "null", as JSON.stringify does.
std::string js_number_text(double value);

}  // namespace jb::sync
