#pragma once
// A minimal WebSocket client for the relay's loopback tests: it connects to
// ws://127.0.0.1:<port>, sends binary (or text) frames and collects every
// frame it receives. All I/O runs on the client's own thread; the test
// thread waits for frames with a timeout.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "native/common/bytes.h"

namespace jb::relay::testing {

class TestClient {
 public:
  explicit TestClient(std::uint16_t port) : ws_(io_) {
    namespace asio = boost::asio;
    asio::ip::tcp::resolver resolver(io_);
    const auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port));
    asio::connect(boost::beast::get_lowest_layer(ws_), endpoints);
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
    ws_.binary(true);
    read();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~TestClient() {
    boost::asio::post(io_, [this] {
      boost::beast::error_code ignored;  // the connection may already be gone
      boost::beast::get_lowest_layer(ws_).shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      boost::beast::get_lowest_layer(ws_).close(ignored);
    });
    thread_.join();
  }

  void send(const Bytes& frame, bool binary = true) {
    auto copy = std::make_shared<Bytes>(frame);
    boost::asio::post(io_, [this, copy, binary] {
      ws_.binary(binary);
      boost::beast::error_code ec;
      ws_.write(boost::asio::buffer(*copy), ec);  // a failed write shows as a missing answer
    });
  }

  // The next frame, or nullopt after `timeout` (or once the connection closed).
  std::optional<Bytes> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return !frames_.empty() || closed_; });
    if (frames_.empty()) return std::nullopt;
    Bytes frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }

  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  void read() {
    ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
      std::lock_guard lock(mutex_);
      if (ec) {
        closed_ = true;
        changed_.notify_all();
        return;
      }
      const auto data = buffer_.data();
      frames_.emplace_back(static_cast<const std::uint8_t*>(data.data()),
                           static_cast<const std::uint8_t*>(data.data()) + data.size());
      buffer_.consume(buffer_.size());
      changed_.notify_all();
      read();
    });
  }

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  std::thread thread_;
  std::mutex mutex_;  // guards frames_ and closed_
  std::condition_variable changed_;
  std::deque<Bytes> frames_;
  bool closed_ = false;
};

}  // namespace jb::relay::testing
