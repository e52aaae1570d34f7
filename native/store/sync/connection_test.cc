/*
 * Tests the retry delay schedule, relay URL parsing, and a SyncClient whose only transports are a
 * closed local port and a non-relay URL. The client test builds, uses and destroys the client on
 * the store thread through TestStoreThread. It then waits until enough connection errors have been
 * reported to show that the closed port keeps being retried.
 */
#include "native/store/sync/sync_client.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "native/crypto/random.h"
#include "native/store/sync/fake_sync_storage.h"
#include "native/store/sync/relay_url.h"
#include "native/store/sync/retry_schedule.h"
#include "native/store/sync/test_store_thread.h"

namespace jb::sync {
namespace {

using namespace std::chrono_literals;

TEST(RetrySchedule, DoublesFromOneSecondUpToThirtyWithJitter) {
  // Each case gives an attempt number k, a jitter factor f and the expected delay in milliseconds.
  // Doubling from 1000 ms reaches 16000 at k=5 and is capped at 30000 from k=6. The factor
  // multiplies the capped value: k=6 with f=0.5 gives 15000, and k=7 with f=1.2 gives 36000. The
  // result is truncated, so f=1.4999 gives 1499.
  const struct {
    std::uint64_t k;
    double f;
    std::int64_t ms;
  } cases[] = {{1, 1.0, 1000}, {1, 0.5, 500},   {1, 1.4999, 1499}, {2, 1.0, 2000},  {5, 1.0, 16000},
               {6, 1.0, 30000}, {6, 0.5, 15000}, {7, 1.2, 36000},   {1000, 1.0, 30000}};
  for (const auto& c : cases) EXPECT_EQ(retry_delay(c.k, c.f).count(), c.ms) << c.k << " " << c.f;
  // A third argument replaces the one-second unit: with 10 ms, attempt 3 doubles twice to 40 ms.
  EXPECT_EQ(retry_delay(3, 1.0, 10ms).count(), 40);
}

TEST(RelayUrl, ParsesWsAndWss) {
  const auto plain = parse_relay_url("ws://127.0.0.1:4848");
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->secure);
  EXPECT_EQ(plain->host, "127.0.0.1");
  EXPECT_EQ(plain->port, 4848);
  // A URL without a path gets the target "/".
  EXPECT_EQ(plain->target, "/");
  const auto secure = parse_relay_url("wss://relay.example/sync?v=1");
  ASSERT_TRUE(secure.has_value());
  EXPECT_TRUE(secure->secure);
  // wss without a port defaults to 443, and the query string stays in the target.
  EXPECT_EQ(secure->port, 443);
  EXPECT_EQ(secure->target, "/sync?v=1");
  EXPECT_EQ(parse_relay_url("ws://[::1]:9/")->host, "::1");
  // Rejected: a non-ws scheme, an empty host, port 0, a port above 65535, user info and a
  // non-numeric port.
  for (const char* bad : {"http://x", "ws://", "ws://host:0", "ws://host:70000", "ws://user@host", "wss://h:x"}) {
    EXPECT_FALSE(parse_relay_url(bad).has_value()) << bad;
  }
}

// A port on which nothing listens: bound, then released.
std::uint16_t closed_port() {
  // Port 0 lets the system pick a free port; the acceptor closes it when it is destroyed on
  // return.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

TEST(SyncClient, UnreachableRelayIsReportedAndRetriedForever) {
  testing::TestStoreThread store;
  testing::FakeSyncStorage storage;
  std::vector<nlohmann::json> sync_errors;
  const std::string url = "ws://127.0.0.1:" + std::to_string(closed_port());
  SyncClientOptions options;
  // One URL parses but nothing accepts on it; the other is not a ws or wss URL at all.
  options.transports = {url, "http://not-a-relay"};
  // A 5 ms unit keeps the retry waits in this test to milliseconds.
  options.connection.retry_unit = 5ms;
  // The client is built on the store thread, and its task poster routes work back to that thread.
  auto client = store.run([&] {
    SyncClientCallbacks callbacks;
    callbacks.on_sync_error = [&](const SyncError& e) { sync_errors.push_back(sync_error_to_json(e)); };
    return std::make_unique<SyncClient>(storage, callbacks, [&](auto task) { store.post(std::move(task)); },
                                        options);
  });
  const SyncOwner owner{store::Id::random(), crypto::random_secret(32), crypto::random_secret(16)};
  store.run([&] { client->use_owner(true, owner); });
  // Retries 1 to 4 wait at most 7.5 + 15 + 30 + 60 ms.
  ASSERT_TRUE(store.wait_for([&] { return sync_errors.size() >= 6; }));
  store.run([&] {
    EXPECT_EQ(sync_errors[0], nlohmann::json({{"type", "SyncConnectionError"}, {"url", "http://not-a-relay"}}));
    EXPECT_EQ(sync_errors[1], nlohmann::json({{"type", "SyncConnectionError"}, {"url", url}}));
    EXPECT_FALSE(client->is_open(url));
    // The http URL opens no connection, so only the ws URL counts, even though it is not open.
    EXPECT_EQ(client->connection_count(), 1u);
    // Resetting on the store thread destroys the client before the callbacks' captured vector and
    // storage go out of scope.
    client.reset();
  });
}

}  // namespace
}  // namespace jb::sync
