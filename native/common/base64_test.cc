/*
 * Checks both alphabets against the standard test vectors and shows where they differ. It also
 * pins which texts each decoder refuses and how the JSON wrapper built on the URL-safe encoder
 * behaves.
 */
#include "native/common/base64.h"

#include <gtest/gtest.h>

#include "native/common/json_bytes.h"

namespace jb {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
  const struct {
    const char* plain;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  // Each case runs all four directions, so a decoder must accept exactly what its encoder
  // produced: padded for the standard form, unpadded for the URL form.
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode(as_bytes(c.plain)), c.standard);
    EXPECT_EQ(base64::encode_url(as_bytes(c.plain)), c.url);
    EXPECT_EQ(to_string(base64::decode(c.standard).value()), c.plain);
    EXPECT_EQ(to_string(base64::decode_url(c.url).value()), c.plain);
  }
}

TEST(Base64, AlphabetsDiffer) {
  // These three bytes split into the 6-bit indices 62, 63, 62, 63, the only two positions where
  // the alphabets differ.
  const Bytes bytes = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64::encode(bytes), "+/+/");
  EXPECT_EQ(base64::encode_url(bytes), "-_-_");
  EXPECT_FALSE(base64::decode_url("+/+/"));
  EXPECT_FALSE(base64::decode("-_-_"));
}

TEST(Base64, UrlDecodingIsStrict) {
  const char* refused[] = {
      "Zg==",   // padding
      "Zm8=",   // padding
      "Zh",     // non-zero trailing bits: 'h' leaves 0b0001 after the byte
      "Zm9",    // non-zero trailing bits in a two-byte tail
      "Z",      // a single character cannot hold a byte
      "Zm9v Yg",  // white space
      "Zm9vYg\n",
  };
  for (const char* text : refused) EXPECT_FALSE(base64::decode_url(text)) << text;
}

TEST(Base64, StandardDecodingChecksPadding) {
  // "Zg=" has 3 characters and "Zm9v=" has 5, so neither padding completes a group of four.
  EXPECT_FALSE(base64::decode("Zg="));
  EXPECT_FALSE(base64::decode("Zm9v="));
  EXPECT_TRUE(base64::decode("Zg"));
}

TEST(JsonBytes, RoundTripsAndRefusesOtherShapes) {
  const Bytes bytes = {0, 1, 2, 253, 254, 255};
  const auto json = bytes_to_json(bytes);
  // Six bytes fill two whole groups, so no padding appears, and "_" shows the URL-safe alphabet is
  // used.
  EXPECT_EQ(json.dump(), R"({"$bytes":"AAEC_f7_"})");
  EXPECT_EQ(bytes_from_json(json).value(), bytes);
  // An extra key, a non-text value and bare text are each refused by the shape check before any
  // decoding.
  EXPECT_FALSE(bytes_from_json(nlohmann::json::parse(R"({"$bytes":"AAEC_f7_","x":1})")));
  EXPECT_FALSE(bytes_from_json(nlohmann::json::parse(R"({"$bytes":3})")));
  EXPECT_FALSE(bytes_from_json(nlohmann::json::parse(R"("AAEC")")));
}

}  // namespace
}  // namespace jb
