// jotter-box-relay: serves the sync protocol to jotter-box devices.
//
//   jotter-box-relay [--host 127.0.0.1] [--port 4848] [--db relay.db]
//                    [--quota BYTES] [--cert chain.pem --key key.pem]

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <charconv>
#include <csignal>
#include <iostream>
#include <string_view>
#include <thread>

#include "native/common/log.h"
#include "native/relay/relay_server.h"
#include "native/relay/relay_store.h"

namespace {

// Printed to stdout on --help and to stderr after a missing value or an unknown option; the
// invalid-value message omits it.
constexpr std::string_view kUsage =
    "usage: jotter-box-relay [--host ADDRESS] [--port PORT] [--db FILE] [--quota BYTES]\n"
    "                        [--cert CHAIN.pem --key KEY.pem]\n"
    "  --host   address to listen on (default 127.0.0.1)\n"
    "  --port   port to listen on (default 4848; 0 picks a free one)\n"
    "  --db     SQLite database of the stored changes (default relay.db)\n"
    "  --quota  bytes of changes kept per owner (default 1073741824)\n"
    "  --cert, --key  serve wss:// with this certificate chain and private key (PEM)\n";

template <class T>
bool parse_number(std::string_view text, T& out) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  // Accepts only a complete number: "80x" fails because ptr stops at "x", an empty value or one
  // out of range for T fails through ec.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  jb::relay::ServerOptions options;
  std::filesystem::path database = "relay.db";
  std::uint64_t quota = jb::relay::kDefaultQuota;
  // Every option but --help and -h takes a value, so arguments are consumed in pairs.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "missing value for " << arg << "\n" << kUsage;
      return 2;
    }
    const std::string_view value = argv[++i];
    bool ok = true;
    if (arg == "--host") {
      options.host = value;
    } else if (arg == "--port") {
      ok = parse_number(value, options.port);
    } else if (arg == "--db") {
      database = value;
    } else if (arg == "--quota") {
      // A zero quota is rejected along with anything that does not fit std::uint64_t.
      ok = parse_number(value, quota) && quota > 0;
    } else if (arg == "--cert") {
      options.certificate_chain = std::filesystem::path(value);
    } else if (arg == "--key") {
      options.private_key = std::filesystem::path(value);
    } else {
      std::cerr << "unknown option " << arg << "\n" << kUsage;
      return 2;
    }
    if (!ok) {
      std::cerr << "invalid value for " << arg << ": " << value << "\n";
      return 2;
    }
  }

  // An unopenable database exits with status 1, apart from the status 2 used for argument errors.
  auto store = jb::relay::RelayStore::open(database, std::nullopt, quota);
  if (!store) {
    jb::log_line("relay", "cannot open " + database.string() + ": " + store.error());
    return 1;
  }
  // store is declared before service and server, so it is destroyed after both.
  jb::relay::RelayService service(**store);
  auto server = jb::relay::RelayServer::create(service, options);
  if (!server) {
    jb::log_line("relay", server.error());
    return 1;
  }
  // The port is read from the server rather than from options, so a --port 0 listener logs the
  // port actually chosen.
  jb::log_line("relay", std::string("listening on ") + ((*server)->secure() ? "wss://" : "ws://") + options.host +
                            ":" + std::to_string((*server)->port()) + " with database " + database.string());

  // Signals are waited for on a thread of their own so the server's loop
  // stays its own.
  boost::asio::io_context signals_io;
  boost::asio::signal_set signals(signals_io, SIGINT, SIGTERM);
  // ec is set when the wait is cancelled, and then the server is left alone.
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) {
      jb::log_line("relay", "stopping");
      (*server)->stop();
    }
  });
  // signals_io has only the signal wait as work, so this thread blocks in run until a signal
  // arrives or signals_io is stopped.
  std::thread signal_thread([&] { signals_io.run(); });
  (*server)->run();
  // run returns once the server stops; stopping signals_io releases the signal thread if no signal
  // came, so the join cannot hang.
  signals_io.stop();
  signal_thread.join();
  return 0;
}
