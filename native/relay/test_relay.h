#pragma once
// A relay on its own thread for loopback tests: a real RelayServer over a
// database file, on 127.0.0.1 and a free port. stop() and start() again
// keep the port and the data, as a restarted relay would.

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "native/relay/relay_server.h"
#include "native/relay/relay_store.h"

namespace jb::relay::testing {

class Relay {
 public:
  explicit Relay(std::filesystem::path database, ServerOptions options = {}) : database_(std::move(database)) {
    options.port = 0;
    options_ = options;
    start();
  }
  ~Relay() { stop(); }

  void start() {
    store_ = RelayStore::open(database_, std::nullopt).value();
    service_ = std::make_unique<RelayService>(*store_);
    server_ = RelayServer::create(*service_, options_).value();
    options_.port = server_->port();  // the same port after a restart
    thread_ = std::thread([this] { server_->run(); });
  }
  void stop() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
    service_.reset();
    store_.reset();
  }
  std::string url() const {
    return std::string(options_.certificate_chain ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(options_.port);
  }

 private:
  std::filesystem::path database_;
  ServerOptions options_;
  std::unique_ptr<RelayStore> store_;
  std::unique_ptr<RelayService> service_;
  std::unique_ptr<RelayServer> server_;
  std::thread thread_;
};

}  // namespace jb::relay::testing
