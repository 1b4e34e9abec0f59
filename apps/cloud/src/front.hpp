#pragma once
// The HTTP server's connections, kept so that no client can hold a request
// thread by being slow, nor more of the process's memory than its share.
// One thread waits on every open connection (the TLS handshake, the wait
// between requests, a request's header arriving) and reads each request's
// header once, strictly (request_head.hpp): what it cannot read it answers
// 400 itself, and what it read is all a request thread's HTTP library ever
// parses. A request goes to one of the `workers` request threads once its
// header is in and, for a body of at most 1 MiB, its whole body too.
//
// A header must be in within the request time of its first byte (or of the
// connection, for its first request); a body keeps up with `body_min_rate`
// bytes a second from the end of the header, after a grace of the request
// time. A connection past its time is closed.
//
// Before any body that is not already in is waited for, `screen` checks what
// the header alone shows (who signed it, the session it names), and a
// refusal is answered from the header. What the process holds for a request
// whose sender is not yet proved (its connection, TLS included, its header,
// the body it may bring up to 1 MiB) counts against one budget of
// `unproved_bytes`; past it the connections that have shown least are shed
// first (what is answered, the idle, handshakes and headers still coming,
// then screened bodies, the one furthest behind the minimum rate first),
// each whose header is in answered 503 with Retry-After, and a request
// that still finds no room is answered so itself. A body over
// 1 MiB is read by a request thread in one of `large_bodies` places (at
// most half the request threads, one per sender, half of them per clinic),
// and keeps its place only while it keeps `large_min_rate`.
//
// At most `connections` are open: past it idle and unfinished ones are shed
// first, and a new one is closed when none can be; accepting never fails
// for want of a descriptor. A request refused before its body was read
// closes its connection once answered and the body it declared drained (a
// proxy in front still sending it would take an earlier close for a failure).

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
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

// What the service makes of a request's header before its body is read.
struct Screened {
  std::optional<HeadRefusal> refusal;
  std::string sender;  // whom a large body's place is counted against (a device)
  std::string clinic;  // the sender's clinic, for its share of the places; empty when none is known
  std::size_t bound = std::numeric_limits<std::size_t>::max();  // the body's bound, once the sender is known
  std::string source;  // the client's address (behind a trusted proxy, the one it forwards for); empty: the peer's
};

// Why a connection was turned away for want of room.
enum class TurnedAway {
  Shed,       // to make room for another: answered 503 once its header was in, else closed
  Busy,       // it found no room itself: answered 503 once its header was in, else closed
  PastBound,  // closed past the bound on open connections
};

// What the server asks of the service about a request whose header is in
// (its method, path, parameters and headers; no body).
struct FrontHooks {
  // The most body bytes the request may carry. On the waiting thread: it must not block.
  std::function<std::size_t(const httplib::Request& head)> body_bound;
  // Every check the header allows, before a body that is not yet in is waited for; may block.
  std::function<Screened(const httplib::Request& head)> screen;
  // The service's form of an answer the server gives itself: 400 (unreadable),
  // 413 (a body past its bound), 414, 415 (a compressed body) and 503 (past
  // the budget or the large bodies' places, with Retry-After).
  std::function<HeadRefusal(int status, const char* message)> refusal;
  // Told of each connection turned away (its peer, and its request's header
  // once that was in), on the server's own threads: it must not block.
  std::function<void(TurnedAway why, const std::string& peer, const httplib::Request* head)> turned_away;
};

struct FrontSettings {
  std::size_t workers = 16;
  std::chrono::milliseconds request_time{30'000};
  std::chrono::milliseconds keep_alive{5'000};  // an open connection's wait for its next request
  SSL_CTX* tls = nullptr;                       // null: plain HTTP; outlives the server
  std::size_t body_min_rate = 16384;            // bytes a second
  std::size_t large_bodies = 4;                 // bodies over 1 MiB read at once
  std::size_t large_min_rate = 65536;           // bytes a second a large body keeps its place at
  std::size_t unproved_bytes = std::size_t{64} << 20;
  std::size_t connections = 4096;
  FrontHooks hooks;
};

class Front final : public httplib::Server {
 public:
  explicit Front(FrontSettings settings);
  ~Front() override;
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // For the handlers, on the thread serving the request: whether the body's
  // read failed because a chunk's size took it past its bound.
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
