/*
 * Builds inputs for the sync tests: timestamp bytes with a repeated node byte, a seeded random
 * unit, owners with fresh keys, note rows, random changes and values, and a lowercase hex dump.
 * The change helpers draw from one mt19937_64 owned by the caller, so a seeded test gets the same
 * tables, columns and values on each run. Row ids always come from store::Id::random.
 */
#pragma once
// Helpers shared by the sync tests: timestamps, hex dumps, random changes.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "native/common/bytes.h"
#include "native/crypto/random.h"
#include "native/store/engine/db_change.h"
#include "native/store/engine/timestamp.h"
#include "native/store/engine/timestamp_index.h"
#include "native/store/sync/device_protocol.h"

namespace jb::sync::testing {

inline store::TimestampBytes ts(std::int64_t millis, std::uint16_t counter = 0, std::uint8_t node = 1) {
  // Every byte of the node id is `node`, so ts(5, 0, 1) has a node of eight 0x01 bytes, and equal
  // `node` arguments give equal node ids.
  std::array<std::uint8_t, 8> node_bytes{};
  node_bytes.fill(node);
  return store::timestamp_to_bytes({millis, counter, store::NodeId(node_bytes)});
}

// Index levels from a fixed seed, so runs repeat.
inline store::RandomUnit seeded_unit(std::uint64_t seed) {
  // Held by shared_ptr so the lambda stays copyable and every copy advances the same generator.
  auto generator = std::make_shared<std::mt19937_64>(seed);
  // The top 53 bits scaled by 2^-53 give a double in [0, 1), and every such value is exactly
  // representable.
  return [generator] { return static_cast<double>((*generator)() >> 11) * 0x1.0p-53; };
}

// An owner with fresh random keys.
inline SyncOwner random_owner() {
  return SyncOwner{store::Id::random(), crypto::random_secret(32), crypto::random_secret(16)};
}

// Points `change` at a "note" row: a new one (an insert, remembered in
// `rows`) when there is none yet or one time in three, else one of `rows`.
// Returns true for an insert.
inline bool pick_note_row(std::mt19937_64& random, std::vector<store::Id>& rows, store::DbChange& change) {
  change.table = "note";
  if (rows.empty() || random() % 3 == 0) {
    rows.push_back(store::Id::random());
    change.id = rows.back();
    change.is_insert = true;
    return true;
  }
  // An update picks any remembered row and leaves is_insert and the values as they already were in
  // `change`.
  change.id = rows[random() % rows.size()];
  return false;
}

inline std::string hex(ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    // High nibble first, so the byte 0xA5 becomes "a5".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// A value of any kind, with texts chosen to hit every text tag.
inline store::DbValue random_value(std::mt19937_64& random) {
  static const char* const kTexts[] = {"",
                                       "hello world",
                                       "2024-03-01T12:34:56.789Z",
                                       "1969-12-31T23:59:59.999Z",
                                       "AAAAAAAAAAAAAAAAAAAAAA",
                                       "{\"a\":[1,2.5,\"x\"],\"b\":null}",
                                       "123",
                                       "-0.5",
                                       "true",
                                       "abcd",
                                       "ab_-",
                                       "caf\xc3\xa9 \xf0\x9f\x98\x80",
                                       "line\nbreak",
                                       "[1,2]",
                                       "1.0",
                                       "{\"b\":1,\"1\":2}"};
  // Six kinds with equal weight: null, integer, double, fixed text, random printable text and
  // random bytes.
  switch (random() % 6) {
    case 0:
      return nullptr;
    case 1: {
      // Edge values for the value codec: 19 and 20 fall either side of its small-integer bound.
      // The neighbours of 2^53 and the int64 limits exercise the paths outside the plain
      // non-negative varints.
      const std::int64_t choices[] = {0, 19, 20, 300, -1, -5000, (std::int64_t{1} << 53) - 1, std::int64_t{1} << 53,
                                      INT64_MIN, INT64_MAX};
      return choices[random() % std::size(choices)];
    }
    case 2: {
      const double choices[] = {0.5, -2.25, 1e300, 3.0, -0.0, 1e-7};
      return choices[random() % std::size(choices)];
    }
    case 3:
      return std::string(kTexts[random() % std::size(kTexts)]);
    case 4: {
      std::string text;
      // Up to 29 characters, each from ' ' to '~'.
      for (std::size_t i = random() % 30; i > 0; --i) text += static_cast<char>(' ' + random() % 95);
      return text;
    }
    default: {
      // Zero to 39 bytes, so empty byte strings occur as well.
      Bytes bytes(random() % 40);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      return bytes;
    }
  }
}

inline store::DbChange random_change(std::mt19937_64& random) {
  store::DbChange change;
  change.table = random() % 2 == 0 ? "note" : "notebookRegistry";
  change.id = store::Id::random();
  const std::size_t columns = random() % 6;
  for (std::size_t i = 0; i < columns; ++i) change.values.emplace_back("c" + std::to_string(i), random_value(random));
  change.is_insert = random() % 2 == 0;
  // Case 0 leaves is_delete at DbChange's default, so the three cases cover the default, true and
  // false.
  switch (random() % 3) {
    case 0:
      break;
    case 1:
      change.is_delete = true;
      break;
    default:
      change.is_delete = false;
  }
  return change;
}

}  // namespace jb::sync::testing
