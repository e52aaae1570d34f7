#include "native/store/sync/retry_schedule.h"

#include <algorithm>
#include <cmath>

namespace jb::sync {

std::chrono::milliseconds retry_delay(std::uint64_t k, double f, std::chrono::milliseconds unit) {
  const double base = static_cast<double>(unit.count());
  // 2^(k-1) passes 30 from k = 6 on; capping the exponent keeps it finite.
  const double doubled = base * std::ldexp(1.0, static_cast<int>(std::min<std::uint64_t>(k - 1, 16)));
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::floor(std::min(doubled, 30 * base) * f)));
}

}  // namespace jb::sync
