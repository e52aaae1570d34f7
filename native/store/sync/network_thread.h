#pragma once
// The network I/O thread of the sync component and the WebSocket
// connections to relays that run on it (Boost.Beast over TCP, or over TLS
// for wss with certificates verified against the system's trust store and
// the host name checked).
//
// A connection opens on creation and, after every failed attempt, tries
// again forever on the retry schedule (retry_schedule.h), until disposed.
// Only binary frames are sent and delivered. Its events are called on the
// network thread; the owner forwards them to its own thread.
//
// NetworkThread owns its thread: the destructor runs what is already queued
// (dispose first every connection you hold), then stops the loop and joins;
// timers still pending are dropped without running.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "native/common/bytes.h"
#include "native/store/sync/relay_url.h"

namespace jb::sync {

// What a connection tells its owner, on the network thread.
struct ConnectionEvents {
  std::function<void()> on_open;
  std::function<void(Bytes frame)> on_frame;
  // "WebSocketConnectError" (before opening), "WebSocketConnectionCloseError"
  // (closed at any time; a retry follows) or "WebSocketConnectionError".
  std::function<void(const std::string& kind)> on_error;
};

struct ConnectionOptions {
  std::chrono::milliseconds retry_unit = std::chrono::seconds(1);
  // Uniform in [0, 1); drives the retry jitter.
  std::function<double()> random_unit;
  // Trusted in addition to the system store (a test relay's certificate).
  std::optional<std::filesystem::path> extra_ca_file;
  std::size_t max_frame = 100'000'000;
};

// Thread-safe handle of one connection.
class RelayConnection {
 public:
  virtual ~RelayConnection() = default;
  // Queues a binary frame; dropped when the connection is not open by the
  // time it would be written.
  virtual void send(Bytes frame) = 0;
  // Stops retrying and closes; no event follows.
  virtual void dispose() = 0;
};

class NetworkThread {
 public:
  NetworkThread();
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  std::shared_ptr<RelayConnection> connect(const RelayUrl& url, ConnectionOptions options, ConnectionEvents events);

  // Runs `task` on the network thread after `delay`.
  void after(std::chrono::milliseconds delay, std::function<void()> task);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace jb::sync
