/*
 * Answers requests on the app's own scheme from the embedded files. A raw path is percent-decoded
 * and checked by normalize_app_path, looked up with find_asset, decompressed, and returned with
 * its content type and fixed security headers. Each failure along that path becomes a plain-text
 * error response: 403 for a refused path, 404 for an unknown one and 500 when decompression fails.
 */
#include "native/host/app_scheme.h"

#include "native/host/assets.h"
#include "native/host/build_settings.h"

namespace jb::host {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two more characters; for "/%4", i + 2 equals the size, so the request is
    // refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Decoding happens before the segment checks, so "%2e%2e" turns into ".." and is caught below.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::string content_security_policy() {
  return std::string("default-src 'self'; connect-src 'self' ") + kRelayOrigin + " " + kPublicBucketOrigin +
         "; img-src 'self' blob: data: " + kPublicBucketOrigin +
         "; style-src 'self' 'unsafe-inline'; script-src 'self'";
}

std::optional<std::string> normalize_app_path(std::string_view raw_path) {
  auto path = percent_decode(raw_path);
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  if (path->find('\\') != std::string::npos || path->find('\0') != std::string::npos) return std::nullopt;
  std::size_t start = 1;
  // Walks the segments between slashes, and `<=` also visits the empty segment after a trailing
  // slash. For "/assets/.." the segments are "assets" and "..".
  while (start <= path->size()) {
    const auto end = std::min(path->find('/', start), path->size());
    const std::string_view segment(path->data() + start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  // Only the bare root maps to the entry page; "/assets/" is kept as it is and then misses in the
  // lookup.
  if (*path == "/") return std::string("/index.html");
  return path;
}

SchemeResponse error_response(int status, std::string_view reason) {
  SchemeResponse response;
  response.status = status;
  response.reason = reason;
  response.content_type = "text/plain";
  response.body.assign(reason.begin(), reason.end());
  return response;
}

SchemeResponse serve_embedded(std::string_view raw_path) {
  const auto path = normalize_app_path(raw_path);
  if (!path) return error_response(403, "Forbidden");
  const EmbeddedAsset* asset = find_asset(*path);
  if (asset == nullptr) return error_response(404, "Not Found");
  auto bytes = decompress(*asset);
  if (!bytes) return error_response(500, "Internal Server Error");
  SchemeResponse response;
  response.content_type = content_type_for(*path);
  // Every embedded file gets the same policy, nosniff and no-cache headers, while status and
  // reason keep their 200 OK defaults.
  response.headers = {
      {"Content-Security-Policy", content_security_policy()},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-cache"},
  };
  response.body = std::move(*bytes);
  return response;
}

}  // namespace jb::host
