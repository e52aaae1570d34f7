#pragma once
// Bytes from the platform's cryptographic random source (libsodium).

#include <cstdint>
#include <span>

namespace jb::store {

// Fills `out` completely. Thread-safe; never fails (libsodium aborts the
// process when no random source can be opened at all).
void random_fill(std::span<std::uint8_t> out);

}  // namespace jb::store
