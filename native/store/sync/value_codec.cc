/*
 * Encodes store values as a varint tag followed by that tag's payload, and decodes them back. A
 * non-negative integer below 20 is written as the bare tag, so read_value turns any tag under 20
 * into that integer before it looks at ValueTag; only tags of 20 or more can name a form. Texts
 * take the first form that matches, in this order: empty, ISO date, id, JSON, base64url, plain
 * string. The reader rebuilds each form as text. Numbers outside the varint forms travel as one
 * MessagePack number.
 */
#include "native/store/sync/value_codec.h"

#include <limits>
#include <type_traits>

#include <msgpack.hpp>

#include "native/common/base64.h"
#include "native/store/engine/date_iso.h"
#include "native/store/engine/id.h"
#include "native/store/sync/json_value.h"

namespace jb::sync {
namespace {

// Shared by write_non_negative and read_value; changing it changes how every small integer is
// encoded and decoded.
constexpr std::uint64_t kSmallIntegers = 20;

void write_msgpack_integer(WireWriter& out, std::int64_t value) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer>(buffer).pack_int64(value);
  out.raw({reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()});
}

void write_msgpack_double(WireWriter& out, double value) {
  Bytes float64;
  append_msgpack_float64(float64, value);
  out.raw(float64);
}

void write_non_negative(WireWriter& out, std::uint64_t value) {
  // 19 is written as the single varint 19, while 20 becomes kNonNegativeInt followed by the varint
  // 20.
  if (value < kSmallIntegers) {
    out.varint(value);
  } else {
    out.varint(static_cast<std::uint64_t>(ValueTag::kNonNegativeInt));
    out.varint(value);
  }
}

void write_text(WireWriter& out, const std::string& text) {
  if (text.empty()) {
    out.varint(static_cast<std::uint64_t>(ValueTag::kEmptyString));
    return;
  }
  // Dates are tried first, so a string that parses as a date is stored as its millis even if it
  // would also pass a later check.
  if (const auto date = store::DateIso::parse(text)) {
    // Negative millis cannot be a varint, so they go as a MessagePack integer;
    // "1969-12-31T23:59:59.999Z" is −1 ms and takes that path.
    if (date->millis() >= 0) {
      out.varint(static_cast<std::uint64_t>(ValueTag::kDateIsoWithNonNegativeTime));
      out.varint(static_cast<std::uint64_t>(date->millis()));
    } else {
      out.varint(static_cast<std::uint64_t>(ValueTag::kDateIsoWithNegativeTime));
      write_msgpack_integer(out, date->millis());
    }
    return;
  }
  if (const auto id = store::Id::parse(text)) {
    out.varint(static_cast<std::uint64_t>(ValueTag::kId));
    out.raw(id->bytes());
    return;
  }
  if (const auto packed = json_text_to_msgpack(text)) {
    out.varint(static_cast<std::uint64_t>(ValueTag::kJson));
    out.byte_string(*packed);
    return;
  }
  // Accepted only when re-encoding gives back the same text, because the reader returns
  // base64::encode_url of the bytes; any other text would come back changed.
  if (auto decoded = base64::decode_url(text); decoded && base64::encode_url(*decoded) == text) {
    out.varint(static_cast<std::uint64_t>(ValueTag::kBase64Url));
    out.byte_string(*decoded);
    return;
  }
  out.varint(static_cast<std::uint64_t>(ValueTag::kString));
  out.text(text);
}

// One MessagePack number read in place; `in` moves past it.
WireResult<msgpack::object_handle> read_msgpack(WireReader& in) {
  const ByteView rest = in.rest();
  try {
    std::size_t offset = 0;
    // A number needs no array, map, string, binary or extension elements and no nesting. Exceeding
    // these limits throws, and the throw is turned into a WireError below.
    const msgpack::unpack_limit limit(0, 0, 0, 0, 0, 1);  // a number has no parts
    auto handle =
        msgpack::unpack(reinterpret_cast<const char*>(rest.data()), rest.size(), offset, nullptr, nullptr, limit);
    // `offset` now points just past the number; skipping it keeps the reader in step with what
    // unpack consumed.
    if (auto skipped = in.skip(offset); !skipped) return tl::unexpected(skipped.error());
    return handle;
  } catch (const std::exception& error) {
    return tl::unexpected(WireError(std::string("invalid MessagePack: ") + error.what()));
  }
}

}  // namespace

void write_value(WireWriter& out, const store::DbValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out.varint(static_cast<std::uint64_t>(ValueTag::kNull));
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          // Non-negative values up to kMaxSafeInteger take the varint forms. Negatives and larger
          // values, INT64_MIN included, go as a MessagePack integer.
          if (v >= 0 && static_cast<std::uint64_t>(v) <= kMaxSafeInteger) {
            write_non_negative(out, static_cast<std::uint64_t>(v));
          } else {
            out.varint(static_cast<std::uint64_t>(ValueTag::kNumber));
            write_msgpack_integer(out, v);
          }
        } else if constexpr (std::is_same_v<T, double>) {
          // A double always takes the MessagePack form, even an integral one such as 3.0, so the
          // reader gives it back as a double and not as an integer.
          out.varint(static_cast<std::uint64_t>(ValueTag::kNumber));
          write_msgpack_double(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          write_text(out, v);
        } else {
          out.varint(static_cast<std::uint64_t>(ValueTag::kBytes));
          out.byte_string(v);
        }
      },
      value);
}

WireResult<store::DbValue> read_value(WireReader& in) {
  const auto tag = in.varint();
  if (!tag) return tl::unexpected(tag.error());
  if (*tag < kSmallIntegers) return store::DbValue(static_cast<std::int64_t>(*tag));
  switch (static_cast<ValueTag>(*tag)) {
    case ValueTag::kString: {
      auto text = in.text();
      if (!text) return tl::unexpected(text.error());
      return store::DbValue(std::move(*text));
    }
    case ValueTag::kNumber: {
      auto handle = read_msgpack(in);
      if (!handle) return tl::unexpected(handle.error());
      const msgpack::object& number = handle->get();
      switch (number.type) {
        case msgpack::type::POSITIVE_INTEGER:
          // A MessagePack unsigned value above INT64_MAX cannot be an int64, so it is returned as
          // a double, rounded to the nearest representable value.
          if (number.via.u64 <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return store::DbValue(static_cast<std::int64_t>(number.via.u64));
          }
          return store::DbValue(static_cast<double>(number.via.u64));
        case msgpack::type::NEGATIVE_INTEGER:
          return store::DbValue(number.via.i64);
        // msgpack-c keeps both float widths in via.f64.
        case msgpack::type::FLOAT32:
        case msgpack::type::FLOAT64:
          return store::DbValue(number.via.f64);
        // Any other MessagePack type, such as nil or a boolean, ends here.
        default:
          return tl::unexpected(WireError("Number value is not a number"));
      }
    }
    case ValueTag::kNull:
      return store::DbValue(nullptr);
    case ValueTag::kBytes: {
      const auto bytes = in.byte_string();
      if (!bytes) return tl::unexpected(bytes.error());
      return store::DbValue(Bytes(bytes->begin(), bytes->end()));
    }
    case ValueTag::kNonNegativeInt: {
      const auto value = in.varint();
      if (!value) return tl::unexpected(value.error());
      return store::DbValue(static_cast<std::int64_t>(*value));
    }
    case ValueTag::kEmptyString:
      return store::DbValue(std::string());
    case ValueTag::kBase64Url: {
      const auto bytes = in.byte_string();
      if (!bytes) return tl::unexpected(bytes.error());
      // Re-encoded to text, which matches the original because write_text chose this tag only when
      // the encoding round-tripped.
      return store::DbValue(base64::encode_url(*bytes));
    }
    case ValueTag::kId: {
      const auto bytes = in.raw(16);
      if (!bytes) return tl::unexpected(bytes.error());
      return store::DbValue(store::Id::from_bytes(*bytes)->text());
    }
    case ValueTag::kJson: {
      const auto packed = in.byte_string();
      if (!packed) return tl::unexpected(packed.error());
      auto text = msgpack_to_json_text(*packed);
      if (!text) return tl::unexpected(text.error());
      return store::DbValue(std::move(*text));
    }
    case ValueTag::kDateIsoWithNonNegativeTime: {
      const auto millis = in.varint();
      if (!millis) return tl::unexpected(millis.error());
      const auto date = store::DateIso::from_millis(static_cast<std::int64_t>(*millis));
      if (!date) return tl::unexpected(WireError("date out of range"));
      return store::DbValue(date->text());
    }
    case ValueTag::kDateIsoWithNegativeTime: {
      auto handle = read_msgpack(in);
      if (!handle) return tl::unexpected(handle.error());
      const msgpack::object& number = handle->get();
      std::int64_t millis = 0;
      // Accepts a MessagePack negative integer, or a float that is negative, integral and no lower
      // than −9.2e18, so the cast to int64 stays in range. For example, −1.0 gives −1, while −0.5
      // fails.
      if (number.type == msgpack::type::NEGATIVE_INTEGER) {
        millis = number.via.i64;
      } else if ((number.type == msgpack::type::FLOAT64 || number.type == msgpack::type::FLOAT32) &&
                 number.via.f64 < 0 && number.via.f64 >= -9.2e18 &&
                 static_cast<double>(static_cast<std::int64_t>(number.via.f64)) == number.via.f64) {
        millis = static_cast<std::int64_t>(number.via.f64);
      } else {
        return tl::unexpected(WireError("negative date is not a negative integer"));
      }
      const auto date = store::DateIso::from_millis(millis);
      if (!date) return tl::unexpected(WireError("date out of range"));
      return store::DbValue(date->text());
    }
    // Unknown tags of 20 or more end here, including any ValueTag the switch does not list.
    default:
      return tl::unexpected(WireError("invalid ProtocolValueType"));
  }
}

}  // namespace jb::sync
