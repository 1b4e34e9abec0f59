#pragma once
// The HTTP server's connections, kept so that no client can hold a request
// thread by being slow. One thread waits on every open connection (the TLS
// handshake, the wait between requests, a request's header arriving) and
// hands a connection to one of the `workers` request threads only once a
// whole header is in; a request's header must be in within the request
// time of its first byte (or of the connection, for its first request), and
// its body within that time again plus a second for each 64 KiB it may
// carry. A connection past its time is closed. The handlers bound a
// request's body before it is read (`limit_body`), and a request refused
// before its body was read closes its connection once answered.

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

namespace vx::cloudsvc {

using TlsContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// A server context of the PEM certificate chain and key files.
std::expected<TlsContext, std::string> make_tls_context(const std::string& cert_file, const std::string& key_file);

struct FrontSettings {
  std::size_t workers = 16;
  std::chrono::milliseconds request_time{30'000};
  std::chrono::milliseconds keep_alive{5'000};  // an open connection's wait for its next request
  SSL_CTX* tls = nullptr;                       // null: plain HTTP; outlives the server
};

class Front final : public httplib::Server {
 public:
  explicit Front(FrontSettings settings);
  ~Front() override;
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // For the handlers, on the thread serving the request. The body after the
  // header is `bytes` long at most: past them a read meets the body's end,
  // or, when `past_is_refused` (a body of no declared length), fails, and
  // `body_over_bound` then says so.
  static void limit_body(std::size_t bytes, bool past_is_refused);
  static bool body_over_bound();
  // The connection closes once this request is answered (its unread body is
  // let drain for a moment first, so the client reads the answer).
  static void close_after_answer();

  class Room;

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool serve_request(httplib::Stream& stream, bool close_connection, bool& connection_closed);

  FrontSettings settings_;
  std::unique_ptr<Room> room_;
};

}  // namespace vx::cloudsvc
