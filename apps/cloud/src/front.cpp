#include "front.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vx::cloudsvc {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the waiting thread reads of a request before a request thread takes
// it over, and the most header bytes a request thread reads after that.
constexpr std::size_t kHeadBuffer = std::size_t{32} << 10;
constexpr std::size_t kHeaderAllowance = std::size_t{64} << 10;
constexpr std::size_t kReadChunk = std::size_t{16} << 10;
// A body's time grows by a second for each this many bytes it may carry.
constexpr std::size_t kBodyBytesPerSecond = std::size_t{64} << 10;
// A write that makes no progress for this long ends the connection.
constexpr auto kWriteStall = 5s;
// A refused request's unread body is drained this long (and this much) at
// most before its connection closes.
constexpr auto kLinger = 1s;
constexpr std::size_t kLingerBytes = std::size_t{1} << 20;
constexpr int kRequestsPerConnection = 100;

// httplib's accept loop runs each connection's task at once: the task only
// hands the connection to the waiting thread.
class AtOnce final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

enum class Stage { Handshake, Idle, Head, Linger };
enum class Step { Wait, Ready, Drop };

std::string numeric_host(const sockaddr_storage& addr, socklen_t length, int& port) {
  char host[NI_MAXHOST] = {0};
  char service[NI_MAXSERV] = {0};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    port = -1;
    return {};
  }
  port = std::atoi(service);
  return host;
}

// Waits until `fd` has `events` or `until` passes; true when it has them
// (or an error the next call will see).
bool wait_for(int fd, short events, Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;
  }
}

// One client connection: its socket (and TLS), the bytes read ahead of the
// request being served, and that request's allowance and time.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) remote_ = numeric_host(addr, length, remote_port_);
    length = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) local_ = numeric_host(addr, length, local_port_);
  }
  ~Connection() override {
    if (ssl_ != nullptr) SSL_free(ssl_);
    ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The stream a request thread serves a request on.
  bool is_readable() const override { return pos_ < in_.size() || wait_for(fd_, POLLIN, deadline_); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, Clock::now() + kWriteStall); }

  ssize_t read(char* ptr, size_t size) override {
    if (delivered_ >= allowed_) {
      if (!refuse_past_) return 0;
      // A header past its allowance is only unreadable; a body past its bound is too large.
      (in_body_ ? over_bound_ : header_over_) = true;
      return -1;
    }
    size = static_cast<size_t>(std::min<std::uint64_t>(size, allowed_ - delivered_));
    if (pos_ == in_.size()) {
      const ssize_t got = fill(deadline_);
      if (got <= 0) return got;
    }
    const size_t n = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, n);
    pos_ += n;
    delivered_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    auto until = Clock::now() + kWriteStall;
    while (done < size) {
      short want = POLLOUT;
      const ssize_t n = raw_write(ptr + done, size - done, want);
      if (n > 0) {
        done += static_cast<size_t>(n);
        until = Clock::now() + kWriteStall;
      } else if (n < 0 && want != 0) {
        if (!wait_for(fd_, want, until)) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remote_;
    port = remote_port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_;
    port = local_port_;
  }
  socket_t socket() const override { return fd_; }

  // The waiting thread's side: what `stage` waits for, and a step on.
  short events() const { return want_; }
  Step advance(std::chrono::milliseconds request_time) {
    if (stage == Stage::Handshake) {
      ERR_clear_error();
      const int r = SSL_accept(ssl_);
      if (r != 1) {
        const int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          want_ = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
          return Step::Wait;
        }
        return Step::Drop;
      }
      stage = Stage::Head;
    }
    for (;;) {
      if (stage != Stage::Linger && (whole_head() || in_.size() - pos_ >= kHeadBuffer)) return Step::Ready;
      char buffer[kReadChunk];
      short want = POLLIN;
      const ssize_t n = raw_read(buffer, sizeof buffer, want);
      if (n > 0) {
        if (stage == Stage::Linger) {
          lingered_ += static_cast<size_t>(n);
          if (lingered_ > kLingerBytes) return Step::Drop;
          continue;
        }
        if (stage == Stage::Idle) {
          stage = Stage::Head;
          deadline = Clock::now() + request_time;
        }
        compact();
        in_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && want != 0) {
        want_ = want;
        return Step::Wait;
      }
      return Step::Drop;
    }
  }

  // The request thread's side.
  void begin_request(std::chrono::milliseconds request_time) {
    delivered_ = 0;
    allowed_ = kHeaderAllowance;
    refuse_past_ = true;
    in_body_ = header_over_ = false;
    deadline_ = deadline;
    request_time_ = request_time;
    over_bound_ = close_after_ = timed_out_ = false;
  }
  void limit_body(std::size_t bytes, bool past_is_refused) {
    allowed_ = delivered_ + bytes;
    refuse_past_ = past_is_refused;
    in_body_ = true;
    deadline_ = std::max(deadline_, Clock::now() + request_time_ + std::chrono::seconds(bytes / kBodyBytesPerSecond));
  }
  void close_after() { close_after_ = true; }
  bool over_bound() const { return over_bound_; }
  // Whether the connection may serve another request once this one is answered.
  bool reusable() const { return !close_after_ && !over_bound_ && !header_over_ && !timed_out_; }
  // Whether the refused request's body is left to drain before the close.
  bool lingers() const { return (close_after_ || over_bound_) && !timed_out_; }
  bool whole_head() const {
    return std::string_view(in_).substr(pos_).find("\r\n\r\n") != std::string_view::npos;
  }
  bool has_read_ahead() const { return pos_ < in_.size(); }
  void start_linger() {
    ::shutdown(fd_, SHUT_WR);
    stage = Stage::Linger;
    deadline = Clock::now() + kLinger;
    in_.clear();
    pos_ = 0;
  }

  Stage stage = Stage::Head;
  Clock::time_point deadline;  // of the stage the waiting thread holds it in
  bool fresh = true;           // not yet stepped since it was handed to the waiting thread

 private:
  // One read or write without waiting: the bytes moved, 0 at the end of the
  // stream, or -1 with `want` the events to wait for (0: a failure).
  ssize_t raw_read(char* buffer, size_t size, short& want) {
    if (ssl_ == nullptr) {
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n < 0) want = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? POLLIN : 0;
      return n;
    }
    ERR_clear_error();
    const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    if (n > 0) return n;
    const int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    return -1;
  }
  ssize_t raw_write(const char* buffer, size_t size, short& want) {
    if (ssl_ == nullptr) {
      const ssize_t n = ::send(fd_, buffer, size, MSG_NOSIGNAL);
      if (n < 0) want = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? POLLOUT : 0;
      return n;
    }
    ERR_clear_error();
    const int n = SSL_write(ssl_, buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)));
    if (n > 0) return n;
    const int e = SSL_get_error(ssl_, n);
    want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    return -1;
  }
  // Reads what arrives before `until` into the emptied read-ahead.
  ssize_t fill(Clock::time_point until) {
    in_.resize(kReadChunk);
    pos_ = 0;
    for (;;) {
      short want = POLLIN;
      const ssize_t n = raw_read(in_.data(), in_.size(), want);
      if (n > 0) {
        in_.resize(static_cast<size_t>(n));
        return n;
      }
      if (n < 0 && want != 0 && wait_for(fd_, want, until)) continue;
      if (n < 0 && want != 0) timed_out_ = true;
      in_.clear();
      return n;
    }
  }
  void compact() {
    if (pos_ == 0) return;
    in_.erase(0, pos_);
    pos_ = 0;
  }

  int fd_;
  SSL* ssl_;
  std::string remote_, local_;
  int remote_port_ = -1, local_port_ = -1;
  std::string in_;
  size_t pos_ = 0;
  std::uint64_t delivered_ = 0, allowed_ = kHeaderAllowance;
  bool refuse_past_ = true;
  bool in_body_ = false, header_over_ = false;
  Clock::time_point deadline_;
  std::chrono::milliseconds request_time_{0};
  bool over_bound_ = false, close_after_ = false, timed_out_ = false;
  short want_ = POLLIN;
  size_t lingered_ = 0;
};

// The connection the calling request thread serves, for the handlers' calls
// (which httplib makes on that thread and gives no connection).
thread_local Connection* current = nullptr;

}  // namespace

std::expected<TlsContext, std::string> make_tls_context(const std::string& cert_file, const std::string& key_file) {
  TlsContext ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  const auto reason = [] {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* text = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return std::string(text != nullptr ? text : "unknown reason");
  };
  if (!ctx) return std::unexpected("TLS cannot be set up: " + reason());
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1) {
    return std::unexpected("tls_cert: " + cert_file + ": " + reason());
  }
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx.get()) != 1) {
    return std::unexpected("tls_key: " + key_file + ": " + reason());
  }
  return ctx;
}

// The waiting thread and the request threads.
class Front::Room {
 public:
  Room(Front& server, const FrontSettings& settings) : server_(server), settings_(settings) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    waiter_ = std::thread([this] { wait_loop(); });
    for (std::size_t i = 0; i < settings_.workers; ++i) workers_.emplace_back([this] { work_loop(); });
  }
  ~Room() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_cv_.notify_all();
    wake();
    waiter_.join();
    for (auto& w : workers_) w.join();
    ::close(wake_);
  }

  void hold(std::unique_ptr<Connection> conn) {
    conn->fresh = true;
    {
      std::lock_guard lock(mutex_);
      inbox_.push_back(std::move(conn));
    }
    wake();
  }

 private:
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  void wait_loop() {
    std::vector<std::unique_ptr<Connection>> held;
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        for (auto& c : inbox_) held.push_back(std::move(c));
        inbox_.clear();
      }
      // Those handed over just now are stepped first: what they hold may
      // already be a whole request.
      step(held, nullptr);
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      auto next = Clock::now() + 60s;
      for (const auto& c : held) {
        fds.push_back(pollfd{c->socket(), c->events(), 0});
        next = std::min(next, c->deadline);
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(left, 0, 60'000)));
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      step(held, &fds);
    }
  }

  // Steps the connections that are fresh (no `fds`) or have events, hands
  // on those with a whole header, and closes those past their time.
  void step(std::vector<std::unique_ptr<Connection>>& held, const std::vector<pollfd>* fds) {
    const auto now = Clock::now();
    std::vector<std::unique_ptr<Connection>> kept;
    for (std::size_t i = 0; i < held.size(); ++i) {
      auto& c = held[i];
      const bool due = fds == nullptr ? c->fresh : (*fds)[i + 1].revents != 0;
      Step s = Step::Wait;
      if (due) {
        c->fresh = false;
        s = c->advance(settings_.request_time);
      }
      if (s == Step::Wait && now >= c->deadline) s = Step::Drop;
      if (s == Step::Wait) {
        kept.push_back(std::move(c));
      } else if (s == Step::Ready) {
        {
          std::lock_guard lock(mutex_);
          ready_.push_back(std::move(c));
        }
        ready_cv_.notify_one();
      }
    }
    held = std::move(kept);
  }

  void work_loop() {
    for (;;) {
      std::unique_ptr<Connection> conn;
      {
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
        // At a stop the requests not yet begun are not begun.
        if (stopping_) return;
        conn = std::move(ready_.front());
        ready_.pop_front();
      }
      serve(std::move(conn));
    }
  }

  void serve(std::unique_ptr<Connection> conn) {
    for (int served = 1;; ++served) {
      conn->begin_request(settings_.request_time);
      current = conn.get();
      bool closed = false;
      const bool last = served >= kRequestsPerConnection;
      const bool ok = server_.serve_request(*conn, last, closed);
      current = nullptr;
      if (!ok || closed || last || !conn->reusable()) {
        if (ok && conn->lingers()) {
          conn->start_linger();
          hold(std::move(conn));
        }
        return;
      }
      // A next request already in (pipelined) is served at once.
      if (conn->whole_head()) {
        conn->deadline = Clock::now() + settings_.request_time;
        continue;
      }
      conn->stage = conn->has_read_ahead() ? Stage::Head : Stage::Idle;
      conn->deadline = Clock::now() + (conn->has_read_ahead() ? settings_.request_time : settings_.keep_alive);
      hold(std::move(conn));
      return;
    }
  }

  Front& server_;
  const FrontSettings settings_;
  int wake_ = -1;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Connection>> inbox_;
  std::deque<std::unique_ptr<Connection>> ready_;
  std::condition_variable ready_cv_;
  std::thread waiter_;
  std::vector<std::thread> workers_;
};

Front::Front(FrontSettings settings) : settings_(settings) {
  new_task_queue = [] { return new AtOnce; };
  // What the answers' Keep-Alive header tells the client.
  set_keep_alive_max_count(kRequestsPerConnection);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(settings_.keep_alive).count());
  room_ = std::make_unique<Room>(*this, settings_);
}

Front::~Front() { room_.reset(); }

bool Front::process_and_close_socket(socket_t sock) {
  const int flags = ::fcntl(sock, F_GETFL, 0);
  ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
  const int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = nullptr;
  if (settings_.tls != nullptr) {
    ssl = SSL_new(settings_.tls);
    if (ssl == nullptr || SSL_set_fd(ssl, sock) != 1) {
      if (ssl != nullptr) SSL_free(ssl);
      ::close(sock);
      return false;
    }
  }
  auto conn = std::make_unique<Connection>(sock, ssl);
  conn->stage = ssl != nullptr ? Stage::Handshake : Stage::Head;
  conn->deadline = Clock::now() + settings_.request_time;
  room_->hold(std::move(conn));
  return true;
}

bool Front::serve_request(httplib::Stream& stream, bool close_connection, bool& connection_closed) {
  return process_request(stream, close_connection, connection_closed, [](httplib::Request&) {});
}

void Front::limit_body(std::size_t bytes, bool past_is_refused) {
  if (current != nullptr) current->limit_body(bytes, past_is_refused);
}

bool Front::body_over_bound() { return current != nullptr && current->over_bound(); }

void Front::close_after_answer() {
  if (current != nullptr) current->close_after();
}

}  // namespace vx::cloudsvc
