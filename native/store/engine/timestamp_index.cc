/*
 * Draws index levels from a unit random source, seeds the production source, and names and chooses
 * placement strategies.
 */
#include "native/store/engine/timestamp_index.h"

#include <memory>
#include <random>

#include "native/store/engine/random.h"

namespace jb::store {

int draw_level(const RandomUnit& random) {
  // Each draw at most 0.25 adds a level: level 2 or more comes one time in 4, level 3 or more one
  // in 16.
  int level = 1;
  while (random() <= kIndexLevelFactor && level < kMaxIndexLevel) ++level;
  return level;
}

RandomUnit default_random_unit() {
  std::uint64_t seed;
  random_fill({reinterpret_cast<std::uint8_t*>(&seed), sizeof seed});
  // Copies of the function share one generator.
  auto generator = std::make_shared<std::mt19937_64>(seed);
  // The top 53 bits make every double in [0, 1) with step 2^-53 equally likely.
  return [generator] { return static_cast<double>((*generator)() >> 11) * 0x1.0p-53; };
}

std::string_view strategy_name(AddStrategy strategy) {
  switch (strategy) {
    case AddStrategy::kAppend:
      return "append";
    case AddStrategy::kPrepend:
      return "prepend";
    case AddStrategy::kInsert:
      return "insert";
  }
  return "insert";
}

AddStrategy placement_strategy(const TimestampBytes& t, const TimestampBytes& first, const TimestampBytes& last) {
  // A t equal to first or last falls through to insert.
  if (t > last) return AddStrategy::kAppend;
  if (t < first) return AddStrategy::kPrepend;
  return AddStrategy::kInsert;
}

}  // namespace jb::store
