#pragma once
// The relay's WebSocket server (Boost.Beast): plain ws, or wss with a
// certificate chain and private key. Binary frames only; each frame goes
// through RelayService and its answers go out on the connections they are
// addressed to. One line is logged per connection event, never a payload.
//
// Thread: run() drives everything on the calling thread; stop() may be
// called from any thread (or a signal handler's strand).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "native/relay/relay_service.h"

namespace jb::relay {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 4848;  // 0: any free port (see RelayServer::port)
  // Both set: wss. Neither: ws.
  std::optional<std::filesystem::path> certificate_chain;
  std::optional<std::filesystem::path> private_key;
  // Frames above this are refused by closing the connection.
  std::size_t max_frame = sync::SizeLimits::kMaxTotal;
};

class RelayServer {
 public:
  // Binds and listens. `service` must outlive the server.
  static tl::expected<std::unique_ptr<RelayServer>, std::string> create(RelayService& service,
                                                                        const ServerOptions& options);
  ~RelayServer();

  std::uint16_t port() const;
  bool secure() const;

  // Serves until stop(); returns when every connection is closed.
  void run();
  void stop();

  struct Impl;

 private:
  explicit RelayServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace jb::relay
