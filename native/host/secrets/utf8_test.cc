/*
 * Runs is_valid_utf8 over inputs that must pass and malformed ones that must fail; the NUL entry
 * is built with the s suffix so the string keeps its bytes past the zero instead of ending there.
 */
#include "native/host/secrets/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace jb::host {
namespace {

TEST(Utf8, Validation) {
  using namespace std::string_literals;
  const std::string valid[] = {"", "ascii", "\0 nul"s, "é", "\u2603", "\U0001F600", "\xF4\x8F\xBF\xBF"};
  for (const auto& text : valid) EXPECT_TRUE(is_valid_utf8(text)) << text;
  const std::string invalid[] = {
      "\x80",              // lone continuation byte
      "\xC3",              // truncated
      "\xC3\x28",          // bad continuation
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate U+D800
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\xFF",
  };
  for (const auto& text : invalid) EXPECT_FALSE(is_valid_utf8(text));
}

}  // namespace
}  // namespace jb::host
