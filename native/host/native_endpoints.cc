/*
 * Routes the two blob endpoints to BlobStore: the exact path stores a body, and the path plus
 * "/<token>" hands a blob out once. The path is matched before the method, so a wrong method on a
 * known path answers 405, while an unknown path answers 404.
 */
#include "native/host/native_endpoints.h"

#include <nlohmann/json.hpp>

namespace jb::host {

SchemeResponse serve_native(std::string_view method, std::string_view path, Bytes body, BlobStore& blobs) {
  constexpr std::string_view kBlob = "/_native/blob";
  if (path == kBlob) {
    if (method != "POST") return error_response(405, "Method Not Allowed");
    // The body is moved into the store, and only the token returned by the store goes back as
    // JSON.
    const std::string token = blobs.put(std::move(body));
    SchemeResponse response;
    response.content_type = "application/json";
    const std::string json = nlohmann::json{{"token", token}}.dump();
    response.body.assign(json.begin(), json.end());
    return response;
  }
  // There must be at least one character after the slash: "/_native/blob/" and "/_native/blobs"
  // both fall through to 404. The rest is taken whole, so "/_native/blob/a/b" asks for token
  // "a/b".
  if (path.starts_with(kBlob) && path.size() > kBlob.size() + 1 && path[kBlob.size()] == '/') {
    if (method != "GET") return error_response(405, "Method Not Allowed");
    auto bytes = blobs.take(path.substr(kBlob.size() + 1));
    // An unknown token, or one already taken, gives 404.
    if (!bytes) return error_response(404, "Not Found");
    SchemeResponse response;
    response.content_type = "application/octet-stream";
    response.body = std::move(*bytes);
    return response;
  }
  return error_response(404, "Not Found");
}

}  // namespace jb::host
