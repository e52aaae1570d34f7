/*
 * Holds byte bodies in a mutex-guarded map under random tokens. put draws 16 random bytes, encodes
 * them as URL-safe base64 and stores the bytes under that text. take moves the bytes out and
 * erases the entry, so each token yields its body once.
 */
#include "native/host/blob_store.h"

#include <sys/random.h>

#include <array>
#include <cstdlib>

#include "native/common/base64.h"

namespace jb::host {
namespace {

std::string random_token() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom can fill fewer bytes than asked, so the loop resumes at the offset already reached.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) std::abort();  // the kernel's random source never fails once seeded
    filled += static_cast<std::size_t>(n);
  }
  return base64::encode_url(bytes);
}

}  // namespace

std::string BlobStore::put(Bytes bytes) {
  std::lock_guard lock(mutex_);
  std::string token = random_token();
  blobs_.emplace(token, std::move(bytes));
  return token;
}

std::optional<Bytes> BlobStore::take(std::string_view token) {
  std::lock_guard lock(mutex_);
  const auto it = blobs_.find(token);
  if (it == blobs_.end()) return std::nullopt;
  Bytes bytes = std::move(it->second);
  blobs_.erase(it);
  return bytes;
}

}  // namespace jb::host
