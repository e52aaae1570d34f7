#pragma once
// Bytes from the operating system's cryptographic random source (libsodium's
// randombytes, which reads getrandom(2)). Thread-safe; never fails.

#include <cstddef>
#include <cstdint>
#include <span>

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::crypto {

void fill_random(std::span<std::uint8_t> out);
Bytes random_bytes(std::size_t count);
SecretBytes random_secret(std::size_t count);

}  // namespace jb::crypto
