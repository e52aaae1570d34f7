/*
 * Converts between milliseconds since the Unix epoch and the fixed 24-character UTC text, using
 * day-count arithmetic on the proleptic Gregorian calendar. from_millis splits the time into a
 * floored day number and the milliseconds within that day. It turns the day into year, month and
 * day and formats every field. parse checks the separators, reads the seven digit fields and
 * computes milliseconds. It then formats them again and accepts only when the text comes back
 * identical, which rejects impossible dates and times without checking each range.
 */
#include "native/store/engine/date_iso.h"

#include <cstdio>

namespace jb::store {
namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil); month and day may lie outside their usual ranges, which
// the round trip in parse then rejects.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Counts years from March so that February, with its leap day, ends the year; January and
  // February belong to the year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + day_of_era - 719'468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

Civil civil_from_days(std::int64_t days) {
  days += 719'468;
  // 146,097 is the number of days in a 400-year Gregorian cycle; the subtraction makes negative
  // day counts round the era down instead of toward zero.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 come at the end of a March-based year, so they fall in the next civil year.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds toward negative infinity, unlike plain division: floor_div(-1, 86'400'000) is -1, so -1
// ms becomes day -1 (1969-12-31) with in_day 86'399'999, formatted as 23:59:59.999.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads the digits text[begin, end) as a number; -1 when one is not a digit.
std::int64_t digits(std::string_view text, std::size_t begin, std::size_t end) {
  std::int64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<DateIso> DateIso::from_millis(std::int64_t millis) {
  if (millis < kMinMillis || millis > kMaxMillis) return std::nullopt;
  const std::int64_t days = floor_div(millis, kMillisPerDay);
  const std::int64_t in_day = millis - days * kMillisPerDay;
  const Civil date = civil_from_days(days);
  char text[64];  // 25 bytes are written; the rest only satisfies the compiler's bound check
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year), date.month,
                date.day, static_cast<int>(in_day / 3'600'000), static_cast<int>(in_day / 60'000 % 60),
                static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
  return DateIso(text, millis);
}

std::optional<DateIso> DateIso::parse(std::string_view text) {
  if (text.size() != kTextSize || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  const std::int64_t fields[] = {digits(text, 0, 4),   digits(text, 5, 7),   digits(text, 8, 10),
                                 digits(text, 11, 13), digits(text, 14, 16), digits(text, 17, 19),
                                 digits(text, 20, 23)};
  for (const std::int64_t field : fields) {
    if (field < 0) return std::nullopt;
  }
  const std::int64_t millis = days_from_civil(fields[0], fields[1], fields[2]) * kMillisPerDay +
                              fields[3] * 3'600'000 + fields[4] * 60'000 + fields[5] * 1000 + fields[6];
  // For the round trip, "2024-02-30..." computes the millis of 2024-03-01, which formats
  // differently and is rejected; year 9999 with month 99 lands past kMaxMillis, so from_millis
  // gives nullopt.
  auto formatted = from_millis(millis);
  if (!formatted || formatted->text() != text) return std::nullopt;
  return formatted;
}

}  // namespace jb::store
