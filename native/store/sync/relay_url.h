#pragma once
// Relay addresses: ws://host[:port][/path] and wss://host[:port][/path],
// the host possibly an IPv6 literal in brackets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jb::sync {

struct RelayUrl {
  bool secure = false;
  std::string host;  // without brackets
  std::uint16_t port = 0;
  std::string target = "/";  // path and query
};

// nullopt for anything else (other schemes, no host, a bad port).
std::optional<RelayUrl> parse_relay_url(std::string_view url);

}  // namespace jb::sync
