#include "native/store/account/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace jb::account {
namespace {

void wipe(icu::UnicodeString& text) {
  // Zeroes ICU's own buffer before the object frees it.
  const int32_t length = text.length();
  char16_t* buffer = text.getBuffer(length);
  if (buffer != nullptr) {
    crypto::wipe(std::span<char>(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length) * 2));
    text.releaseBuffer(0);
  }
}

}  // namespace

crypto::SecretString nfkd(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return crypto::SecretString(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
  // The NFKD data is part of ICU's common data; its absence is a broken
  // installation.
  if (U_FAILURE(status)) std::abort();
  icu::UnicodeString input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString output = normalizer->normalize(input, status);
  if (U_FAILURE(status)) std::abort();
  std::string utf8;
  output.toUTF8String(utf8);
  wipe(input);
  wipe(output);
  return crypto::take_secret(utf8);
}

}  // namespace jb::account
