#pragma once
// The web UI's files, compressed with Brotli and compiled into the executable.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "native/common/bytes.h"

namespace jb::host {

struct EmbeddedAsset {
  const char* path;               // begins with "/", for example "/index.html"
  const unsigned char* data;      // Brotli stream
  std::size_t size;               // bytes of `data`
};

// Every embedded file, sorted by path. Defined by the generated source.
std::span<const EmbeddedAsset> embedded_assets();

// The asset at exactly `path`, or null.
const EmbeddedAsset* find_asset(std::string_view path);

// The file's original bytes.
tl::expected<Bytes, std::string> decompress(const EmbeddedAsset& asset);

// The Content-Type for a path, from its extension; unknown extensions give
// "application/octet-stream".
std::string_view content_type_for(std::string_view path);

}  // namespace jb::host
