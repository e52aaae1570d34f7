/*
 * Accepts TCP connections on one io_context, wraps each in a WebSocket session (over TLS when a
 * certificate was loaded) and passes every binary message to RelayService, then sends the frames
 * it returns to the sessions they address. Impl owns the acceptor, the id counter and a map from
 * connection id to weak session pointers. Sessions keep themselves alive through shared_from_this
 * captured in their pending handlers, and report their end at most once through Impl::on_closed,
 * which forgets them in the map and in the service. stop() closes the acceptor, asks each session
 * to close, and stops the loop when the last one is gone or after two seconds.
 */
#include "native/relay/relay_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <map>

#include "native/common/log.h"

namespace jb::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

void log(const std::string& text) { log_line("relay", text); }

// Lets Impl keep plain and TLS sessions in one map and reach them without knowing their stream
// type.
class Session {
 public:
  virtual ~Session() = default;
  virtual void send(std::shared_ptr<const Bytes> frame) = 0;
  virtual void close() = 0;
};

}  // namespace

struct RelayServer::Impl {
  RelayService& service;
  ServerOptions options;
  // A concurrency hint of one, matching run() being driven from a single thread.
  asio::io_context io{1};
  // Set only when create() loaded a certificate and key; its presence makes accept() build TLS
  // sessions and secure() return true.
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor{io};
  // Weak pointers, so the map never keeps a session alive; an expired entry is skipped when
  // sending or stopping, and on_closed removes entries.
  std::map<ConnectionId, std::weak_ptr<Session>> sessions;
  // Only grows, so an id is not handed out twice in one server's life.
  ConnectionId next_id = 1;
  // Set by stop(); makes the accept handler stop re-arming and lets on_closed stop the loop once
  // the map is empty.
  bool stopping = false;

  Impl(RelayService& s, ServerOptions o) : service(s), options(std::move(o)) {}

  void accept();
  // Runs the service synchronously on the I/O thread; each returned frame is moved into its own
  // shared buffer so a session's queue can hold it until its write completes, and a target that
  // has closed meanwhile is silently skipped.
  void on_frame(ConnectionId from, const Bytes& frame) {
    FrameOutcome outcome = service.handle_frame(from, frame);
    log("connection " + std::to_string(from) + ": " + outcome.summary);
    for (Outgoing& out : outcome.frames) {
      const auto session = sessions.find(out.to);
      if (session == sessions.end()) continue;
      if (auto alive = session->second.lock()) alive->send(std::make_shared<const Bytes>(std::move(out.frame)));
    }
  }
  // Erasing first means no later frame can be routed to this id; while stopping, the last session
  // to close is what stops io and lets run() return.
  void on_closed(ConnectionId id, const std::string& why) {
    sessions.erase(id);
    service.disconnect(id);
    log("connection " + std::to_string(id) + " closed" + (why.empty() ? "" : " (" + why + ")"));
    if (stopping && sessions.empty()) io.stop();
  }
};

namespace {

// Beast allows one pending read and one pending write per websocket stream, so messages are read
// one at a time and outgoing frames are queued and written one at a time.
template <class Stream>
class WebSocketSession : public Session, public std::enable_shared_from_this<WebSocketSession<Stream>> {
 public:
  WebSocketSession(RelayServer::Impl& server, ConnectionId id, websocket::stream<Stream> ws)
      : server_(server), id_(id), ws_(std::move(ws)) {}

  // Needs the session to be owned by a shared_ptr already, since handlers capture
  // shared_from_this. read_message_max makes an oversized message fail the read, which ends the
  // session.
  void start() {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(server_.options.max_frame);
    ws_.binary(true);
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      // The TLS handshake gets 30 seconds; the deadline is then cleared because the websocket
      // timeout option set above runs its own timers.
      beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
      ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                       [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec) return self->closed("TLS handshake: " + ec.message());
                                         beast::get_lowest_layer(self->ws_).expires_never();
                                         self->accept();
                                       });
    } else {
      beast::get_lowest_layer(ws_).expires_never();
      accept();
    }
  }

  // A frame queued before the handshake finishes waits until accept() starts writing; only the
  // push that makes the queue non-empty starts a write, as a running write chain drains the rest.
  void send(std::shared_ptr<const Bytes> frame) override {
    queue_.push_back(std::move(frame));
    if (queue_.size() == 1 && open_) write_next();
  }

  // Does nothing before the handshake or after closed(); the close completion is ignored because
  // the end is reported by the pending read failing.
  void close() override {
    if (!open_) return;
    ws_.async_close(websocket::close_code::going_away, [self = this->shared_from_this()](beast::error_code) {});
  }

 private:
  void accept() {
    ws_.async_accept([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->closed("WebSocket handshake: " + ec.message());
      self->open_ = true;
      log("connection " + std::to_string(self->id_) + " opened");
      self->read();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  // Exactly one read is pending while the session lives: each completion either reports the end (a
  // normal close logs no reason) or handles the message and reads again.
  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->closed(ec == websocket::error::closed ? "" : ec.message());
      if (!self->ws_.got_binary()) {
        log("connection " + std::to_string(self->id_) + ": text frame dropped");
      } else {
        const auto data = self->buffer_.data();
        const Bytes frame(static_cast<const std::uint8_t*>(data.data()),
                          static_cast<const std::uint8_t*>(data.data()) + data.size());
        self->server_.on_frame(self->id_, frame);
      }
      // Emptied so the next message is not appended to this one.
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  // The front frame stays queued until its write completes so its buffer remains valid; a write
  // error ends the session and leaves the rest unsent.
  void write_next() {
    ws_.async_write(asio::buffer(*queue_.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->closed(ec.message());
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  // Both a failed read and a failed write can report the same end, so done_ lets only the first
  // reach the server; clearing open_ stops further writes and makes close() a no-op.
  void closed(const std::string& why) {
    if (done_) return;
    done_ = true;
    open_ = false;
    server_.on_closed(id_, why);
  }

  RelayServer::Impl& server_;
  ConnectionId id_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const Bytes>> queue_;
  bool open_ = false;
  bool done_ = false;
};

}  // namespace

void RelayServer::Impl::accept() {
  // Each socket gets its own strand; the handler re-arms after every attempt, success or failure,
  // until stopping.
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor in stop() completes the pending accept, which must not re-arm.
    if (stopping) return;
    if (ec) {
      log(std::string("accept failed: ") + ec.message());
    } else {
      const ConnectionId id = next_id++;
      beast::error_code ignored;  // the peer may already be gone; the session notices
      const auto peer = socket.remote_endpoint(ignored);
      log("connection " + std::to_string(id) + " from " + peer.address().to_string() + ":" +
          std::to_string(peer.port()));
      std::shared_ptr<Session> session;
      if (tls) {
        using Stream = beast::ssl_stream<beast::tcp_stream>;
        auto s = std::make_shared<WebSocketSession<Stream>>(
            *this, id, websocket::stream<Stream>(Stream(beast::tcp_stream(std::move(socket)), *tls)));
        // The map entry exists before start(), so frames addressed to this id during the handshake
        // are queued rather than dropped.
        sessions[id] = s;
        s->start();
      } else {
        using Stream = beast::tcp_stream;
        auto s = std::make_shared<WebSocketSession<Stream>>(*this, id,
                                                           websocket::stream<Stream>(Stream(std::move(socket))));
        sessions[id] = s;
        s->start();
      }
    }
    accept();
  });
}

// Checks in order: certificate and key paired, TLS files loaded, host parsed, then open, bind and
// listen; any failure returns a message and the partly built Impl is destroyed. Port 0 lets the
// system pick one, readable through port().
tl::expected<std::unique_ptr<RelayServer>, std::string> RelayServer::create(RelayService& service,
                                                                            const ServerOptions& options) {
  auto impl = std::make_unique<Impl>(service, options);
  if (options.certificate_chain.has_value() != options.private_key.has_value()) {
    return tl::unexpected(std::string("a certificate needs its private key and the other way round"));
  }
  if (options.certificate_chain) {
    impl->tls.emplace(asio::ssl::context::tls_server);
    // Turns off SSLv2, SSLv3, TLS 1.0 and TLS 1.1, leaving TLS 1.2 and later.
    impl->tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                           asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                           asio::ssl::context::no_tlsv1_1);
    beast::error_code ec;
    impl->tls->use_certificate_chain_file(options.certificate_chain->string(), ec);
    if (ec) return tl::unexpected("certificate " + options.certificate_chain->string() + ": " + ec.message());
    impl->tls->use_private_key_file(options.private_key->string(), asio::ssl::context::pem, ec);
    if (ec) return tl::unexpected("private key " + options.private_key->string() + ": " + ec.message());
  }
  beast::error_code ec;
  const auto address = asio::ip::make_address(options.host, ec);
  if (ec) return tl::unexpected("invalid host " + options.host + ": " + ec.message());
  const tcp::endpoint endpoint(address, options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only while ec is clear, so the first failure is the one reported; reuse_address
  // allows rebinding a port still in TIME_WAIT.
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return tl::unexpected("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + ec.message());
  return std::unique_ptr<RelayServer>(new RelayServer(std::move(impl)));
}

RelayServer::RelayServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RelayServer::~RelayServer() = default;

std::uint16_t RelayServer::port() const { return impl_->acceptor.local_endpoint().port(); }
bool RelayServer::secure() const { return impl_->tls.has_value(); }

// Blocks until io.stop() is called from stop()'s paths or the last on_closed.
void RelayServer::run() {
  impl_->accept();
  impl_->io.run();
}

void RelayServer::stop() {
  // Posted so all state is touched only on the run thread. With no sessions the loop stops at
  // once; otherwise the last on_closed or the two-second timer stops it, whichever comes first.
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->stopping = true;
    beast::error_code ignored;  // closing an acceptor that is already closed is harmless
    impl->acceptor.close(ignored);
    if (impl->sessions.empty()) return impl->io.stop();
    for (auto& [id, weak] : impl->sessions) {
      if (auto session = weak.lock()) session->close();
    }
    // Sessions that do not finish their close handshake in time are cut.
    auto timer = std::make_shared<asio::steady_timer>(impl->io, std::chrono::seconds(2));
    // The timer is captured by its own handler, which keeps it alive until it fires.
    timer->async_wait([impl, timer](beast::error_code) { impl->io.stop(); });
  });
}

}  // namespace jb::relay
