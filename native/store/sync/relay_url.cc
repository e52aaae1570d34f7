#include "native/store/sync/relay_url.h"

#include <charconv>

namespace jb::sync {

std::optional<RelayUrl> parse_relay_url(std::string_view url) {
  RelayUrl out;
  if (url.starts_with("wss://")) {
    out.secure = true;
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  const std::size_t path_at = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, path_at);
  if (path_at != std::string_view::npos) {
    std::string_view target = url.substr(path_at);
    target = target.substr(0, target.find('#'));
    out.target = target.empty() || target[0] != '/' ? "/" + std::string(target) : std::string(target);
  }
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in relay addresses
  std::string_view port_text;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port_text = rest.substr(1);
    }
  } else {
    // The last colon splits host from port: "h:8080" gives h and 8080. With no colon, npos keeps
    // the whole text as host.
    const std::size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::nullopt;
  out.port = out.secure ? 443 : 80;
  if (!port_text.empty()) {
    unsigned port = 0;
    const auto parsed = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The port must be digits only, from 1 to 65535. An empty port, as in "h:", keeps the default.
    if (parsed.ec != std::errc() || parsed.ptr != port_text.data() + port_text.size() || port == 0 || port > 65535) {
      return std::nullopt;
    }
    out.port = static_cast<std::uint16_t>(port);
  }
  return out;
}

}  // namespace jb::sync
