/*
 * Runs relay WebSocket connections on one background io_context thread. A Connection holds what a
 * caller sees and posts every public call onto that thread, so its fields are touched only there;
 * each try at connecting is a StreamAttempt that resolves, connects, optionally does TLS, performs
 * the WebSocket handshake and then reads and writes. An attempt reports back through opened, frame
 * and failed; a failure drops it and arms a jittered retry timer that starts a fresh attempt.
 * NetworkThread owns the loop and also runs delayed tasks.
 */
#include "native/store/sync/network_thread.h"

#include <openssl/ssl.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <random>
#include <thread>

#include "native/store/sync/retry_schedule.h"

namespace jb::sync {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kOpenTimeout = std::chrono::seconds(30);

class Connection;

// One attempt to connect, and the open connection that follows it. A failed
// attempt is thrown away; the next one starts from a fresh stream.
class Attempt {
 public:
  virtual ~Attempt() = default;
  virtual void start() = 0;
  virtual void send(std::shared_ptr<const Bytes> frame) = 0;
  virtual void cancel() = 0;
};

class Connection : public RelayConnection, public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, RelayUrl url, ConnectionOptions options, ConnectionEvents events)
      : io_(io), url_(std::move(url)), options_(std::move(options)), events_(std::move(events)), retry_timer_(io) {
    // Without an injected source, jitter comes from a generator seeded once from
    // std::random_device and drawn uniformly from [0, 1).
    if (!options_.random_unit) {
      auto generator = std::make_shared<std::mt19937_64>(std::random_device{}());
      options_.random_unit = [generator] { return std::uniform_real_distribution<double>(0, 1)(*generator); };
    }
  }

  void begin() {
    asio::post(io_, [self = shared_from_this()] { self->attempt(); });
  }

  void send(Bytes frame) override {
    auto shared = std::make_shared<const Bytes>(std::move(frame));
    asio::post(io_, [self = shared_from_this(), shared] {
      // Frames sent while no attempt is open are dropped, not kept for the next attempt.
      if (self->attempt_ && self->open_) self->attempt_->send(shared);
    });
  }

  void dispose() override {
    asio::post(io_, [self = shared_from_this()] {
      self->disposed_ = true;
      self->retry_timer_.cancel();
      if (self->attempt_) self->attempt_->cancel();
      self->attempt_.reset();
    });
  }

  // Called by the current attempt.
  void opened(const Attempt* from) {
    // Callbacks from an attempt that was already replaced or cancelled are ignored by comparing
    // pointers.
    if (from != attempt_.get() || disposed_) return;
    open_ = true;
    if (events_.on_open) events_.on_open();
  }
  void frame(const Attempt* from, Bytes bytes) {
    if (from != attempt_.get() || disposed_) return;
    if (events_.on_frame) events_.on_frame(std::move(bytes));
  }
  void failed(const Attempt* from) {
    if (from != attempt_.get() || disposed_) return;
    const bool was_open = open_;
    open_ = false;
    attempt_.reset();
    // The error name tells whether an open connection broke or the attempt never opened.
    if (events_.on_error) events_.on_error(was_open ? "WebSocketConnectionCloseError" : "WebSocketConnectError");
    if (disposed_) return;  // the handler may have disposed us
    ++retries_;
    // The jitter factor f lies in [0.5, 1.5) and goes to retry_delay together with the retry
    // count.
    const double f = 0.5 + options_.random_unit();
    retry_timer_.expires_after(retry_delay(retries_, f, options_.retry_unit));
    retry_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // A cancelled timer completes with an error, and a disposal may land between arming and
      // firing; either way no attempt starts.
      if (!ec && !self->disposed_) self->attempt();
    });
  }

  const RelayUrl& url() const { return url_; }
  const ConnectionOptions& options() const { return options_; }
  asio::io_context& io() { return io_; }
  asio::ssl::context* tls();

 private:
  void attempt();

  asio::io_context& io_;
  RelayUrl url_;
  ConnectionOptions options_;
  ConnectionEvents events_;
  asio::steady_timer retry_timer_;
  std::optional<asio::ssl::context> tls_;
  std::shared_ptr<Attempt> attempt_;
  std::uint64_t retries_ = 0;  // never reset: the schedule counts the connection's whole life
  bool open_ = false;
  bool disposed_ = false;
};

asio::ssl::context* Connection::tls() {
  if (!url_.secure) return nullptr;
  // Built once and reused by every later secure attempt of this connection.
  if (!tls_) {
    tls_.emplace(asio::ssl::context::tls_client);
    // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are turned off, leaving TLS 1.2 and newer.
    tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls_->set_default_verify_paths();
    if (options_.extra_ca_file) {
      beast::error_code ignored;  // a missing file leaves only the system store, which then decides
      tls_->load_verify_file(options_.extra_ca_file->string(), ignored);
    }
    tls_->set_verify_mode(asio::ssl::verify_peer);
  }
  return &*tls_;
}

template <class Stream>
class StreamAttempt : public Attempt, public std::enable_shared_from_this<StreamAttempt<Stream>> {
 public:
  static constexpr bool kSecure = std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>;

  explicit StreamAttempt(std::shared_ptr<Connection> owner)
      : owner_(owner), resolver_(owner->io()), ws_(make_stream(*owner)) {}

  void start() override {
    const RelayUrl& url = owner_.lock()->url();
    resolver_.async_resolve(url.host, std::to_string(url.port),
                            [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
                              if (ec) return self->fail();
                              self->connect(results);
                            });
  }

  void send(std::shared_ptr<const Bytes> frame) override {
    queue_.push_back(std::move(frame));
    if (queue_.size() == 1) write_next();
  }

  void cancel() override {
    cancelled_ = true;
    resolver_.cancel();
    beast::error_code ignored;  // closing a socket that never opened is harmless
    // Closing the socket makes a pending connect, handshake, read or write complete with an error,
    // and fail() then stays silent because cancelled_ is set.
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

 private:
  static websocket::stream<Stream> make_stream(Connection& owner) {
    if constexpr (kSecure) {
      return websocket::stream<Stream>(owner.io(), *owner.tls());
    } else {
      return websocket::stream<Stream>(owner.io());
    }
  }

  void connect(const tcp::resolver::results_type& results) {
    // This deadline covers the TCP connect and, for secure streams, the TLS handshake; it is
    // cleared before the WebSocket handshake.
    beast::get_lowest_layer(ws_).expires_after(kOpenTimeout);
    beast::get_lowest_layer(ws_).async_connect(
        results, [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
          if (ec) return self->fail();
          if constexpr (kSecure) {
            self->tls_handshake();
          } else {
            self->ws_handshake();
          }
        });
  }

  void tls_handshake() {
    if constexpr (kSecure) {
      auto owner = owner_.lock();
      if (!owner) return;
      const std::string& host = owner->url().host;
      // SNI, and the certificate must name the host.
      if (!SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), host.c_str())) return fail();
      ws_.next_layer().set_verify_callback(asio::ssl::host_name_verification(host));
      ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                       [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec) return self->fail();
                                         self->ws_handshake();
                                       });
    }
  }

  void ws_handshake() {
    auto owner = owner_.lock();
    if (!owner) return;
    const RelayUrl& url = owner->url();
    // From here the WebSocket's suggested client timeouts replace the TCP stream's own deadline.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.read_message_max(owner->options().max_frame);
    ws_.binary(true);
    const bool default_port = url.port == (url.secure ? 443 : 80);
    // An IPv6 literal is bracketed and the port is added only when it is not the scheme's default:
    // host ::1 on port 8080 becomes "[::1]:8080", while a secure host on 443 is sent without a
    // port.
    const std::string host = (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host) +
                             (default_port ? "" : ":" + std::to_string(url.port));
    ws_.async_handshake(host, url.target, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail();
      if (auto o = self->owner_.lock()) o->opened(self.get());
      self->read();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail();
      // Only binary messages reach the owner; text messages are read and discarded.
      if (self->ws_.got_binary()) {
        const auto data = self->buffer_.data();
        Bytes frame(static_cast<const std::uint8_t*>(data.data()),
                    static_cast<const std::uint8_t*>(data.data()) + data.size());
        if (auto o = self->owner_.lock()) o->frame(self.get(), std::move(frame));
      }
      // The buffer is emptied after each message so the next read starts at its front.
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void write_next() {
    // Only the queue's front is written at a time, and its shared_ptr stays in the queue until the
    // write completes, keeping the bytes alive; send starts this chain only when the queue goes
    // from empty to one.
    ws_.async_write(asio::buffer(*queue_.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail();
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  void fail() {
    // An attempt reports failure at most once, and a cancelled one never reports it.
    if (failed_ || cancelled_) return;
    failed_ = true;
    if (auto o = owner_.lock()) o->failed(this);
  }

  std::weak_ptr<Connection> owner_;
  tcp::resolver resolver_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const Bytes>> queue_;
  bool failed_ = false;
  bool cancelled_ = false;
};

void Connection::attempt() {
  if (disposed_) return;
  if (url_.secure) {
    attempt_ = std::make_shared<StreamAttempt<beast::ssl_stream<beast::tcp_stream>>>(shared_from_this());
  } else {
    attempt_ = std::make_shared<StreamAttempt<beast::tcp_stream>>(shared_from_this());
  }
  attempt_->start();
}

}  // namespace

struct NetworkThread::Impl {
  // The concurrency hint of 1 matches the single thread that runs the loop.
  asio::io_context io{1};
  // Keeps run() from returning while no work is queued, such as before the first connection.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread;
};

NetworkThread::NetworkThread() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

NetworkThread::~NetworkThread() {
  // Handlers already queued (the disposals among them) run first; whatever
  // they leave pending is destroyed with the loop, never called.
  impl_->work.reset();
  asio::post(impl_->io, [impl = impl_.get()] { impl->io.stop(); });
  impl_->thread.join();
}

std::shared_ptr<RelayConnection> NetworkThread::connect(const RelayUrl& url, ConnectionOptions options,
                                                        ConnectionEvents events) {
  // The returned pointer and the handlers posted from begin() share ownership, so the connection
  // lives while either holds it.
  auto connection = std::make_shared<Connection>(impl_->io, url, std::move(options), std::move(events));
  connection->begin();
  return connection;
}

void NetworkThread::after(std::chrono::milliseconds delay, std::function<void()> task) {
  asio::post(impl_->io, [impl = impl_.get(), delay, task = std::move(task)]() mutable {
    // The timer is created on the loop thread and captured into its own handler, which keeps it
    // alive until it completes.
    auto timer = std::make_shared<asio::steady_timer>(impl->io, delay);
    timer->async_wait([timer, task = std::move(task)](beast::error_code ec) {
      // A failed or cancelled wait skips the task.
      if (!ec) task();
    });
  });
}

}  // namespace jb::sync
