/*
 * Pins the byte form of column values and checks that each one decodes back to the same value.
 * encode() and decode() wrap write_value and read_value around a fresh WireWriter and WireReader.
 * The table tests compare hex output and the round trip, a seeded random test covers values the
 * tables miss, and a failure table feeds read_value malformed input directly. The last two tests
 * check the JSON helpers from json_value.h.
 */
#include "native/store/sync/value_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "native/store/sync/json_value.h"
#include "native/store/sync/sync_test_util.h"

namespace jb::sync {
namespace {

using testing::hex;

Bytes encode(const store::DbValue& value) {
  WireWriter out;
  write_value(out, value);
  return out.take();
}

store::DbValue decode(const Bytes& bytes) {
  WireReader in(bytes);
  auto value = read_value(in);
  // On failure the error text goes into the test message, and a null value is returned so a table
  // loop can go on and report its remaining cases.
  EXPECT_TRUE(value.has_value()) << (value ? "" : value.error());
  // A decoder that stopped short would leave bytes for the next field, so every encoding must be
  // consumed exactly.
  EXPECT_TRUE(in.at_end());
  return value ? *value : store::DbValue(nullptr);
}

TEST(ValueCodec, TextsTakeTheFirstMatchingForm) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"", "1f"},
      {"1970-01-01T00:00:00.300Z", "23ac02"},
      {"1969-12-31T23:59:59.999Z", "24ff"},           // MessagePack -1
      {"AAAAAAAAAAAAAAAAAAAAAA", "2100000000000000000000000000000000"},  // a 22-character Base64url text is an Id
      {"123", "22017b"},                              // JSON, MessagePack 123
      {"\"x\"", "220 2a178"},
      {"null", "2201c0"},
      {"abcd", "2003" "69b71d"},                      // Base64url (tag 32), 3 bytes
      {"hello", "1405" "68656c6c6f"},                 // not Base64url (5 characters)
      {"1.0", "1403" "312e30"},                       // JSON, but serialises as "1"
      {" 1", "1402" "2031"},
      {"{\"b\":1,\"1\":2}", "140d" "7b2262223a312c2231223a327d"},  // integer keys would move first
  };
  for (const auto& c : cases) {
    std::string expected = c.encoded;
    // Spaces in an expected encoding only split it for the reader and are removed before
    // comparing; for example "2003" "69b71d" reads as tag 0x20 (32, Base64Url), length 3, then the
    // 3 decoded bytes.
    std::erase(expected, ' ');
    const Bytes bytes = encode(std::string(c.text));
    EXPECT_EQ(hex(bytes), expected) << c.text;
    EXPECT_EQ(decode(bytes), store::DbValue(std::string(c.text))) << c.text;
  }
}

TEST(ValueCodec, NumbersKeepTheirValueAndType) {
  const struct {
    store::DbValue value;
    const char* encoded;
  } cases[] = {
      {std::int64_t{0}, "00"},
      {std::int64_t{19}, "13"},
      {std::int64_t{20}, "1e14"},
      {std::int64_t{300}, "1eac02"},
      {std::int64_t{-1}, "15ff"},
      {std::int64_t{-200}, "15d1ff38"},
      {std::int64_t{1} << 53, "15cf0020000000000000"},
      {INT64_MIN, "15d38000000000000000"},
      {0.5, "15cb3fe0000000000000"},
      {3.0, "15cb4008000000000000"},
      {nullptr, "16"},
      {Bytes{1, 2}, "17020102"},
  };
  // Example: 300 is above 19, so it goes as tag 0x1e (30) and then varint ac 02, since 300 & 0x7f
  // = 0x2c plus the continuation bit gives 0xac, and 300 >> 7 = 2. A whole real such as 3.0 still
  // goes under tag 0x15 as a float64, so decode must return a double again.
  for (const auto& c : cases) {
    const Bytes bytes = encode(c.value);
    EXPECT_EQ(hex(bytes), c.encoded);
    EXPECT_EQ(decode(bytes), c.value) << c.encoded;
  }
  // NaN is checked on its own because it never compares equal to itself, so the table's EXPECT_EQ
  // could not pass for it.
  const Bytes nan = encode(std::nan(""));
  EXPECT_TRUE(std::isnan(std::get<double>(decode(nan))));
}

TEST(ValueCodec, RandomValuesRoundTrip) {
  // A fixed seed makes any failure reproducible from the printed hex.
  std::mt19937_64 random(5);
  for (int i = 0; i < 3000; ++i) {
    const store::DbValue value = testing::random_value(random);
    const Bytes bytes = encode(value);
    const store::DbValue back = decode(bytes);
    // NaN is skipped for the same reason: it is unequal to itself.
    if (const double* d = std::get_if<double>(&value); d && std::isnan(*d)) continue;
    ASSERT_EQ(back, value) << hex(bytes);
    // -0.0 compares equal to 0.0, so only signbit shows whether the sign survived the round trip.
    if (const double* d = std::get_if<double>(&value)) {
      ASSERT_EQ(std::signbit(*d), std::signbit(std::get<double>(back)));
    }
  }
}

// Tags 24 and 29 lie in the unused gap between 23 and 30, and 37 is one past the last tag. A
// nullptr error lets the other cases fail with whatever message the payload reader gives.
TEST(ValueCodec, RefusesUnknownTagsAndMalformedPayloads) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* error;  // nullptr: any error
  } cases[] = {
      {"tag 24", {0x18}, "invalid ProtocolValueType"},
      {"tag 29", {0x1d}, "invalid ProtocolValueType"},
      {"tag 37", {0x25}, "invalid ProtocolValueType"},
      {"Number that is a text", {0x15, 0xa1, 0x61}, nullptr},
      {"Number cut short", {0x15, 0xcb, 0x00}, nullptr},
      {"Id cut short", {0x21, 0x00, 0x01}, nullptr},
      {"Json with trailing bytes", {0x22, 0x02, 0xc0, 0xc0}, nullptr},
      {"Json with a binary value", {0x22, 0x03, 0xc4, 0x01, 0x00}, nullptr},
      {"Json with a non-text key", {0x22, 0x03, 0x81, 0x01, 0x02}, nullptr},
      {"Json array longer than its bytes", {0x22, 0x05, 0xdd, 0xff, 0xff, 0xff, 0xff}, nullptr},
      {"date beyond year 9999", {0x23, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f}, nullptr},
      {"negative date that is positive", {0x24, 0x05}, nullptr},
      {"String not UTF-8", {0x14, 0x01, 0xff}, nullptr},
  };
  for (const auto& c : cases) {
    WireReader in(c.bytes);
    const auto value = read_value(in);
    // ASSERT stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(value.has_value()) << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(value.error(), c.error) << c.name;
    }
  }
}

TEST(JsonValue, NumbersAreWrittenAsJavaScriptWritesThem) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{1, "1"},          {-5, "-5"},           {0.1, "0.1"},         {1e21, "1e+21"}, {1e20, "100000000000000000000"},
               {1e-6, "0.000001"}, {1e-7, "1e-7"},       {1.5e-7, "1.5e-7"},   {123.456, "123.456"},
               {-0.0, "0"},        {2.5e300, "2.5e+300"}, {9007199254740993.0, "9007199254740992"}};
  // The literal 9007199254740993.0 cannot be held by a double and already rounds to 2^53, so the
  // expected text is 9007199254740992; -0.0 prints as 0.
  for (const auto& c : cases) EXPECT_EQ(js_number_text(c.value), c.text);
}

TEST(JsonValue, DeepNestingIsNotJson) {
  // One level past kMaxJsonDepth must be refused while 10 levels must pass, which places the limit
  // between the two.
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(json_text_to_msgpack(deep).has_value());
  std::string fine(10, '[');
  fine += std::string(10, ']');
  EXPECT_TRUE(json_text_to_msgpack(fine).has_value());
}

}  // namespace
}  // namespace jb::sync
