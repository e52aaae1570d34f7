#pragma once
// Large bodies passed between the page and native code outside JSON. Each
// blob is named by a random token and can be taken once.
//
// Thread-safe: any thread may put or take.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "native/common/bytes.h"

namespace jb::host {

class BlobStore {
 public:
  // Stores the bytes and returns their token (22 URL-safe characters).
  std::string put(Bytes bytes);

  // Removes and returns the blob, or nullopt when the token is unknown.
  std::optional<Bytes> take(std::string_view token);

 private:
  std::mutex mutex_;  // guards blobs_
  std::map<std::string, Bytes, std::less<>> blobs_;
};

}  // namespace jb::host
