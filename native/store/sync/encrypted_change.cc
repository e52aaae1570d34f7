/*
 * Seals and opens single changes for the relay. A DbChange and its timestamp are encoded as a
 * versioned plaintext, padded with the Padmé length rule, and encrypted with XChaCha20-Poly1305
 * under a fresh random nonce. The result is the nonce followed by the ciphertext as a byte string.
 * Decryption reverses each step. It reports malformed framing or content as invalid data and
 * authentication failure as a decrypt error, and it rejects a change whose sealed timestamp
 * differs from the one it was sent under, or whose values fail validation.
 */
#include "native/store/sync/encrypted_change.h"

#include <bit>
#include <stdexcept>

#include "native/crypto/aead.h"
#include "native/crypto/random.h"
#include "native/store/sync/value_codec.h"

namespace jb::sync {
namespace {

// is_delete is optional, so two bits encode it: one says it is present and one holds its value.
constexpr std::uint8_t kIsInsert = 1;
constexpr std::uint8_t kHasIsDelete = 2;
constexpr std::uint8_t kIsDelete = 4;

// Needs a value of at least 1; padme_length only passes lengths of 2 or more and their exponents
// of 1 or more.
std::size_t floor_log2(std::size_t value) { return static_cast<std::size_t>(std::bit_width(value)) - 1; }

}  // namespace

// Rounds a length up by clearing its low bits. Example: 100 gives e=6 and s=3, so mask=7 and the
// result is 104. 1000 gives e=9 and s=4, so mask=31 and the result is 1024. For 5, e=2 is not
// above s=2, so it stays 5.
std::size_t padme_length(std::size_t length) {
  if (length < 2) return length;
  const std::size_t e = floor_log2(length);
  const std::size_t s = floor_log2(e) + 1;
  const std::size_t mask = e > s ? (std::size_t{1} << (e - s)) - 1 : 0;
  return (length + mask) & ~mask;
}

// Layout: version, 16 timestamp bytes, flags, table, id bytes, column count, then name and value
// pairs, followed by zero padding.
Bytes encode_change_plaintext(const store::TimestampBytes& timestamp, const store::DbChange& change) {
  WireWriter out;
  out.varint(kChangeVersion);
  out.raw(timestamp);
  std::uint8_t flags = change.is_insert ? kIsInsert : 0;
  if (change.is_delete) flags |= kHasIsDelete | (*change.is_delete ? kIsDelete : 0);
  out.byte(flags);
  out.text(change.table);
  out.raw(change.id.bytes());
  out.varint(change.values.size());
  for (const auto& [column, value] : change.values) {
    out.text(column);
    write_value(out, value);
  }
  Bytes plaintext = out.take();
  // The decoder reads exactly the counted columns, so trailing zero padding is ignored.
  plaintext.resize(padme_length(plaintext.size()), 0);
  return plaintext;
}

WireResult<DecodedChange> decode_change_plaintext(ByteView plaintext) {
  WireReader in(plaintext);
  const auto version = in.varint();
  if (!version) return tl::unexpected(version.error());
  if (*version != kChangeVersion) return tl::unexpected("unsupported change version " + std::to_string(*version));
  DecodedChange decoded;
  const auto timestamp = in.raw(16);
  if (!timestamp) return tl::unexpected(timestamp.error());
  std::copy(timestamp->begin(), timestamp->end(), decoded.timestamp.begin());
  // Bytes that do not decode to a timestamp are rejected here, so callers may dereference the
  // decoded timestamp.
  if (!store::timestamp_from_bytes(decoded.timestamp)) return tl::unexpected(WireError("timestamp millis out of range"));
  const auto flags = in.byte();
  if (!flags) return tl::unexpected(flags.error());
  decoded.change.is_insert = (*flags & kIsInsert) != 0;
  if ((*flags & kHasIsDelete) != 0) decoded.change.is_delete = (*flags & kIsDelete) != 0;
  auto table = in.text();
  if (!table) return tl::unexpected(table.error());
  decoded.change.table = std::move(*table);
  const auto id = in.raw(16);
  if (!id) return tl::unexpected(id.error());
  decoded.change.id = *store::Id::from_bytes(*id);
  const auto count = in.varint();
  if (!count) return tl::unexpected(count.error());
  // A column takes at least two bytes; no allocation beyond what the input holds.
  if (*count > in.remaining() / 2) return tl::unexpected(WireError("unexpected end of data"));
  decoded.change.values.reserve(*count);
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto column = in.text();
    if (!column) return tl::unexpected(column.error());
    auto value = read_value(in);
    if (!value) return tl::unexpected(value.error());
    decoded.change.values.emplace_back(std::move(*column), std::move(*value));
  }
  return decoded;
}

Bytes encrypt_change(ByteView key, const store::TimestampBytes& timestamp, const store::DbChange& change) {
  Bytes plaintext = encode_change_plaintext(timestamp, change);
  // A new random nonce per call means the same change encrypts differently each time it is sent.
  const Bytes nonce = crypto::random_bytes(crypto::kXChaChaNonceSize);
  auto ciphertext = crypto::xchacha20poly1305_encrypt(key, nonce, plaintext);
  // The plaintext is wiped before the failure check, so it is cleared even when the throw follows.
  crypto::wipe(plaintext);
  // Only a key of the wrong size fails, which owner records rule out.
  if (!ciphertext) throw std::logic_error("change encryption failed: " + ciphertext.error());
  WireWriter out;
  out.raw(nonce);
  out.byte_string(*ciphertext);
  return out.take();
}

tl::expected<store::DbChange, SyncError> decrypt_change(ByteView key, const store::TimestampBytes& timestamp,
                                                        ByteView encrypted) {
  // Framing and decoding failures report the encrypted bytes as invalid data.
  const auto invalid = [&](std::string error) {
    return tl::unexpected(SyncError(ProtocolInvalidDataError{Bytes(encrypted.begin(), encrypted.end()), std::move(error)}));
  };
  WireReader in(encrypted);
  const auto nonce = in.raw(crypto::kXChaChaNonceSize);
  if (!nonce) return invalid(nonce.error());
  const auto ciphertext = in.byte_string();
  if (!ciphertext) return invalid(ciphertext.error());
  const auto plaintext = crypto::xchacha20poly1305_decrypt(key, *nonce, *ciphertext);
  // A wrong key or altered bytes fail authentication, which is reported apart from malformed data.
  if (!plaintext) return tl::unexpected(SyncError(SymmetricCryptoDecryptError{}));
  auto decoded = decode_change_plaintext(plaintext->view());
  if (!decoded) return invalid(decoded.error());
  // The timestamp the change arrived under must equal the sealed one, so a change cannot be moved
  // to another timestamp unnoticed.
  if (decoded->timestamp != timestamp) {
    return tl::unexpected(SyncError(ProtocolTimestampMismatchError{timestamp, decoded->timestamp}));
  }
  if (auto valid = store::validate_db_change(decoded->change); !valid) {
    const auto& columns = std::get<store::ValidDbChangeValuesError>(valid.error()).columns;
    // Lists the offending columns, for example "ValidDbChangeValues: a b".
    std::string error = "ValidDbChangeValues:";
    for (const auto& column : columns) error += " " + column;
    return invalid(std::move(error));
  }
  return std::move(decoded->change);
}

}  // namespace jb::sync
