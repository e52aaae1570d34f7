// Every test in the binary that links this file runs with a D-Bus session
// address that leads nowhere, so the system keychain is unavailable.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class NoSessionBus : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/jb-no-session-bus", 1); }
};

[[maybe_unused]] ::testing::Environment* const kNoSessionBus = ::testing::AddGlobalTestEnvironment(new NoSessionBus);

}  // namespace
