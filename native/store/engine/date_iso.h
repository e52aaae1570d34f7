#pragma once
// DateIso: a UTC time with milliseconds as exactly 24 characters,
// "YYYY-MM-DDTHH:MM:SS.mmmZ", the form of `createdAt` and `updatedAt`.
// A text is a DateIso only when reading it and writing the time again gives
// the same text, so "2024-02-30T00:00:00.000Z" or "...T24:00:00.000Z" are not.
// Representable times run from 0000-01-01T00:00:00.000Z to
// 9999-12-31T23:59:59.999Z.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jb::store {

class DateIso {
 public:
  static constexpr std::size_t kTextSize = 24;
  static constexpr std::int64_t kMinMillis = -62'167'219'200'000;  // 0000-01-01T00:00:00.000Z
  static constexpr std::int64_t kMaxMillis = 253'402'300'799'999;  // 9999-12-31T23:59:59.999Z

  // nullopt unless `text` is a valid DateIso.
  static std::optional<DateIso> parse(std::string_view text);
  // Milliseconds since the Unix epoch; nullopt outside the representable years.
  static std::optional<DateIso> from_millis(std::int64_t millis);

  const std::string& text() const { return text_; }
  std::int64_t millis() const { return millis_; }

  bool operator==(const DateIso&) const = default;

 private:
  DateIso(std::string text, std::int64_t millis) : text_(std::move(text)), millis_(millis) {}

  std::string text_;
  std::int64_t millis_ = 0;
};

}  // namespace jb::store
