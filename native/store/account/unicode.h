#pragma once
// Unicode compatibility decomposition (NFKD, through ICU), as BIP-39 applies
// it to phrases and passphrases before use.

#include <string_view>

#include "native/crypto/secret.h"

namespace jb::account {

// The NFKD form of UTF-8 `text`. ASCII text is returned unchanged without
// calling ICU; ill-formed UTF-8 sequences become U+FFFD. The result is held
// as a secret because the callers pass phrases.
crypto::SecretString nfkd(std::string_view text);

}  // namespace jb::account
