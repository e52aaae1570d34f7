#pragma once
// The hybrid logical clock of a database: the send step stamps local
// changes, the receive step merges the timestamps of received changes. Both
// refuse to move the clock more than `max_drift` milliseconds ahead of the
// wall clock, so one device with a wrong clock cannot drag every other
// device into the future.

#include <cstdint>
#include <functional>

#include <tl/expected.hpp>

#include "native/store/engine/errors.h"
#include "native/store/engine/timestamp.h"

namespace jb::store {

inline constexpr std::int64_t kDefaultMaxDrift = 300'000;  // five minutes

// Milliseconds since the Unix epoch. Injected so tests can set the time.
using WallClock = std::function<std::int64_t()>;

// The system's real-time clock.
std::int64_t system_wall_clock();

// The clock of a new database: (0, 0, a fresh random node).
Timestamp new_clock();

// The send step from `clock` at wall-clock time `now`: the timestamp of a
// local change, which is also the new clock. Fails with
// TimestampTimeOutOfRangeError (now outside the millis range),
// TimestampDriftError or TimestampCounterOverflowError.
tl::expected<Timestamp, StoreError> send_step(const Timestamp& clock, std::int64_t now, std::int64_t max_drift);

// The receive step: merges the received timestamp `remote` into `clock` at
// wall-clock time `now` and returns the new clock (the node stays the local
// one). Fails like send_step.
tl::expected<Timestamp, StoreError> receive_step(const Timestamp& clock, const Timestamp& remote, std::int64_t now,
                                                 std::int64_t max_drift);

// A clock value with its wall clock and drift limit. A plain value: a batch
// works on a copy and assigns it back only when the batch commits, so a
// failed batch leaves the clock as it was. Not thread-safe.
class Clock {
 public:
  explicit Clock(Timestamp current, WallClock wall_clock = system_wall_clock,
                 std::int64_t max_drift = kDefaultMaxDrift);

  // Stamps one local change. On failure the clock is unchanged.
  tl::expected<Timestamp, StoreError> send();
  // Merges a received timestamp. On failure the clock is unchanged.
  tl::expected<void, StoreError> receive(const Timestamp& remote);

  const Timestamp& current() const { return current_; }

 private:
  Timestamp current_;
  WallClock wall_clock_;
  std::int64_t max_drift_;
};

}  // namespace jb::store
