#pragma once
// libsodium must be initialised once before its first use; every wrapper
// that calls into it goes through this. Thread-safe.

namespace jb::crypto::detail {

void ensure_sodium();

}  // namespace jb::crypto::detail
