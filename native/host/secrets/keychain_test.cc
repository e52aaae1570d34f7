#include "native/host/secrets/keychain.h"

#include <gtest/gtest.h>

namespace jb::host::keychain {
namespace {

// Without a session bus (no_session_bus.cc) every operation is a platform
// failure; the empty key is refused before anything is contacted.
TEST(KeychainWithoutSessionBus, OperationsReportPlatformFailure) {
  EXPECT_FALSE(is_available());
  EXPECT_EQ(read("k").error(), "Keychain unavailable — no system secret service found");
  const auto written = write("k", "v");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Keychain write failed: Platform secure storage failure: "))
      << written.error();
  const auto cleared = clear("k");
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().starts_with("Keychain clear failed: Platform secure storage failure: "))
      << cleared.error();
  EXPECT_EQ(read("").error(), "Keychain init failed: Attribute user is invalid: cannot be empty");
}

}  // namespace
}  // namespace jb::host::keychain
