#pragma once
// Owner records: the account owner ("AppOwner") made from the account secret
// and the shard owners ("ShardOwner") derived from a parent owner by a path.
//
// From a seed S, by SLIP-0021:
//   id             = Base64url of the first 16 bytes of the key at ["Store", "OwnerIdBytes"]
//   encryption key = the key at ["Store", "OwnerEncryptionKey"]
//   write key      = the first 16 bytes of the key at ["Store", "OwnerWriteKey"]
// The account owner's seed is its secret (the phrase's entropy); a shard
// owner's seed is the key at its path below the parent's encryption key.
// Everything is a pure function of its inputs; thread-safe.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::account {

enum class OwnerType { kAppOwner, kShardOwner };

// "AppOwner" or "ShardOwner".
std::string_view owner_type_name(OwnerType type);

inline constexpr std::size_t kAccountSecretSize = 32;
inline constexpr std::size_t kEncryptionKeySize = 32;
inline constexpr std::size_t kWriteKeySize = 16;

struct Owner {
  OwnerType type = OwnerType::kAppOwner;
  std::string id;                                // OwnerId text
  crypto::SecretBytes encryption_key;            // 32 bytes
  crypto::SecretBytes write_key;                 // 16 bytes
  std::optional<crypto::SecretString> mnemonic;  // the account owner's phrase; empty for shard owners
};

// A new account: 32 random bytes as the secret.
Owner create_app_owner();

// The account owner of a secret of 16 to 32 bytes (a multiple of 4), with
// the secret's phrase as `mnemonic`. Fails on other lengths.
tl::expected<Owner, std::string> app_owner_from_secret(ByteView secret);

// The account owner of a valid phrase (its entropy is the secret), keeping
// the phrase as given. Error: "Invalid BIP39 mnemonic: " + phrase.
tl::expected<Owner, std::string> app_owner_from_mnemonic(std::string_view phrase);

// The shard owner at `path` below a parent owner, given by its encryption key.
Owner shard_owner(ByteView parent_encryption_key, std::span<const std::string> path);
Owner shard_owner(const Owner& parent, std::span<const std::string> path);

}  // namespace jb::account
