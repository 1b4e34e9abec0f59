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

#include "body_framing.hpp"
#include "chunked_body.hpp"
#include "header_text.hpp"

namespace vx::cloudsvc {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The most header bytes a request may have: the waiting thread holds them all.
constexpr std::size_t kHeaderAllowance = std::size_t{64} << 10;
constexpr std::size_t kReadChunk = std::size_t{16} << 10;
// A body of up to this many bytes is read without its header screened; one
// up to `kHeldBody` by the waiting thread, after the screening; a larger one
// by a request thread, in one of the few places for large bodies.
constexpr std::size_t kUnscreenedBody = std::size_t{64} << 10;
constexpr std::size_t kHeldBody = std::size_t{1} << 20;
// A write that makes no progress for this long ends the connection.
constexpr auto kWriteStall = 5s;
// A refused request's unread body is drained before its connection closes:
// a proxy in front, still sending what it took in, would take a close
// before the end for a failure and answer 502 in place of the refusal. Its
// declared length is drained (at the minimum rate, after this grace), or
// this much of a body of no length.
constexpr auto kLinger = 1s;
constexpr std::size_t kLingerBytes = std::size_t{1} << 20;
// The most a declared body is drained: the largest upload a proxy lets through.
constexpr std::size_t kLingerMost = std::size_t{256} << 20;
constexpr int kRequestsPerConnection = 100;

// httplib's accept loop runs each connection's task at once: the task only
// hands the connection to the waiting thread.
class AtOnce final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

enum class Stage { Handshake, Idle, Head, Body, Linger };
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

// A header as the waiting thread reads it (the request line and the header
// lines, without the blank line), into `head`; false when it is not one.
bool parse_head(std::string_view text, httplib::Request& head) {
  const auto line_end = text.find("\r\n");
  const std::string_view line = text.substr(0, line_end);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  head.method = std::string(line.substr(0, sp1));
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const auto query = target.find('?');
  head.path = httplib::detail::decode_url(std::string(target.substr(0, query)), false);
  if (query != std::string_view::npos) httplib::detail::parse_query_text(std::string(target.substr(query + 1)), head.params);
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    head.headers.emplace(std::string(header.substr(0, colon)), std::string(trim_header_space(header.substr(colon + 1))));
  }
  return true;
}

using Framing = BodyFraming::Kind;

// The time by which `bytes` must have come at `rate` bytes a second, after `grace`.
Clock::time_point paced(Clock::time_point from, std::chrono::milliseconds grace, std::uint64_t bytes,
                        std::size_t rate) {
  return from + grace + std::chrono::milliseconds(bytes * 1000 / std::max<std::size_t>(rate, 1));
}

// What a request's header decided for its body.
struct Plan {
  bool parsed = false;
  httplib::Request head;
  std::size_t head_length = 0;  // through the blank line
  Framing framing = Framing::None;
  std::uint64_t length = 0;
  std::size_t bound = 0;
  std::uint64_t may_carry = 0;  // the most body bytes it can bring
  bool screened = false;
  bool held = false;  // the whole body is in the read-ahead
};

const char* reason_of(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Internal Server Error" : "Error";
  }
}

// One client connection: its socket (and TLS), the bytes read ahead of the
// request being served, and that request's plan, allowance and time.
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
  bool is_readable() const override { return pos_ < in_.size() || wait_for(fd_, POLLIN, read_deadline()); }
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
      const ssize_t got = fill(read_deadline());
      if (got <= 0) return got;
    }
    size_t n = std::min(size, in_.size() - pos_);
    if (scanning_) {
      n = scan_.feed(std::string_view(in_).substr(pos_, n));
      if (scan_.state() == ChunkScan::State::Over) over_bound_ = true;
      if (scan_.state() == ChunkScan::State::Over || scan_.state() == ChunkScan::State::Bad) return -1;
    }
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
  Step advance(const FrontSettings& settings) {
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
    // A body drained at line speed takes turns with the other connections.
    std::size_t drained_now = 0;
    for (;;) {
      if (stage == Stage::Head) {
        if (whole_head()) {
          if (!plan_request(settings)) return Step::Ready;
        } else if (in_.size() - pos_ >= kHeaderAllowance) {
          // Too long to be read: the request thread refuses it.
          plan = Plan{};
          return Step::Ready;
        }
      }
      if (stage == Stage::Body && body_in(settings)) return Step::Ready;
      char buffer[kReadChunk];
      short want = POLLIN;
      const ssize_t n = raw_read(buffer, sizeof buffer, want);
      if (n > 0) {
        if (stage == Stage::Linger) {
          lingered_ += static_cast<size_t>(n);
          if (lingered_ >= linger_limit_) return Step::Drop;
          deadline = paced(linger_started_, kLinger, lingered_, settings.body_min_rate);
          drained_now += static_cast<size_t>(n);
          if (drained_now >= kLingerBytes && (ssl_ == nullptr || SSL_pending(ssl_) == 0)) {
            want_ = POLLIN;
            return Step::Wait;
          }
          continue;
        }
        if (stage == Stage::Idle) {
          stage = Stage::Head;
          deadline = Clock::now() + settings.request_time;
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

  // The waiting thread reads the body of the planned request from here on
  // (a client that waits to be told goes on first).
  void start_body(const FrontSettings& settings) {
    stage = Stage::Body;
    body_started_ = Clock::now();
    body_received_ = 0;
    deadline = body_started_ + settings.request_time;
    if (plan.framing == Framing::Chunked) wait_scan_.reset(plan.bound);
    scanned_ = plan.head_length;
    if (plan.may_carry > 0 && plan.head.get_header_value("Expect") == "100-continue" &&
        in_.size() - pos_ <= plan.head_length) {
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      short want = 0;
      // Written at once or not at all: a request thread then reads the body.
      if (raw_write(kContinue.data(), kContinue.size(), want) != static_cast<ssize_t>(kContinue.size())) {
        stage = Stage::Head;
      }
    }
  }

  // The request thread's side.
  void begin_request(const FrontSettings& settings, std::uint64_t screened_cap) {
    delivered_ = 0;
    allowed_ = kHeaderAllowance;
    refuse_past_ = true;
    in_body_ = header_over_ = false;
    deadline_ = deadline;
    request_time_ = settings.request_time;
    min_rate_ = settings.body_min_rate;
    cap_ = screened_cap;
    scanning_ = false;
    over_bound_ = close_after_ = timed_out_ = false;
  }
  void limit_body(std::uint64_t bytes) {
    start_reading_body();
    allowed_ = delivered_ + std::min(bytes, cap_);
    // A length past what the header's screening allowed is refused, not cut short.
    refuse_past_ = bytes > cap_;
  }
  void limit_chunked_body(std::uint64_t bound) {
    start_reading_body();
    bound = std::min(bound, cap_);
    allowed_ = delivered_ + bound + bound / 2 + 4096;
    refuse_past_ = true;
    scanning_ = true;
    scan_.reset(bound);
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
  // After the answer: what is left of the request (as `plan` declared it) is drained.
  void start_linger() {
    ::shutdown(fd_, SHUT_WR);
    stage = Stage::Linger;
    linger_started_ = Clock::now();
    deadline = linger_started_ + kLinger;
    std::uint64_t left = kLingerBytes;
    if (plan.framing == Framing::Length) {
      const std::uint64_t whole = plan.head_length + std::min<std::uint64_t>(plan.length, kLingerMost);
      left = whole > delivered_ ? whole - delivered_ : 0;
    }
    // What was read ahead is of it.
    const std::uint64_t ahead = in_.size() - pos_;
    lingered_ = 0;
    linger_limit_ = left > ahead ? left - ahead : 0;
    in_.clear();
    pos_ = 0;
  }
  bool drained() const { return stage == Stage::Linger && lingered_ >= linger_limit_; }

  Stage stage = Stage::Head;
  Clock::time_point deadline;  // of the stage the waiting thread holds it in
  bool fresh = true;           // not yet stepped since it was handed to the waiting thread
  Plan plan;                   // of the request whose header is in
  int served = 0;              // requests answered on it

 private:
  // Plans the request whose whole header is in: true when the waiting
  // thread goes on to read its body, false when it goes to a request thread now.
  bool plan_request(const FrontSettings& settings) {
    plan = Plan{};
    const std::string_view ahead = std::string_view(in_).substr(pos_);
    const auto end = ahead.find("\r\n\r\n");
    plan.head_length = end + 4;
    // The request line may follow blank lines, which are skipped.
    std::string_view text = ahead.substr(0, end);
    while (text.starts_with("\r\n")) text.remove_prefix(2);
    plan.parsed = parse_head(text, plan.head);
    if (!plan.parsed) return false;
    plan.head.remote_addr = remote_;
    plan.head.remote_port = remote_port_;
    const BodyFraming framing = body_framing(plan.head);
    plan.framing = framing.kind;
    plan.length = framing.length;
    if (plan.framing == Framing::Bad) return false;
    // Only a request with a body needs its route's bound.
    if (plan.framing == Framing::Length || plan.framing == Framing::Chunked) {
      plan.bound = settings.hooks.body_bound ? settings.hooks.body_bound(plan.head) : kUnscreenedBody;
    }
    if (plan.framing == Framing::Length) {
      // Refused from its length by the request thread.
      if (plan.length > plan.bound) return false;
      plan.may_carry = plan.length;
    } else if (plan.framing == Framing::Chunked) {
      plan.may_carry = plan.bound;
    }
    if (plan.may_carry > kUnscreenedBody) return false;
    start_body(settings);
    return stage == Stage::Body;
  }

  // Takes in what arrived of the body: true once the request thread can
  // have it (all of it, or a framing it refuses).
  bool body_in(const FrontSettings& settings) {
    const std::size_t ahead = in_.size() - pos_;
    bool in = false;
    if (plan.framing == Framing::Chunked) {
      if (ahead > scanned_) scanned_ += wait_scan_.feed(std::string_view(in_).substr(pos_ + scanned_));
      in = wait_scan_.state() != ChunkScan::State::More;
    } else {
      in = ahead >= plan.head_length + plan.length;
    }
    body_received_ = ahead > plan.head_length ? ahead - plan.head_length : 0;
    // The time it may take keeps up with what has come.
    deadline = paced(body_started_, settings.request_time, body_received_, settings.body_min_rate);
    if (!in) return false;
    plan.held = wait_scan_.state() == ChunkScan::State::Done || plan.framing != Framing::Chunked;
    stage = Stage::Head;
    return true;
  }

  void start_reading_body() {
    in_body_ = true;
    body_started_ = Clock::now();
    body_from_ = delivered_;
  }
  // A body's bytes must keep up with the minimum rate, after a grace of the request time.
  Clock::time_point read_deadline() const {
    if (!in_body_) return deadline_;
    const std::uint64_t got = delivered_ - body_from_;
    return std::max(deadline_, paced(body_started_, request_time_, got, min_rate_));
  }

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
  std::size_t min_rate_ = 1;
  std::uint64_t cap_ = kUnscreenedBody;
  bool scanning_ = false;
  ChunkScan scan_, wait_scan_;
  std::size_t scanned_ = 0;  // of the read-ahead, by `wait_scan_`
  Clock::time_point body_started_;
  std::uint64_t body_from_ = 0;
  std::size_t body_received_ = 0;
  bool over_bound_ = false, close_after_ = false, timed_out_ = false;
  short want_ = POLLIN;
  std::uint64_t lingered_ = 0, linger_limit_ = kLingerBytes;
  Clock::time_point linger_started_;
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
        s = c->advance(settings_);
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
    {
      Plan& plan = conn->plan;
      // A body past the unscreened size is read only once its header passed.
      if (plan.may_carry > kUnscreenedBody && !plan.screened) {
        if (auto refused = settings_.hooks.screen ? settings_.hooks.screen(plan.head) : std::nullopt) {
          return refuse(std::move(conn), *refused);
        }
        plan.screened = true;
        if (plan.may_carry <= kHeldBody) {
          conn->start_body(settings_);
          if (conn->stage == Stage::Body) return hold(std::move(conn));
        }
      }
      const bool large = plan.may_carry > kHeldBody && plan.screened && !plan.held;
      if (large && !take_large_place()) {
        return refuse(std::move(conn), settings_.hooks.busy ? settings_.hooks.busy() : HeadRefusal{503, "", "application/json", 1});
      }
      const std::uint64_t cap = !plan.screened ? kUnscreenedBody : large ? plan.may_carry : kHeldBody;
      conn->begin_request(settings_, cap);
      current = conn.get();
      bool closed = false;
      const bool last = ++conn->served >= kRequestsPerConnection;
      const bool ok = server_.serve_request(*conn, last, closed);
      current = nullptr;
      if (large) let_large_place_go();
      if (!ok || closed || last || !conn->reusable()) {
        if (ok && conn->lingers()) {
          conn->start_linger();
          if (!conn->drained()) hold(std::move(conn));
        }
        return;
      }
      conn->plan = Plan{};
      // The next request, already in or still to come, is planned by the waiting thread.
      conn->stage = conn->has_read_ahead() ? Stage::Head : Stage::Idle;
      conn->deadline = Clock::now() + (conn->has_read_ahead() ? settings_.request_time : settings_.keep_alive);
      hold(std::move(conn));
      return;
    }
  }

  // Answers `refused` from the header, and lets the unread body drain before the close.
  void refuse(std::unique_ptr<Connection> conn, const HeadRefusal& refused) {
    std::string text = "HTTP/1.1 " + std::to_string(refused.status) + " " + reason_of(refused.status) +
                       "\r\nContent-Type: " + refused.content_type + "\r\nContent-Length: " +
                       std::to_string(refused.body.size()) + "\r\nConnection: close\r\n";
    if (refused.retry_after_s > 0) text += "Retry-After: " + std::to_string(refused.retry_after_s) + "\r\n";
    text += "\r\n" + refused.body;
    conn->begin_request(settings_, kUnscreenedBody);
    if (conn->write(text.data(), text.size()) < 0) return;
    conn->start_linger();
    if (!conn->drained()) hold(std::move(conn));
  }

  bool take_large_place() {
    std::lock_guard lock(mutex_);
    if (large_in_flight_ >= large_places_) return false;
    ++large_in_flight_;
    return true;
  }
  void let_large_place_go() {
    std::lock_guard lock(mutex_);
    --large_in_flight_;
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
  // Large bodies take at most half the request threads: the others serve on.
  const std::size_t large_places_ = std::clamp<std::size_t>(settings_.large_bodies, 1, std::max<std::size_t>(settings_.workers / 2, 1));
  std::size_t large_in_flight_ = 0;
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

void Front::limit_body(std::size_t bytes) {
  if (current != nullptr) current->limit_body(bytes);
}

void Front::limit_chunked_body(std::size_t bound) {
  if (current != nullptr) current->limit_chunked_body(bound);
}

bool Front::body_over_bound() { return current != nullptr && current->over_bound(); }

void Front::close_after_answer() {
  if (current != nullptr) current->close_after();
}

}  // namespace vx::cloudsvc
