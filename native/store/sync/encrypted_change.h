#pragma once
// The encrypted form of one change as it travels in a protocol message:
// a 24-byte random nonce, then the ciphertext as a byte string.
// The ciphertext is XChaCha20-Poly1305 (no associated data) under the
// owner's encryption key over the plaintext
//
//   varint 1 (version) | 16-byte timestamp | flags byte | table (text) |
//   16-byte row id | varint column count | per column: name (text), value |
//   zero padding up to the Padmé length
//
// Flags: bit 0 isInsert; bit 1 set when isDelete is given; bit 2 its value.
// The timestamp inside must equal the message's, so a relay cannot move a
// change to another place in history. Thread-safe.

#include <cstddef>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/store/engine/db_change.h"
#include "native/store/engine/timestamp.h"
#include "native/store/sync/sync_errors.h"
#include "native/store/sync/wire.h"

namespace jb::sync {

inline constexpr std::uint64_t kChangeVersion = 1;

// The Padmé length of a plaintext of `length` bytes: with E = floor(log2 L)
// and S = floor(log2 E) + 1, the length rounded up to a multiple of
// 2^max(0, E - S). Leaks only O(log log L) bits of the length.
std::size_t padme_length(std::size_t length);

// The padded plaintext.
Bytes encode_change_plaintext(const store::TimestampBytes& timestamp, const store::DbChange& change);

struct DecodedChange {
  store::TimestampBytes timestamp{};
  store::DbChange change;
};

// Reads a plaintext, ignoring what follows the last column.
WireResult<DecodedChange> decode_change_plaintext(ByteView plaintext);

// Nonce and ciphertext. `key` is the owner's 32-byte encryption key.
Bytes encrypt_change(ByteView key, const store::TimestampBytes& timestamp, const store::DbChange& change);

// Decrypts and checks one change of a message with timestamp `timestamp`.
// Errors: SymmetricCryptoDecryptError (wrong key or tampered bytes),
// ProtocolTimestampMismatchError, ProtocolInvalidDataError (malformed
// plaintext or a change that writes store columns; `data` is `encrypted`).
tl::expected<store::DbChange, SyncError> decrypt_change(ByteView key, const store::TimestampBytes& timestamp,
                                                        ByteView encrypted);

}  // namespace jb::sync
