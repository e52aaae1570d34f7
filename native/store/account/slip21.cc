/*
 * Derives a SLIP-0021 key: an HMAC-SHA-512 master node over the seed, then one HMAC per label
 * keyed with the node's first 32 bytes.
 */
#include "native/store/account/slip21.h"

#include <algorithm>
#include <string_view>

#include "native/crypto/digest.h"

namespace jb::account {

crypto::SecretBytes slip21_derive(ByteView seed, std::span<const std::string> path) {
  constexpr std::string_view kMasterKey = "Symmetric key seed";
  crypto::SecretBytes node = crypto::hmac_sha512(as_bytes(kMasterKey), seed);
  for (const std::string& label : path) {
    // Each message is a zero byte followed by the label's bytes.
    Bytes message(1 + label.size(), 0);
    std::copy(label.begin(), label.end(), message.begin() + 1);
    node = crypto::hmac_sha512(node.view().first(32), message);
  }
  // The returned key is taken from the tail of the last node.
  return node.suffix(kSlip21KeySize);
}

}  // namespace jb::account
