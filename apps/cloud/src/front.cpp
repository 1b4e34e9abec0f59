#include "front.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <map>
#include <thread>
#include <vector>

#include "body_framing.hpp"
#include "body_pace.hpp"
#include "chunked_body.hpp"
#include "large_places.hpp"
#include "read_ahead.hpp"
#include "request_head.hpp"

namespace vx::cloudsvc {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The most header bytes a request may have: the waiting thread holds them all.
constexpr std::size_t kHeaderAllowance = std::size_t{64} << 10;
constexpr std::size_t kReadChunk = std::size_t{16} << 10;
// A body of up to this many bytes is read by the waiting thread; a larger
// one by a request thread, in one of the few places for large bodies.
constexpr std::size_t kHeldBody = std::size_t{1} << 20;
// What a connection holds besides its read-ahead, counted against the
// budget: its own state, and with TLS the library's (measured here with
// OpenSSL 3: about 36 KiB in the handshake, 15 KiB after it, its buffers
// let go while nothing is in flight).
constexpr std::size_t kConnectionHeld = std::size_t{2} << 10;
constexpr std::size_t kTlsHandshakeHeld = std::size_t{40} << 10;
constexpr std::size_t kTlsHeld = std::size_t{16} << 10;
// New connections past the bound that the accepting thread hands on to be
// made room for; past these it closes them itself.
constexpr std::size_t kAcceptAhead = 64;
// A shed for the budget leaves this much of it free, so that the next few
// requests find room without another.
constexpr std::size_t kShedSlackParts = 16;
// Of the budget, the part that the handshakes and headers still coming
// that would be shed last keep when room is made: a crowd of bodies, each
// taking a large share as it comes, or of connections coming anew, would
// otherwise shed every handshake in flight, a clinic's client's among them.
constexpr std::size_t kUnfinishedKeepParts = 8;
// What was let go before the process gives memory back to the system:
// glibc keeps freed memory for the next allocation otherwise.
constexpr std::size_t kTrimAfter = std::size_t{8} << 20;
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
constexpr const char* kBusy = "The service is busy: try again shortly";
constexpr const char* kLargeBusy = "Too many large bodies are being received: try again shortly";

// httplib's accept loop runs each connection's task at once: the task only
// hands the connection to the waiting thread.
class AtOnce final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// Screened: its header passed `screen`; the waiting thread reads its body next.
// Serving: with a request thread (or queued for one).
enum class Stage { Handshake, Idle, Head, Screened, Body, Serving, Answer, Linger };
enum class Step { Wait, Ready, Drop };

// What a connection has shown, least first: the order shedding takes them
// in. Queued: its whole header (or whole request) waits for a request
// thread, a moment at most, holding little.
enum class Shown { Answered, Idle, Unfinished, Screened, Queued };
// A screened body with no measure of its pace yet counts as this many
// times the minimum rate: below one that proved a real upload's pace,
// above one that keeps no more than the minimum.
constexpr double kUnmeasuredPace = 2.0;
// A handshake or header still coming after this long has shown it is slow
// (a client's takes a few round trips): any newcomer may shed it. Before,
// only a newcomer of a source whose like hold less may: a crowd that is
// shed and comes back at once would otherwise be let in again each time,
// at the cost of a handshake, by shedding its own.
constexpr auto kUnfinishedPatience = std::chrono::seconds(1);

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

using Framing = BodyFraming::Kind;

// The time by which `bytes` must have come at `rate` bytes a second, after `grace`.
Clock::time_point paced(Clock::time_point from, std::chrono::milliseconds grace, std::uint64_t bytes,
                        std::size_t rate) {
  return from + grace + std::chrono::milliseconds(bytes * 1000 / std::max<std::size_t>(rate, 1));
}

// The most bytes a chunked body of `bound` data bytes may take on the wire:
// what the chunk scan lets its framing add.
std::size_t chunked_wire_most(std::size_t bound) { return bound + bound / 2 + 4096 + 16; }

// What a request's header decided for its body.
struct Plan {
  httplib::Request head;
  std::size_t head_length = 0;  // of the header as written out for the library, through the blank line
  Framing framing = Framing::None;
  std::uint64_t length = 0;
  std::size_t bound = 0;
  std::uint64_t may_carry = 0;  // the most body bytes it can bring
  bool read = false;   // `head` is the request's
  bool held = false;   // the whole request is in the read-ahead
  bool large = false;  // its body holds a large body's place
  std::string sender, clinic;
  std::string source;  // the client, once the screen named it (behind a proxy, the one it forwards for)
};

const char* reason_of(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Internal Server Error" : "Error";
  }
}

std::string answer_text(const HeadRefusal& refused) {
  std::string text = "HTTP/1.1 " + std::to_string(refused.status) + " " + reason_of(refused.status) +
                     "\r\nContent-Type: " + refused.content_type + "\r\nContent-Length: " +
                     std::to_string(refused.body.size()) + "\r\nConnection: close\r\n";
  if (refused.retry_after_s > 0) text += "Retry-After: " + std::to_string(refused.retry_after_s) + "\r\n";
  return text + "\r\n" + refused.body;
}

// What the connections hold against the budget, and how many are open.
struct Ledger {
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> let_go{0};  // since memory was last given back
};

class Connection;

// The waiting thread's side of the room, for a connection it steps.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Counts `c` for `charge` bytes: true once there is room, after shedding
  // others that have held theirs longer when there was not.
  virtual bool admit(Connection& c, std::size_t charge) = 0;
  virtual HeadRefusal refusal(int status, const char* message) const = 0;
  virtual const FrontSettings& settings() const = 0;
  // Tells the service's tally of a connection turned away.
  virtual void turned_away(TurnedAway why, const Connection& c) const = 0;
};

// One client connection: its socket (and TLS), the bytes read ahead of the
// request being served, and that request's plan, allowance and time.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, SSL* ssl, Ledger& ledger) : fd_(fd), ssl_(ssl), ledger_(ledger) {
    ++ledger_.open;
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) remote_ = numeric_host(addr, length, remote_port_);
    length = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) local_ = numeric_host(addr, length, local_port_);
  }
  ~Connection() override {
    charge(0);
    if (ssl_ != nullptr) SSL_free(ssl_);
    ::close(fd_);
    --ledger_.open;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // What the connection costs however little it has read.
  std::size_t allowance() const {
    if (ssl_ == nullptr) return kConnectionHeld;
    return kConnectionHeld + (stage == Stage::Handshake ? kTlsHandshakeHeld : kTlsHeld);
  }
  std::size_t charged() const { return charge_; }
  // Counts the connection for `bytes`: more only as the waiting thread
  // admitted it, less from any thread.
  void charge(std::size_t bytes) {
    if (bytes > charge_) {
      ledger_.held += bytes - charge_;
    } else if (bytes < charge_) {
      ledger_.held -= charge_ - bytes;
      ledger_.let_go += charge_ - bytes;
    }
    charge_ = bytes;
  }

  // The stream a request thread serves a request on.
  bool is_readable() const override { return pos_ < in_.size() || wait_for(fd_, POLLIN, read_deadline()); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, Clock::now() + kWriteStall); }

  // The library reads the header the waiting thread wrote out for it, and
  // then exactly the body that header framed: nothing past it.
  ssize_t read(char* ptr, size_t size) override {
    if (delivered_ >= allowed_) {
      // A chunked body whose framing runs past what its bound allows.
      if (scanning_) {
        over_bound_ = true;
        return -1;
      }
      return 0;
    }
    size = static_cast<size_t>(std::min<std::uint64_t>(size, allowed_ - delivered_));
    if (delivered_ < plan.head_length) {
      size = std::min<size_t>(size, plan.head_length - delivered_);
    } else if (!in_body_) {
      in_body_ = true;
      body_started_ = Clock::now();
      body_from_ = delivered_;
    }
    if (pos_ == in_.size()) {
      const ssize_t got = fill(read_deadline());
      if (got <= 0) return got;
    }
    size_t n = std::min(size, in_.size() - pos_);
    if (scanning_ && in_body_) {
      n = scan_.feed(in_.view(pos_).substr(0, n));
      if (scan_.state() == ChunkScan::State::Over) over_bound_ = true;
      if (scan_.state() == ChunkScan::State::Over || scan_.state() == ChunkScan::State::Bad) return -1;
    }
    std::memcpy(ptr, in_.at(pos_), n);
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
  Step advance(Waiter& waiter) {
    const FrontSettings& settings = waiter.settings();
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
      charge(allowance() + in_.capacity());
    }
    if (stage == Stage::Screened && !start_body(waiter)) return Step::Drop;
    // A body drained at line speed takes turns with the other connections.
    std::size_t drained_now = 0;
    for (;;) {
      if (stage == Stage::Answer) {
        while (out_at_ < out_.size()) {
          short want = POLLOUT;
          const ssize_t n = raw_write(out_.data() + out_at_, out_.size() - out_at_, want);
          if (n > 0) {
            out_at_ += static_cast<size_t>(n);
          } else if (n < 0 && want != 0) {
            want_ = want;
            return Step::Wait;
          } else {
            return Step::Drop;
          }
        }
        out_.clear();
        out_.shrink_to_fit();
        start_linger();
        if (drained()) return Step::Drop;
      }
      if (stage == Stage::Head) {
        bool complete = false;
        if (const char* fault = head_fault(complete)) {
          answer(waiter.refusal(400, fault));
          continue;
        }
        if (complete) {
          if (plan_request(waiter)) return Step::Ready;
          continue;
        }
        if (in_.size() - head_from_ >= kHeaderAllowance) {
          answer(waiter.refusal(400, "The request's header is too long"));
          continue;
        }
      }
      if (stage == Stage::Body) {
        if (body_in(waiter)) return Step::Ready;
        if (stage != Stage::Body) continue;
      }
      char buffer[kReadChunk];
      std::size_t wanted = sizeof buffer;
      // A body is read up to its end, and into the room reserved for it.
      if (stage == Stage::Body) wanted = std::min(wanted, in_.room());
      short want = POLLIN;
      const ssize_t n = raw_read(buffer, wanted, want);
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
          since = Clock::now();
          deadline = since + settings.request_time;
        }
        if (stage == Stage::Head && !grow_head(waiter, static_cast<size_t>(n))) {
          waiter.turned_away(TurnedAway::Busy, *this);
          answer(waiter.refusal(503, kBusy));
          continue;
        }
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

  // The request thread's side: the library reads the planned request from here on.
  void begin_request(const FrontSettings& settings) {
    stage = Stage::Serving;
    delivered_ = 0;
    in_body_ = false;
    deadline_ = deadline;
    request_time_ = settings.request_time;
    // A large body keeps its place only at the rate a real upload keeps.
    rate_ = plan.large ? std::max(settings.large_min_rate, settings.body_min_rate) : settings.body_min_rate;
    scanning_ = plan.framing == Framing::Chunked;
    if (scanning_) {
      scan_.reset(plan.bound);
      allowed_ = plan.head_length + chunked_wire_most(plan.bound);
    } else {
      allowed_ = plan.head_length + (plan.framing == Framing::Length ? plan.length : 0);
    }
    over_bound_ = close_after_ = timed_out_ = false;
  }
  void close_after() { close_after_ = true; }
  bool over_bound() const { return over_bound_; }
  // Whether the connection may serve another request once this one is answered.
  bool reusable() const { return !close_after_ && !over_bound_ && !timed_out_; }
  // Whether the refused request's body is left to drain before the close.
  bool lingers() const { return (close_after_ || over_bound_) && !timed_out_; }

  // After the answer, on a connection kept open: the next request, already
  // in or still to come, is the waiting thread's to read.
  void finish_request(const FrontSettings& settings) {
    const std::size_t left = in_.size() - pos_;
    if (left == 0) {
      in_.release();
    } else {
      in_.rebuild(pos_, left);
    }
    reset_reading();
    plan = Plan{};
    charge(allowance() + in_.capacity());
    since = Clock::now();
    stage = left > 0 ? Stage::Head : Stage::Idle;
    deadline = since + (left > 0 ? settings.request_time : settings.keep_alive);
  }

  // Answers `refused` (from the waiting thread, which writes it), then lets
  // the unread body drain before the close; what was read ahead goes.
  void answer(const HeadRefusal& refused) {
    out_ = answer_text(refused);
    out_at_ = 0;
    prepare_linger();
    stage = Stage::Answer;
    deadline = Clock::now() + kWriteStall;
  }
  // After the answer the request thread wrote: the rest of the body drains.
  void linger_after_answer() {
    prepare_linger();
    start_linger();
  }
  bool drained() const { return stage == Stage::Linger && lingered_ >= linger_limit_; }

  // Shed to make room: a connection whose header is in is answered
  // `refused` (the rest of its body drained a while, so that the client,
  // or a proxy, reads the answer before the close); any other is closed.
  // The bytes it held go at once.
  void shed(const HeadRefusal& refused) {
    if (stage == Stage::Body || stage == Stage::Screened) {
      answer(refused);
      fresh = true;
      return;
    }
    dropped = true;
    in_.release();
    charge(0);
  }
  // Whether shedding passes it by: its answer is being written, or went a
  // moment ago and the client may still be reading it.
  bool answering(Clock::time_point now) const {
    return stage == Stage::Answer || (stage == Stage::Linger && now - linger_started_ < kLinger);
  }
  // What it has shown, on the waiting thread.
  Shown shown() const {
    switch (stage) {
      case Stage::Answer:
      case Stage::Linger: return Shown::Answered;
      case Stage::Idle: return Shown::Idle;
      case Stage::Handshake:
      case Stage::Head: return Shown::Unfinished;
      default: return Shown::Screened;
    }
  }
  // A screened body's pace as a multiple of `min_rate`.
  double pace(Clock::time_point now, std::size_t min_rate) const {
    if (stage != Stage::Body) return kUnmeasuredPace;
    const auto rate = pace_.rate(now, in_.size() - plan.head_length);
    return rate ? *rate / static_cast<double>(std::max<std::size_t>(min_rate, 1)) : kUnmeasuredPace;
  }
  const std::string& peer() const { return remote_; }
  // Whom it is counted against among the sources: the client the screen
  // named, or the peer.
  const std::string& source() const { return plan.source.empty() ? remote_ : plan.source; }
  // The request's header, once it was read.
  const httplib::Request* head() const { return plan.read ? &plan.head : nullptr; }

  Stage stage = Stage::Head;
  Clock::time_point deadline;  // of the stage the waiting thread holds it in
  Clock::time_point since;     // when it began holding what it holds (for shedding: the oldest goes first)
  bool fresh = true;           // not yet stepped since it was handed to the waiting thread
  bool arrived = true;         // new from the accepting thread, not yet counted
  bool dropped = false;        // shed: closed at the next step
  Plan plan;                   // of the request whose header is in
  int served = 0;              // requests answered on it

 private:
  // A request's first bytes: blank lines before it are skipped (RFC 9112
  // 2.2); then every line ends with CRLF. A fault, or none; `complete` once
  // the blank line that ends the header is in.
  const char* head_fault(bool& complete) {
    while (checked_ == head_from_ && in_.size() >= head_from_ + 2 && in_[head_from_] == '\r' &&
           in_[head_from_ + 1] == '\n') {
      head_from_ += 2;
      checked_ = head_from_;
    }
    for (; checked_ < in_.size(); ++checked_) {
      const char c = in_[checked_];
      if (c == '\r') {
        if (checked_ + 1 == in_.size()) break;  // its LF is still to come
        if (in_[checked_ + 1] != '\n') return "A header line holds a bare CR";
      } else if (c == '\n') {
        if (checked_ == head_from_ || in_[checked_ - 1] != '\r') return "The request's lines must end with CRLF";
        if (checked_ >= head_from_ + 3 && in_[checked_ - 2] == '\n') {
          raw_end_ = checked_ + 1;
          complete = true;
          return nullptr;
        }
      }
    }
    return nullptr;
  }

  // Room in the read-ahead for `n` more bytes of a header, admitted first.
  bool grow_head(Waiter& waiter, std::size_t n) {
    if (in_.room() >= n) return true;
    const std::size_t most = kHeaderAllowance + kReadChunk;
    const std::size_t capacity = std::min(std::max(in_.size() + n, in_.capacity() * 2), std::max(most, in_.size() + n));
    if (!waiter.admit(*this, allowance() + capacity)) return false;
    in_.rebuild(0, capacity);
    return true;
  }

  // Plans the request whose whole header is in: true when it goes to a
  // request thread now (whole, or to be screened before its body is
  // waited for); false when it was refused here.
  bool plan_request(Waiter& waiter) {
    plan = Plan{};
    const std::string_view text = in_.view(head_from_).substr(0, raw_end_ - head_from_ - 4);
    auto head = read_request_head(text);
    if (!head) {
      answer(waiter.refusal(head.error().status, head.error().message));
      return false;
    }
    plan.head = std::move(*head);
    plan.read = true;
    plan.head.remote_addr = remote_;
    plan.head.remote_port = remote_port_;
    const BodyFraming framing = body_framing(plan.head);
    plan.framing = framing.kind;
    plan.length = framing.length;
    if (plan.framing == Framing::Bad) {
      answer(waiter.refusal(400, framing.fault));
      return false;
    }
    // A compressed body would grow past its bound once read.
    const std::string encoding = plan.head.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
      answer(waiter.refusal(415, "The request's body must not be compressed"));
      return false;
    }
    // Only a request with a body needs its route's bound.
    if (plan.framing == Framing::Length || plan.framing == Framing::Chunked) {
      plan.bound = waiter.settings().hooks.body_bound ? waiter.settings().hooks.body_bound(plan.head) : kHeldBody;
    }
    if (plan.framing == Framing::Length) {
      if (plan.length > plan.bound) {
        answer(waiter.refusal(413, "The request's body is over its bound"));
        return false;
      }
      plan.may_carry = plan.length;
    } else if (plan.framing == Framing::Chunked) {
      plan.may_carry = plan.bound;
    }
    // The header as the library will read it, in place of the bytes that came.
    const std::string rendered = rendered_head(plan.head, plan.may_carry <= kHeldBody);
    const std::size_t rest = in_.size() - raw_end_;
    if (!waiter.admit(*this, allowance() + rendered.size() + rest)) {
      waiter.turned_away(TurnedAway::Busy, *this);
      answer(waiter.refusal(503, kBusy));
      return false;
    }
    in_.rebuild(raw_end_, rendered.size() + rest, rendered);
    reset_reading();
    plan.head_length = rendered.size();
    stage = Stage::Serving;
    if (plan.may_carry == 0 || (plan.framing == Framing::Length && rest >= plan.length)) {
      plan.held = true;
      return true;
    }
    if (plan.framing == Framing::Chunked) {
      ChunkScan scan(plan.bound);
      scan.feed(in_.view(plan.head_length));
      if (scan.state() == ChunkScan::State::Over) {
        answer(waiter.refusal(413, "The request's body is over its bound"));
        return false;
      }
      if (scan.state() == ChunkScan::State::Bad) {
        answer(waiter.refusal(400, scan.fault()));
        return false;
      }
      plan.held = scan.state() == ChunkScan::State::Done;
    }
    return true;
  }

  // The waiting thread reads the screened request's body from here on, in
  // room the budget admits for all of it (a client that waits to be told
  // goes on first); false when the connection is to close.
  bool start_body(Waiter& waiter) {
    const FrontSettings& settings = waiter.settings();
    const std::size_t total = std::max<std::size_t>(
        in_.size(), plan.head_length + (plan.framing == Framing::Length ? plan.length : chunked_wire_most(plan.bound)));
    if (!waiter.admit(*this, allowance() + total)) {
      waiter.turned_away(TurnedAway::Busy, *this);
      answer(waiter.refusal(503, kBusy));
      return true;
    }
    in_.rebuild(0, total);
    stage = Stage::Body;
    body_started_ = Clock::now();
    pace_.start(body_started_);
    deadline = body_started_ + settings.request_time;
    if (plan.framing == Framing::Chunked) wait_scan_.reset(plan.bound);
    scanned_ = plan.head_length;
    if (plan.head.get_header_value("Expect") == "100-continue" && in_.size() <= plan.head_length) {
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      short want = 0;
      // Written at once or not at all: a client that is not told sends after a wait of its own.
      const ssize_t n = raw_write(kContinue.data(), kContinue.size(), want);
      if (n > 0 && n != static_cast<ssize_t>(kContinue.size())) return false;
    }
    return true;
  }

  // Takes in what arrived of the body: true once the request thread can have it all.
  bool body_in(Waiter& waiter) {
    const FrontSettings& settings = waiter.settings();
    bool in = false;
    if (plan.framing == Framing::Chunked) {
      if (in_.size() > scanned_) scanned_ += wait_scan_.feed(in_.view(scanned_));
      if (wait_scan_.state() == ChunkScan::State::Over ||
          (wait_scan_.state() == ChunkScan::State::More && in_.room() == 0)) {
        answer(waiter.refusal(413, "The request's body is over its bound"));
        return false;
      }
      if (wait_scan_.state() == ChunkScan::State::Bad) {
        answer(waiter.refusal(400, wait_scan_.fault()));
        return false;
      }
      in = wait_scan_.state() == ChunkScan::State::Done;
    } else {
      in = in_.size() >= plan.head_length + plan.length;
    }
    const std::size_t received = in_.size() - plan.head_length;
    pace_.note(Clock::now(), received);
    // The time it may take keeps up with what has come.
    deadline = paced(body_started_, settings.request_time, received, settings.body_min_rate);
    if (!in) return false;
    plan.held = true;
    stage = Stage::Serving;
    return true;
  }

  // A body's bytes must keep up with the minimum rate, after a grace of the request time.
  Clock::time_point read_deadline() const {
    if (!in_body_) return deadline_;
    const std::uint64_t got = delivered_ - body_from_;
    return std::max(deadline_, paced(body_started_, request_time_, got, rate_));
  }

  void reset_reading() {
    pos_ = 0;
    delivered_ = 0;
    head_from_ = checked_ = raw_end_ = 0;
  }

  // What is left of the request (as `plan` declared it) to drain once it
  // is answered; what was read ahead is of it, and goes.
  void prepare_linger() {
    std::uint64_t left = kLingerBytes;
    if (plan.framing == Framing::Length) {
      const std::uint64_t fetched = delivered_ + (in_.size() - pos_);
      const std::uint64_t had = fetched > plan.head_length ? fetched - plan.head_length : 0;
      const std::uint64_t declared = std::min<std::uint64_t>(plan.length, kLingerMost);
      left = declared > had ? declared - had : 0;
    }
    lingered_ = 0;
    linger_limit_ = left;
    in_.release();
    charge(allowance());
  }
  void start_linger() {
    ::shutdown(fd_, SHUT_WR);
    stage = Stage::Linger;
    linger_started_ = Clock::now();
    deadline = linger_started_ + kLinger;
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
  // Reads what arrives before `until` into the emptied read-ahead (a
  // request thread reading a large body past what was read ahead).
  ssize_t fill(Clock::time_point until) {
    in_.clear();
    if (in_.capacity() < kReadChunk) {
      in_.rebuild(0, kReadChunk);
      charge(allowance() + kReadChunk);
    }
    pos_ = 0;
    for (;;) {
      short want = POLLIN;
      const ssize_t n = raw_read(in_.tail(), std::min(in_.room(), kReadChunk), want);
      if (n > 0) {
        in_.grew(static_cast<size_t>(n));
        return n;
      }
      if (n < 0 && want != 0 && wait_for(fd_, want, until)) continue;
      if (n < 0 && want != 0) timed_out_ = true;
      return n;
    }
  }

  int fd_;
  SSL* ssl_;
  Ledger& ledger_;
  std::size_t charge_ = 0;
  std::string remote_, local_;
  int remote_port_ = -1, local_port_ = -1;
  ReadAhead in_;
  // The waiting thread's reading of a header: the blank lines skipped before
  // it, how far it was checked, and its end (past the blank line).
  std::size_t head_from_ = 0, checked_ = 0, raw_end_ = 0;
  // The request thread's reading.
  size_t pos_ = 0;
  std::uint64_t delivered_ = 0, allowed_ = 0;
  bool in_body_ = false;
  Clock::time_point deadline_;
  std::chrono::milliseconds request_time_{0};
  std::size_t rate_ = 1;
  bool scanning_ = false;
  ChunkScan scan_, wait_scan_;
  std::size_t scanned_ = 0;  // of the read-ahead, by `wait_scan_`
  Clock::time_point body_started_;
  BodyPace pace_;  // of a body the waiting thread reads
  std::uint64_t body_from_ = 0;
  bool over_bound_ = false, close_after_ = false, timed_out_ = false;
  short want_ = POLLIN;
  // An answer the waiting thread writes.
  std::string out_;
  std::size_t out_at_ = 0;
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
  // A connection with nothing in flight keeps no buffers: thousands of them wait at once.
  SSL_CTX_set_mode(ctx.get(),
                   SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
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
class Front::Room final : public Waiter {
 public:
  Room(Front& server, const FrontSettings& settings)
      : server_(server),
        settings_(settings),
        // Large bodies take at most half the request threads: the others serve on.
        places_(std::clamp<std::size_t>(settings.large_bodies, 1, std::max<std::size_t>(settings.workers / 2, 1))) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    waiter_ = std::thread([this] { wait_loop(); });
    for (std::size_t i = 0; i < settings_.workers; ++i) workers_.emplace_back([this] { work_loop(); });
  }
  ~Room() override {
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

  // On the accepting thread: a new connection, or none past the bound's
  // slack (closed at once, so the accepting never stalls on a full table).
  void take_in(int fd, SSL* ssl) {
    if (ledger_.open.load() >= settings_.connections + kAcceptAhead) {
      if (settings_.hooks.turned_away) {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        int port = 0;
        const std::string peer =
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0 ? numeric_host(addr, length, port) : "";
        settings_.hooks.turned_away(TurnedAway::PastBound, peer, nullptr);
      }
      if (ssl != nullptr) SSL_free(ssl);
      ::close(fd);
      return;
    }
    auto conn = std::make_unique<Connection>(fd, ssl, ledger_);
    conn->stage = ssl != nullptr ? Stage::Handshake : Stage::Head;
    conn->since = Clock::now();
    conn->deadline = conn->since + settings_.request_time;
    hold(std::move(conn));
  }

  void hold(std::unique_ptr<Connection> conn) {
    conn->fresh = true;
    {
      std::lock_guard lock(mutex_);
      inbox_.push_back(std::move(conn));
    }
    wake();
  }

  bool admit(Connection& c, std::size_t charge) override {
    if (charge <= c.charged()) {
      c.charge(charge);
      return true;
    }
    const std::size_t more = charge - c.charged();
    const std::size_t budget = settings_.unproved_bytes;
    if (ledger_.held.load() + more > budget) shed_for(more, c);
    if (ledger_.held.load() + more > budget) return false;
    c.charge(charge);
    return true;
  }
  HeadRefusal refusal(int status, const char* message) const override {
    if (settings_.hooks.refusal) return settings_.hooks.refusal(status, message);
    return HeadRefusal{status, "", "application/json", status == 503 ? 1 : 0};
  }
  const FrontSettings& settings() const override { return settings_; }
  void turned_away(TurnedAway why, const Connection& c) const override {
    if (settings_.hooks.turned_away) settings_.hooks.turned_away(why, c.peer(), c.head());
  }

 private:
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  // Those that go first when room is made, what has shown least first:
  // what is answered, the idle, the handshakes and headers still coming,
  // the screened bodies (the one furthest behind the minimum rate first,
  // so that an upload keeps its place while it keeps a real rate), then the
  // headers and whole requests waiting for a request thread. Among those
  // alike, the ones of the source whose connections alike hold the most go
  // first (one host's crowd before a clinic's connection), then the oldest,
  // or among bodies of one pace (those not yet measured) the newest: a
  // crowd that is shed and comes back pushes out no body that came before
  // it. With `queued` (the caller holds the mutex) the queues' too. An answer
  // being written or just written is passed by, and so are the unfinished
  // ones that would go last, as many as hold no more than `keep_unfinished`
  // bytes.
  struct Candidate {
    Connection* conn;
    std::deque<std::unique_ptr<Connection>>* queue;  // null: the waiting thread's own
    Shown shown;
    double pace;  // of a screened body, as a multiple of the minimum rate
    std::size_t source_holds = 0;  // what its source's connections alike hold in all
  };
  std::vector<Candidate> shed_order(const Connection* asker, bool queued, std::size_t keep_unfinished = 0) {
    const auto now = Clock::now();
    std::vector<Candidate> order;
    for (const auto& c : waiting_) {
      if (!c || c.get() == asker || c->dropped || c->arrived || c->answering(now)) continue;
      order.push_back({c.get(), nullptr, c->shown(), c->pace(now, settings_.body_min_rate)});
    }
    if (queued) {
      for (auto* queue : {&ready_, &screens_}) {
        for (const auto& c : *queue) order.push_back({c.get(), queue, Shown::Queued, 0});
      }
    }
    // What each source's connections of each kind hold, but for bodies
    // that proved a real pace: a clinic's pushes put its handshakes and its
    // other calls at no disadvantage.
    Holds holds;
    for (const Candidate& c : order) {
      if (!proved(c)) holds[{c.shown, c.conn->source()}] += c.conn->charged();
    }
    for (Candidate& c : order) c.source_holds = holds[{c.shown, c.conn->source()}];
    if (asker != nullptr) keep_below(*asker, holds, now, order);
    std::sort(order.begin(), order.end(), [](const Candidate& a, const Candidate& b) {
      if (a.shown != b.shown) return a.shown < b.shown;
      if (a.shown == Shown::Screened && a.pace != b.pace) return a.pace < b.pace;
      if (a.source_holds != b.source_holds) return a.source_holds > b.source_holds;
      if (a.shown == Shown::Screened) return a.conn->since > b.conn->since;
      return a.conn->since < b.conn->since;
    });
    const auto unfinished = std::equal_range(order.begin(), order.end(), Shown::Unfinished, ByShown{});
    auto kept = unfinished.second;
    for (std::size_t held = 0; kept != unfinished.first;) {
      held += std::prev(kept)->conn->charged();
      if (held > keep_unfinished) break;
      --kept;
    }
    order.erase(kept, unfinished.second);
    return order;
  }
  using Holds = std::map<std::pair<Shown, std::string_view>, std::size_t>;
  // A body that keeps more than the pace of one not yet measured.
  static bool proved(const Candidate& c) { return c.shown == Shown::Screened && c.pace > kUnmeasuredPace; }
  // Leaves in `order` only what may be shed to make room for `asker`, with
  // `holds` what each source's connections of each kind hold.
  void keep_below(const Connection& asker, const Holds& holds, Clock::time_point now, std::vector<Candidate>& order) const {
    // Only what has shown less than the asker makes room for it: what
    // ranks below it, a body behind the pace of one not yet measured, a
    // handshake or header past its patience, or one alike of another
    // source whose like hold more; and a body not yet measured of a source
    // that holds more than the asker's. A crowd's newcomers do not shed its
    // members that just came, while a newcomer of another source still
    // finds room among them.
    // What each source holds of every kind, proved bodies aside.
    std::map<std::string_view, std::size_t> totals;
    for (const auto& [kind, held] : holds) totals[kind.second] += held;
    const Shown shown = asker.shown();
    const double pace = asker.pace(now, settings_.body_min_rate);
    const std::string_view source = asker.source();
    // What its source holds besides: a newcomer of a source that holds nothing yet
    // may shed the like of any source that holds something.
    const std::size_t asker_holds = holds.contains({shown, source}) ? holds.at({shown, source}) : 0;
    const std::size_t asker_total = totals[source];
    std::erase_if(order, [&](const Candidate& c) {
      const bool other = c.conn->source() != source;
      if (c.shown == Shown::Screened && c.pace < pace) return false;
      if (c.shown == Shown::Unfinished && now - c.conn->since >= kUnfinishedPatience) return c.shown > shown;
      if (c.shown == Shown::Screened && c.pace == kUnmeasuredPace && other && totals[c.conn->source()] > asker_total) {
        return false;
      }
      if (c.shown != shown) return c.shown > shown;
      if (shown == Shown::Screened && c.pace != pace) return true;
      return !other || c.source_holds <= asker_holds;
    });
  }
  struct ByShown {
    bool operator()(const Candidate& c, Shown s) const { return c.shown < s; }
    bool operator()(Shown s, const Candidate& c) const { return s < c.shown; }
  };

  // Sheds what has shown least, and less than `asker`, until `more` fit
  // with some room to spare; nothing when shedding all there is would not
  // make the room.
  void shed_for(std::size_t more, const Connection& asker) {
    const std::size_t budget = settings_.unproved_bytes;
    const std::size_t target = budget - std::min(budget / kShedSlackParts, budget - std::min(budget, more));
    const HeadRefusal busy = refusal(503, kBusy);
    std::lock_guard lock(mutex_);
    const std::vector<Candidate> order = shed_order(&asker, true, budget / kUnfinishedKeepParts);
    // What a shed one lets go: all it holds, or all but what answering it takes.
    const auto frees = [](const Candidate& c) {
      const Connection& conn = *c.conn;
      const bool answered = c.queue != nullptr || conn.stage == Stage::Body || conn.stage == Stage::Screened;
      return answered ? conn.charged() - std::min(conn.charged(), conn.allowance()) : conn.charged();
    };
    std::size_t could = 0;
    for (const Candidate& c : order) could += frees(c);
    if (ledger_.held.load() + more > budget + could) return;
    for (const Candidate& c : order) {
      if (ledger_.held.load() + more <= target) break;
      if (frees(c) == 0) continue;
      turned_away(TurnedAway::Shed, *c.conn);
      if (c.queue == nullptr) {
        c.conn->shed(busy);
        continue;
      }
      // A request queued for a request thread is answered from its header;
      // the waiting thread writes the answer.
      const auto it = std::find_if(c.queue->begin(), c.queue->end(), [&](const auto& q) { return q.get() == c.conn; });
      std::unique_ptr<Connection> conn = std::move(*it);
      c.queue->erase(it);
      conn->answer(busy);
      conn->fresh = true;
      inbox_.push_back(std::move(conn));
      wake();
    }
  }

  // The connections past the bound, as many as are over it: the idle and
  // the unfinished are closed first, then the newest that just came.
  void keep_to_bound() {
    const std::size_t open = ledger_.open.load();
    if (open <= settings_.connections) return;
    std::size_t over = open - settings_.connections;
    for (const auto& c : waiting_) {
      if (c && c->dropped) over = over > 0 ? over - 1 : 0;
    }
    for (const Candidate& c : shed_order(nullptr, false)) {
      if (over == 0) return;
      turned_away(TurnedAway::PastBound, *c.conn);
      c.conn->dropped = true;
      --over;
    }
    for (auto it = waiting_.rbegin(); it != waiting_.rend() && over > 0; ++it) {
      if (*it && !(*it)->dropped) {
        turned_away(TurnedAway::PastBound, **it);
        (*it)->dropped = true;
        --over;
      }
    }
  }

  void wait_loop() {
    std::vector<pollfd> fds;
    for (;;) {
      std::vector<std::unique_ptr<Connection>> arrived;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        arrived.swap(inbox_);
      }
      for (auto& c : arrived) {
        const bool is_new = c->arrived;
        Connection& conn = *c;
        waiting_.push_back(std::move(c));
        if (!is_new) continue;
        // A new connection is counted for what it holds before it reads a byte.
        if (!admit(conn, conn.allowance())) {
          turned_away(TurnedAway::Busy, conn);
          conn.dropped = true;
        }
        conn.arrived = false;
      }
      keep_to_bound();
      // Those handed over just now are stepped first: what they hold may
      // already be a whole request.
      step(nullptr);
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      auto next = Clock::now() + 60s;
      for (const auto& c : waiting_) {
        fds.push_back(pollfd{c->socket(), c->events(), 0});
        next = std::min(next, c->fresh || c->dropped ? Clock::now() : c->deadline);
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(left, 0, 60'000)));
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      step(&fds);
      give_back_memory();
    }
  }

  // Steps the connections that are fresh (no `fds`) or have events, hands
  // on those with a request for a request thread, and closes those shed or
  // past their time.
  void step(const std::vector<pollfd>* fds) {
    const auto now = Clock::now();
    const std::size_t polled = fds == nullptr ? 0 : fds->size() - 1;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
      auto& c = waiting_[i];
      if (!c) continue;
      Step s = Step::Wait;
      if (c->dropped) {
        s = Step::Drop;
      } else if (c->fresh || (i < polled && (*fds)[i + 1].revents != 0)) {
        c->fresh = false;
        s = c->advance(*this);
      }
      if (s == Step::Wait && now >= c->deadline) s = Step::Drop;
      if (s == Step::Ready) {
        {
          std::lock_guard lock(mutex_);
          // A whole request goes before a header still to be screened.
          (c->plan.held ? ready_ : screens_).push_back(std::move(c));
        }
        ready_cv_.notify_one();
      } else if (s == Step::Drop) {
        c.reset();
      }
    }
    std::erase_if(waiting_, [](const auto& c) { return !c; });
  }

  // glibc keeps what the connections and their bodies let go for the next
  // allocation: after a burst the process would keep its peak. Once enough
  // was let go it is given back.
  void give_back_memory() {
    if (ledger_.let_go.load() < kTrimAfter) return;
    ledger_.let_go = 0;
    ::malloc_trim(0);
  }

  void work_loop() {
    for (;;) {
      std::unique_ptr<Connection> conn;
      {
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [this] { return stopping_ || !ready_.empty() || !screens_.empty(); });
        // At a stop the requests not yet begun are not begun.
        if (stopping_) return;
        // Whole requests first: one waits on nobody, while a flood of
        // headers to screen would keep a clinic's quick call queued behind it.
        auto& queue = !ready_.empty() ? ready_ : screens_;
        conn = std::move(queue.front());
        queue.pop_front();
      }
      serve(std::move(conn));
    }
  }

  void serve(std::unique_ptr<Connection> conn) {
    Plan& plan = conn->plan;
    // A body not yet in is waited for only once its header passed (it
    // comes back whole, or is taken in here as a large one).
    if (!plan.held) {
      Screened screened = settings_.hooks.screen ? settings_.hooks.screen(plan.head) : Screened{};
      if (screened.refusal) return refuse(std::move(conn), *screened.refusal);
      plan.sender = std::move(screened.sender);
      plan.clinic = std::move(screened.clinic);
      plan.source = std::move(screened.source);
      if (screened.bound < plan.bound) {
        plan.bound = screened.bound;
        if (plan.framing == Framing::Length && plan.length > plan.bound) {
          return refuse(std::move(conn), refusal(413, "The request's body is over its bound"));
        }
        if (plan.framing == Framing::Chunked) plan.may_carry = plan.bound;
      }
      if (plan.may_carry <= kHeldBody) {
        conn->stage = Stage::Screened;
        return hold(std::move(conn));
      }
      if (!places_.take(plan.sender, plan.clinic)) return refuse(std::move(conn), refusal(503, kLargeBusy));
      plan.large = true;
    }
    conn->begin_request(settings_);
    current = conn.get();
    bool closed = false;
    const bool last = ++conn->served >= kRequestsPerConnection;
    const bool ok = server_.serve_request(*conn, last, closed);
    current = nullptr;
    if (plan.large) {
      places_.give_back(plan.sender, plan.clinic);
      // What the body took is given back now, not kept for the next one.
      ::malloc_trim(0);
    }
    if (!ok || closed || last || !conn->reusable()) {
      if (ok && conn->lingers()) {
        conn->linger_after_answer();
        if (!conn->drained()) hold(std::move(conn));
      }
      return;
    }
    conn->finish_request(settings_);
    hold(std::move(conn));
  }

  // Answers `refused` from the header (the waiting thread writes it), and
  // lets the unread body drain before the close.
  void refuse(std::unique_ptr<Connection> conn, const HeadRefusal& refused) {
    conn->answer(refused);
    hold(std::move(conn));
  }

  Front& server_;
  const FrontSettings settings_;
  Ledger ledger_;
  LargePlaces places_;
  int wake_ = -1;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Connection>> inbox_;
  std::vector<std::unique_ptr<Connection>> waiting_;  // the waiting thread's own
  std::deque<std::unique_ptr<Connection>> ready_;    // whole requests, for a request thread
  std::deque<std::unique_ptr<Connection>> screens_;  // headers whose body is waited for once screened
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
  room_->take_in(sock, ssl);
  return true;
}

bool Front::serve_request(httplib::Stream& stream, bool close_connection, bool& connection_closed) {
  return process_request(stream, close_connection, connection_closed, [](httplib::Request&) {});
}

bool Front::body_over_bound() { return current != nullptr && current->over_bound(); }

void Front::close_after_answer() {
  if (current != nullptr) current->close_after();
}

}  // namespace vx::cloudsvc
