#pragma once
// What the app's own URL scheme answers for the embedded files. The GTK layer
// turns a request into a call here and the response into WebKit's.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/common/bytes.h"

namespace jb::host {

// Pages are served as jotterbox-app://localhost/<path>; the scheme is
// registered as secure, so the page is a secure context.
inline constexpr std::string_view kAppScheme = "jotterbox-app";
inline constexpr std::string_view kAppOrigin = "jotterbox-app://localhost";
inline constexpr std::string_view kEntryUrl = "jotterbox-app://localhost/index.html";

struct SchemeResponse {
  int status = 200;
  std::string reason = "OK";
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

// The content security policy sent with every embedded file.
std::string content_security_policy();

// Percent-decodes a request path and checks it: it must begin with "/", and
// no segment may be "." or ".." (in any encoding); backslashes and NUL bytes
// are refused too. "/" means "/index.html". nullopt: refuse the request.
std::optional<std::string> normalize_app_path(std::string_view raw_path);

// The response for an embedded file: 200 with its content type and the CSP,
// 403 for a refused path, 404 when nothing is embedded at the path.
SchemeResponse serve_embedded(std::string_view raw_path);

SchemeResponse error_response(int status, std::string_view reason);

}  // namespace jb::host
