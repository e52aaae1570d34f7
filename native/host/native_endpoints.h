#pragma once
// The app scheme's /_native/ endpoints, for bodies too large for JSON:
//   POST /_native/blob          stores the request body; answers {"token": ...}
//   GET  /_native/blob/<token>  answers the blob's bytes once, then forgets it

#include <string_view>

#include "native/common/bytes.h"
#include "native/host/app_scheme.h"
#include "native/host/blob_store.h"

namespace jb::host {

inline constexpr std::string_view kNativePrefix = "/_native/";

SchemeResponse serve_native(std::string_view method, std::string_view path, Bytes body, BlobStore& blobs);

}  // namespace jb::host
