#pragma once
// SLIP-0021 symmetric key derivation (HMAC-SHA-512). Thread-safe.

#include <span>
#include <string>

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::account {

inline constexpr std::size_t kSlip21KeySize = 32;

// The 32-byte key at `path` below the master node of `seed`: the master node
// is HMAC-SHA-512 keyed with "Symmetric key seed" over the seed; each label
// moves to HMAC-SHA-512 keyed with the node's first half over a zero byte and
// the label's UTF-8 bytes; the key is the final node's second half. An empty
// path gives the master node's key.
crypto::SecretBytes slip21_derive(ByteView seed, std::span<const std::string> path);

}  // namespace jb::account
