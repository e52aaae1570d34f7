/*
 * Builds owner records from a seed, using three SLIP-0021 keys under the "Store" branch for the
 * id, the encryption key and the write key. An account owner's seed is its raw secret. It is
 * reached either from a secret, whose phrase is computed and kept, or from a phrase, whose entropy
 * is decoded. A shard owner's seed is itself a SLIP-0021 key derived from the parent's encryption
 * key along a path, so shards can nest without a phrase.
 */
#include "native/store/account/owner.h"

#include <array>

#include "native/crypto/random.h"
#include "native/store/account/bip39.h"
#include "native/store/account/id.h"
#include "native/store/account/slip21.h"

namespace jb::account {
namespace {

// Id, encryption key and write key of the owner whose seed is `seed`.
Owner owner_from_seed(OwnerType type, ByteView seed) {
  const auto derive = [&](const char* label) {
    const std::array<std::string, 2> path = {"Store", label};
    return slip21_derive(seed, path);
  };
  const crypto::SecretBytes id_key = derive("OwnerIdBytes");
  IdBytes id_bytes;
  // Only the first 16 bytes of the derived key become the Id bytes.
  std::copy_n(id_key.data(), kIdByteSize, id_bytes.begin());
  Owner owner;
  owner.type = type;
  owner.id = id_from_bytes(id_bytes);
  owner.encryption_key = derive("OwnerEncryptionKey");
  owner.write_key = derive("OwnerWriteKey").prefix(kWriteKeySize);
  return owner;
}

}  // namespace

std::string_view owner_type_name(OwnerType type) {
  return type == OwnerType::kAppOwner ? "AppOwner" : "ShardOwner";
}

Owner create_app_owner() {
  const crypto::SecretBytes secret = crypto::random_secret(kAccountSecretSize);
  // 32 bytes is a valid entropy length, so this cannot fail.
  return std::move(*app_owner_from_secret(secret.view()));
}

tl::expected<Owner, std::string> app_owner_from_secret(ByteView secret) {
  auto phrase = entropy_to_mnemonic(secret);
  if (!phrase) return tl::unexpected(phrase.error());
  // The secret itself is the seed, not the BIP-39 seed of its phrase, so a phrase and its entropy
  // yield the same owner.
  Owner owner = owner_from_seed(OwnerType::kAppOwner, secret);
  owner.mnemonic = std::move(*phrase);
  return owner;
}

tl::expected<Owner, std::string> app_owner_from_mnemonic(std::string_view phrase) {
  auto entropy = mnemonic_to_entropy(phrase);
  if (!entropy) return tl::unexpected(entropy.error());
  Owner owner = owner_from_seed(OwnerType::kAppOwner, entropy->view());
  // Keeps the phrase exactly as passed, not normalised.
  owner.mnemonic = crypto::SecretString(phrase);
  return owner;
}

Owner shard_owner(ByteView parent_encryption_key, std::span<const std::string> path) {
  // Two derivation layers: the path under the parent key gives the seed, and owner_from_seed then
  // derives the shard's three keys from it.
  const crypto::SecretBytes seed = slip21_derive(parent_encryption_key, path);
  return owner_from_seed(OwnerType::kShardOwner, seed.view());
}

Owner shard_owner(const Owner& parent, std::span<const std::string> path) {
  return shard_owner(parent.encryption_key.view(), path);
}

}  // namespace jb::account
