// libFuzzer target: every frame a relay could send goes through the
// decoders a device uses. Nothing may crash, read out of bounds or leak, and
// whatever decodes must survive re-encoding unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "native/store/sync/encrypted_change.h"
#include "native/store/sync/protocol_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const jb::ByteView frame(data, size);
  const auto message = jb::sync::decode_message(frame);
  if (message) {
    const auto again = jb::sync::decode_message(jb::sync::encode_message(*message));
    if (!again || *again != *message) std::abort();
    for (const auto& entry : message->messages) {
      // The frame's change bytes stand in for a decrypted plaintext.
      const auto change = jb::sync::decode_change_plaintext(entry.change);
      if (change) {
        const auto back = jb::sync::decode_change_plaintext(
            jb::sync::encode_change_plaintext(change->timestamp, change->change));
        if (!back || back->timestamp != change->timestamp) std::abort();
      }
    }
  }
  // The same bytes read as one plaintext.
  (void)jb::sync::decode_change_plaintext(frame);
  return 0;
}
