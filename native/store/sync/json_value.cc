/*
 * Converts JSON text to MessagePack and back so that the receiver restores the sender's text byte
 * for byte. json_text_to_msgpack drops over-deep text with a bracket scan, parses it, packs it
 * with pack_json, then runs the bytes through msgpack_to_json_text and keeps them only when the
 * restored text equals the input. msgpack_to_json_text unpacks one bounded value and rebuilds the
 * text with stringify, which writes numbers through js_number_text and strings through quote, and
 * orders map keys with array_index. No state is kept between calls.
 */
#include "native/store/sync/json_value.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

namespace jb::sync {
namespace {

// 2^53 - 1, the largest integer below which a double holds every integer exactly.
constexpr double kMaxSafe = 9007199254740991.0;

// Packs a parsed JSON value the way peers do.
void pack_json(msgpack::sbuffer& buffer, msgpack::packer<msgpack::sbuffer>& packer, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
      packer.pack_nil();
      break;
    case nlohmann::ordered_json::value_t::boolean:
      value.get<bool>() ? packer.pack_true() : packer.pack_false();
      break;
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float: {
      // Every JSON number is a double to a peer.
      const double number = value.get<double>();
      // Whole numbers within the safe range go out as integers in the packer's smallest form: 3.0
      // packs as 3, while 1.5 or 1e20 take the float64 branch.
      if (std::trunc(number) == number && std::fabs(number) <= kMaxSafe) {
        packer.pack_int64(static_cast<std::int64_t>(number));
      } else {
        // msgpack-cxx would pack a whole double as an integer.
        Bytes float64;
        append_msgpack_float64(float64, number);
        // Written straight into the buffer the packer also writes to, so these bytes land in order
        // between the packer's own.
        buffer.write(reinterpret_cast<const char*>(float64.data()), float64.size());
      }
      break;
    }
    case nlohmann::ordered_json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      packer.pack_str(static_cast<std::uint32_t>(text.size()));
      packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
      break;
    }
    case nlohmann::ordered_json::value_t::array:
      packer.pack_array(static_cast<std::uint32_t>(value.size()));
      for (const auto& item : value) pack_json(buffer, packer, item);
      break;
    case nlohmann::ordered_json::value_t::object:
      packer.pack_map(static_cast<std::uint32_t>(value.size()));
      for (const auto& [key, item] : value.items()) {
        packer.pack_str(static_cast<std::uint32_t>(key.size()));
        packer.pack_str_body(key.data(), static_cast<std::uint32_t>(key.size()));
        pack_json(buffer, packer, item);
      }
      break;
    default:
      // binary and discarded values cannot come out of parsing text
      packer.pack_nil();
      break;
  }
}

void quote(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[7];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// An array index in JavaScript's sense: canonical decimal below 2^32 - 1.
std::optional<std::uint32_t> array_index(std::string_view key) {
  // Empty keys, keys longer than 10 digits and keys with a leading zero like "01" are never
  // indices; "0" alone is.
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Ten digits fit in 64 bits without overflow; the largest index is 4294967294, so 4294967295 and
  // above are ordinary keys.
  if (value >= 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

WireResult<std::string> key_text(const msgpack::object& key) {
  if (key.type != msgpack::type::STR) return tl::unexpected(WireError("JSON object key is not a text"));
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(key.via.str.ptr), key.via.str.size);
  if (!is_valid_utf8(bytes)) return tl::unexpected(WireError("text is not valid UTF-8"));
  return to_string(bytes);
}

WireResult<void> stringify(std::string& out, const msgpack::object& value, std::size_t depth) {
  // Depth grows by one per array or map level, which bounds the recursion below.
  if (depth > kMaxJsonDepth) return tl::unexpected(WireError("JSON value is nested too deeply"));
  switch (value.type) {
    case msgpack::type::NIL:
      out += "null";
      return {};
    case msgpack::type::BOOLEAN:
      out += value.via.boolean ? "true" : "false";
      return {};
    case msgpack::type::POSITIVE_INTEGER:
      // Integers are printed through a double, since a peer holds every JSON number as one;
      // integers past 2^53 print their rounded value.
      out += js_number_text(static_cast<double>(value.via.u64));
      return {};
    case msgpack::type::NEGATIVE_INTEGER:
      out += js_number_text(static_cast<double>(value.via.i64));
      return {};
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      out += js_number_text(value.via.f64);
      return {};
    case msgpack::type::STR: {
      const ByteView bytes(reinterpret_cast<const std::uint8_t*>(value.via.str.ptr), value.via.str.size);
      if (!is_valid_utf8(bytes)) return tl::unexpected(WireError("text is not valid UTF-8"));
      quote(out, to_string(bytes));
      return {};
    }
    case msgpack::type::ARRAY:
      out += '[';
      for (std::uint32_t i = 0; i < value.via.array.size; ++i) {
        if (i > 0) out += ',';
        if (auto item = stringify(out, value.via.array.ptr[i], depth + 1); !item) return item;
      }
      out += ']';
      return {};
    case msgpack::type::MAP: {
      // A peer restores the map as an object: a repeated key keeps its first
      // place with the last value, and integer-like keys come first.
      std::vector<std::pair<std::string, const msgpack::object*>> entries;
      for (std::uint32_t i = 0; i < value.via.map.size; ++i) {
        auto key = key_text(value.via.map.ptr[i].key);
        if (!key) return tl::unexpected(key.error());
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == *key; });
        if (same != entries.end()) {
          same->second = &value.via.map.ptr[i].val;
        } else {
          entries.emplace_back(std::move(*key), &value.via.map.ptr[i].val);
        }
      }
      // Example: keys b, 2, a, 1, b with values 1 to 5 collapse to b=5, 2, a, 1 and sort to 1, 2,
      // b, a; the stable sort keeps non-index keys in first-seen order.
      std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto ia = array_index(a.first);
        const auto ib = array_index(b.first);
        if (ia && ib) return *ia < *ib;
        return ia.has_value() && !ib.has_value();
      });
      out += '{';
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        quote(out, entries[i].first);
        out += ':';
        if (auto item = stringify(out, *entries[i].second, depth + 1); !item) return item;
      }
      out += '}';
      return {};
    }
    default:
      // Binary and extension values have no JSON form.
      return tl::unexpected(WireError("MessagePack value is not JSON"));
  }
}

// Counts bracket nesting outside strings and validates nothing: [{"a":"[["}] gives 2, because
// brackets inside a string and escaped quotes are skipped; a closer at depth 0 is ignored.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

void append_msgpack_float64(Bytes& out, double value) {
  // The IEEE bits are pushed starting from the most significant byte, giving big-endian order
  // after the 0xcb marker.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  out.push_back(0xcb);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::string js_number_text(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return "0";  // -0 too
  char buffer[64];
  // With no precision given, to_chars writes the shortest digits that read back as the same
  // double, such as "1.2345e+02" for 123.45.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  if (scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const std::size_t e_at = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars accepts a leading minus but not a plus, so a plus after 'e' is skipped: "e+02"
  // reads as 2 and "e-06" as -6.
  std::from_chars(scientific.data() + e_at + 1 + (scientific[e_at + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);
  // ECMAScript Number::toString with k digits and the point after n of them.
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  // Traces: 100 has digits "1" and n = 3, padded to "100"; 123.45 has k = 5 and n = 3, giving
  // "123.45"; 1e-6 has n = -5, giving "0.000001"; 1e-7 (n = -6) and 1e21 (n = 22) fall to the
  // exponent form "1e-7" and "1e+21".
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::optional<Bytes> json_text_to_msgpack(std::string_view text) {
  // Cheap rejections first: most texts are not JSON at all.
  if (text.empty() || nesting_depth(text) > kMaxJsonDepth) return std::nullopt;
  // ordered_json keeps object members in text order, which the exact comparison below relies on; a
  // parse error yields a discarded value instead of throwing.
  const auto parsed = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  pack_json(buffer, packer, parsed);
  Bytes packed(reinterpret_cast<const std::uint8_t*>(buffer.data()),
               reinterpret_cast<const std::uint8_t*>(buffer.data()) + buffer.size());
  // The exact-text rule, checked through the very path the receiver takes.
  const auto restored = msgpack_to_json_text(packed);
  // For example "1.0" packs as the integer 1 and comes back as "1", and any whitespace is lost, so
  // such texts are refused and travel as a String.
  if (!restored || *restored != text) return std::nullopt;
  return packed;
}

WireResult<std::string> msgpack_to_json_text(ByteView packed) {
  try {
    std::size_t offset = 0;
    // Every element takes at least one byte, so no count may exceed the input.
    const msgpack::unpack_limit limit(packed.size(), packed.size(), packed.size(), packed.size(), packed.size(),
                                      kMaxJsonDepth + 1);
    const msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(packed.data()),
                                                          packed.size(), offset, nullptr, nullptr, limit);
    // offset stops after the first value, so leftover bytes mean the input held more than one.
    if (offset != packed.size()) return tl::unexpected(WireError("bytes after the JSON value"));
    std::string out;
    if (auto done = stringify(out, handle.get(), 0); !done) return tl::unexpected(done.error());
    return out;
  } catch (const std::exception& error) {
    return tl::unexpected(WireError(std::string("invalid MessagePack: ") + error.what()));
  }
}

}  // namespace jb::sync
