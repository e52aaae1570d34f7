/*
 * Finds embedded web files by exact path and restores their bytes. The table from
 * embedded_assets() is binary-searched, which depends on it being sorted by path. A found entry's
 * Brotli stream is decoded in 64 KiB steps into one growing buffer. content_type_for maps a path's
 * extension to a media type regardless of letter case.
 */
#include "native/host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace jb::host {

const EmbeddedAsset* find_asset(std::string_view path) {
  const auto assets = embedded_assets();
  // Both sides are compared as std::string_view, so the order is byte-wise; the equality check
  // that follows rejects the next larger path that lower_bound returns on a miss.
  const auto it = std::lower_bound(assets.begin(), assets.end(), path,
                                   [](const EmbeddedAsset& asset, std::string_view p) { return std::string_view(asset.path) < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

tl::expected<Bytes, std::string> decompress(const EmbeddedAsset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return tl::unexpected(std::string("out of memory"));
  Bytes out;
  std::size_t available_in = asset.size;
  const std::uint8_t* next_in = asset.data;
  // A 64 KiB stack buffer; each pass appends whatever the decoder wrote into it.
  std::uint8_t chunk[1 << 16];
  for (;;) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    // Output is copied before the result is tested, so the final chunk is kept on success.
    out.insert(out.end(), chunk, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // NEEDS_MORE_OUTPUT only means the chunk is full; the loop resets the chunk and goes on from
    // the same input position.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Needing more input means the stream was truncated.
    return tl::unexpected(std::string("corrupt embedded asset ") + asset.path);
  }
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".webmanifest", "application/manifest+json"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory name, so "/a.b/README" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const auto extension = path.substr(dot);
  for (const auto& [ext, type] : kTypes) {
    // Only the path's characters are lowered, so the table's extensions must stay lowercase;
    // ".CSS" matches ".css".
    if (extension.size() == ext.size() &&
        std::equal(ext.begin(), ext.end(), extension.begin(),
                   [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); })) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace jb::host
