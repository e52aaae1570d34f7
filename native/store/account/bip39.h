#pragma once
// BIP-39 phrases with the English word list: entropy of 16 to 32 bytes (a
// multiple of 4) to 12 to 24 words and back, and the BIP-39 seed.
//
// A phrase is read as BIP-39 reads it: NFKD-normalised, then split at single
// spaces. An empty text, leading or trailing white space, doubled spaces,
// unknown words, a wrong word count or a wrong checksum make it invalid.
// Thread-safe; no state.

#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/common/bytes.h"
#include "native/crypto/secret.h"

namespace jb::account {

inline constexpr std::string_view kInvalidMnemonicPrefix = "Invalid BIP39 mnemonic: ";

// The 2048 English words in list order.
std::span<const std::string_view> bip39_english_words();

// The phrase of `entropy`, words joined by single spaces. Fails on a length
// other than 16, 20, 24, 28 or 32 bytes.
tl::expected<crypto::SecretString, std::string> entropy_to_mnemonic(ByteView entropy);

// The entropy behind a valid phrase. Error: "Invalid BIP39 mnemonic: "
// followed by `phrase` exactly as given.
tl::expected<crypto::SecretBytes, std::string> mnemonic_to_entropy(std::string_view phrase);

bool is_valid_mnemonic(std::string_view phrase);

// The 64-byte BIP-39 seed: PBKDF2-HMAC-SHA-512 over NFKD(phrase) with the
// salt "mnemonic" + NFKD(passphrase), 2048 iterations. Does not validate the
// phrase (BIP-39 defines the seed of any text).
crypto::SecretBytes mnemonic_to_seed(std::string_view phrase, std::string_view passphrase = "");

}  // namespace jb::account
