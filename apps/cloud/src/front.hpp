#pragma once
// The HTTP server's connections, kept so that no client can hold a request
// thread by being slow. One thread waits on every open connection (the TLS
// handshake, the wait between requests, a request's header arriving) and
// hands a connection to one of the `workers` request threads only once a
// whole header is in, and, for a body of at most 1 MiB, the whole body too.
// A request's header must be in within the request time of its first byte
// (or of the connection, for its first request); its body keeps up with
// `body_min_rate` bytes a second from the end of the header, after a grace
// of the request time. A connection past its time is closed.
//
// A body that may carry more than 64 KiB is read only after `screen` passed
// its header; one of more than 1 MiB is read by a request thread, and only
// `large_bodies` of those at once (at most half the request threads): one
// more is answered `busy` from its header. The handlers bound a request's body before it
// is read (`limit_body`), and a request refused before its body was read
// closes its connection once answered and the body it declared drained (a
// proxy in front still sending it would take an earlier close for a failure).

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vx::cloudsvc {

using TlsContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// A server context of the PEM certificate chain and key files.
std::expected<TlsContext, std::string> make_tls_context(const std::string& cert_file, const std::string& key_file);

// An answer given from a request's header alone; its connection closes after it.
struct HeadRefusal {
  int status = 400;
  std::string body;
  std::string content_type = "application/json";
  int retry_after_s = 0;  // 0: no Retry-After
};

// What the server asks of the service about a request whose header is in
// (its method, path, parameters and headers; no body).
struct FrontHooks {
  // The most body bytes the request may carry. On the waiting thread: it must not block.
  std::function<std::size_t(const httplib::Request& head)> body_bound;
  // Whether a request that may carry more than 64 KiB is refused from its header; may block.
  std::function<std::optional<HeadRefusal>(const httplib::Request& head)> screen;
  // The answer for a large body while `large_bodies` others are being read.
  std::function<HeadRefusal()> busy;
};

struct FrontSettings {
  std::size_t workers = 16;
  std::chrono::milliseconds request_time{30'000};
  std::chrono::milliseconds keep_alive{5'000};  // an open connection's wait for its next request
  SSL_CTX* tls = nullptr;                       // null: plain HTTP; outlives the server
  std::size_t body_min_rate = 16384;            // bytes a second
  std::size_t large_bodies = 4;                 // bodies over 1 MiB read at once
  FrontHooks hooks;
};

class Front final : public httplib::Server {
 public:
  explicit Front(FrontSettings settings);
  ~Front() override;
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // For the handlers, on the thread serving the request. The body after the
  // header is `bytes` long (its declared length): past them a read meets the
  // body's end. A chunked body carries `bound` bytes at most: a chunk size
  // that takes it past them fails the read at once. `body_over_bound` then
  // says so (also for a length past what the header's screening allowed).
  static void limit_body(std::size_t bytes);
  static void limit_chunked_body(std::size_t bound);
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
