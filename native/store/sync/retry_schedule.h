#pragma once
// When a failed relay connection tries again: the k-th retry of a
// connection's life (k from 1, never reset) waits
// floor(min(unit × 2^(k-1), 30 × unit) × f), f uniform in [0.5, 1.5), with
// a unit of one second. From the sixth failure on every attempt waits
// 30 s ± 50 %, so a relay that comes back is not flooded by every device
// at once.

#include <chrono>
#include <cstdint>

namespace jb::sync {

// REQUIRES: k >= 1, 0.5 <= f < 1.5.
std::chrono::milliseconds retry_delay(std::uint64_t k, double f,
                                      std::chrono::milliseconds unit = std::chrono::seconds(1));

}  // namespace jb::sync
