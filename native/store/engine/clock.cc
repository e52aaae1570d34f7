/*
 * Computes the hybrid logical clock steps as pure functions and wraps them in Clock, which
 * supplies the wall-clock time and the drift limit. Clock stores a step's result only when the
 * step succeeds. Both steps take the greatest of the candidate millisecond times and derive the
 * counter from which inputs share that time. Each result then passes through finish for the drift
 * and counter limits.
 */
#include "native/store/engine/clock.h"

#include <algorithm>
#include <chrono>

namespace jb::store {
namespace {

bool in_millis_range(std::int64_t millis) { return millis >= 0 && millis <= kMaxTimestampMillis; }

tl::expected<Timestamp, StoreError> finish(const Timestamp& clock, std::int64_t now, std::int64_t next,
                                           std::uint32_t counter, std::int64_t max_drift) {
  // Drift is measured against the wall clock: with now 1000, next 1400 and max_drift 300 the step
  // fails. next is never below now, so the difference is never negative.
  if (next - now > max_drift) return tl::unexpected(StoreError(TimestampDriftError{now, next}));
  // The counter is computed in 32 bits, so 65535 + 1 is caught here instead of wrapping to 0 in
  // the 16-bit field.
  if (counter > kMaxTimestampCounter) return tl::unexpected(StoreError(TimestampCounterOverflowError{}));
  return Timestamp{next, static_cast<std::uint16_t>(counter), clock.node_id};
}

}  // namespace

std::int64_t system_wall_clock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Timestamp new_clock() { return Timestamp{0, 0, NodeId::random()}; }

tl::expected<Timestamp, StoreError> send_step(const Timestamp& clock, std::int64_t now, std::int64_t max_drift) {
  if (!in_millis_range(now)) return tl::unexpected(StoreError(TimestampTimeOutOfRangeError{}));
  const std::int64_t next = std::max(now, clock.millis);
  // The counter restarts at 0 only when the wall clock has passed the clock's time; otherwise it
  // counts up from the clock's counter.
  const std::uint32_t counter = next == clock.millis ? clock.counter + 1u : 0u;
  return finish(clock, now, next, counter, max_drift);
}

tl::expected<Timestamp, StoreError> receive_step(const Timestamp& clock, const Timestamp& remote, std::int64_t now,
                                                 std::int64_t max_drift) {
  if (!in_millis_range(now) || !in_millis_range(remote.millis)) {
    return tl::unexpected(StoreError(TimestampTimeOutOfRangeError{}));
  }
  // If the wall clock alone is greatest, neither branch below matches and the counter stays 0.
  const std::int64_t next = std::max({now, clock.millis, remote.millis});
  const bool local_time = next == clock.millis;
  const bool remote_time = next == remote.millis;
  std::uint32_t counter = 0;
  if (local_time && remote_time) {
    counter = std::max(clock.counter, remote.counter) + 1u;
  } else if (local_time) {
    counter = clock.counter + 1u;
  } else if (remote_time) {
    counter = remote.counter + 1u;
  }
  return finish(clock, now, next, counter, max_drift);
}

Clock::Clock(Timestamp current, WallClock wall_clock, std::int64_t max_drift)
    : current_(current), wall_clock_(std::move(wall_clock)), max_drift_(max_drift) {}

tl::expected<Timestamp, StoreError> Clock::send() {
  // map runs the assignment only on success, so a failed step leaves current_ untouched.
  return send_step(current_, wall_clock_(), max_drift_).map([this](const Timestamp& next) {
    current_ = next;
    return next;
  });
}

tl::expected<void, StoreError> Clock::receive(const Timestamp& remote) {
  return receive_step(current_, remote, wall_clock_(), max_drift_).map([this](const Timestamp& next) {
    current_ = next;
  });
}

}  // namespace jb::store
