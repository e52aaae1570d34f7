/*
 * Checks DateIso against fixed texts with known millisecond values and against random times across
 * the whole representable range, in both directions.
 */
#include "native/store/engine/date_iso.h"

#include <random>

#include <gtest/gtest.h>

namespace jb::store {
namespace {

// Each valid case must give its millis and format back to the same text. Each invalid one covers
// one kind of rejection: an impossible date, an out-of-range clock field, a lower-case suffix, a
// wrong length or separator, or a non-digit.
TEST(DateIso, TextsAreValidOnlyWhenTheyRoundTrip) {
  const struct {
    const char* text;
    std::optional<std::int64_t> millis;  // nullopt: invalid
  } cases[] = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"2023-11-14T22:13:20.000Z", 1'700'000'000'000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2024-02-29T12:00:00.001Z", 1'709'208'000'001},
      {"0000-01-01T00:00:00.000Z", DateIso::kMinMillis},
      {"9999-12-31T23:59:59.999Z", DateIso::kMaxMillis},
      {"2023-02-29T00:00:00.000Z", std::nullopt},  // not a leap year
      {"2024-04-31T00:00:00.000Z", std::nullopt},
      {"2024-01-01T24:00:00.000Z", std::nullopt},
      {"2024-01-01T23:60:00.000Z", std::nullopt},
      {"2024-01-01T23:59:60.000Z", std::nullopt},
      {"2024-13-01T00:00:00.000Z", std::nullopt},
      {"2024-00-01T00:00:00.000Z", std::nullopt},
      {"2024-01-00T00:00:00.000Z", std::nullopt},
      {"2024-01-01T00:00:00.000z", std::nullopt},
      {"2024-01-01T00:00:00Z", std::nullopt},
      {"2024-01-01 00:00:00.000Z", std::nullopt},
      {"2024-01-01T00:00:00.000+00:00", std::nullopt},
      {"+02024-01-01T00:00:00.00Z", std::nullopt},
      {"2024-01-01T00:00:0a.000Z", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto date = DateIso::parse(c.text);
    ASSERT_EQ(date.has_value(), c.millis.has_value()) << c.text;
    if (date) {
      EXPECT_EQ(date->millis(), *c.millis) << c.text;
      EXPECT_EQ(DateIso::from_millis(*c.millis)->text(), c.text);
    }
  }
}

TEST(DateIso, EveryRepresentableTimeFormatsAndParsesBack) {
  // A fixed seed makes the 20,000 sampled times the same on every run.
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::int64_t> millis(DateIso::kMinMillis, DateIso::kMaxMillis);
  for (int i = 0; i < 20'000; ++i) {
    const std::int64_t value = millis(random);
    const auto date = DateIso::from_millis(value);
    ASSERT_TRUE(date.has_value()) << value;
    ASSERT_EQ(date->text().size(), DateIso::kTextSize);
    // Comparing whole DateIso values checks both the text and the millis.
    ASSERT_EQ(DateIso::parse(date->text()), date) << date->text();
  }
  // One millisecond outside either end of the range is refused.
  EXPECT_FALSE(DateIso::from_millis(DateIso::kMinMillis - 1).has_value());
  EXPECT_FALSE(DateIso::from_millis(DateIso::kMaxMillis + 1).has_value());
}

}  // namespace
}  // namespace jb::store
