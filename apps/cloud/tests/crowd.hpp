#pragma once
// Many clients of the service at once, all driven from one thread so that
// thousands of them cost the test little: each connects (with a TLS
// handshake when given a context), sends its request's header and the
// first part of its body at once, and then trickles the rest at a rate of
// its own, until the service answers or closes it or the crowd is stopped.
// What each got is kept: the status and error of an answer, or none. A
// member may trickle its header too (a byte at a time), skip the crowd's
// TLS (its header then being any bytes, a TLS hello among them), and
// connect again each time it is answered or closed, as an attacker's
// reconnecting crowd does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service_process.hpp"

namespace vx::cloudsvc::testing {

struct CrowdMember {
  std::string head;          // the request's header, through its blank line
  std::uint64_t body = 0;    // the body bytes the header declares
  std::size_t burst = 0;     // of them, sent at once after the header
  std::size_t rate = 0;      // bytes a second of the rest (0: none)
  int kind = 0;              // the caller's own tag
  int head_every_ms = 0;     // the header a byte at a time, this often (0: all at once)
  bool plain = false;        // no TLS of its own whatever the crowd's: `head` is sent as it is
  bool again = false;        // connects anew once answered or closed, until the crowd stops
};

// The first bytes a TLS client of `tls` sends (its hello), for a member that
// trickles them itself.
inline std::string client_hello(SSL_CTX* tls) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls), &SSL_free);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), in, out);  // the SSL owns both
  SSL_connect(ssl.get());
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

struct CrowdOutcome {
  int status = 0;          // of the answer; 0 when none came
  std::string error;       // its "error"
};

// The loopback address a crowd of strangers comes from: a host of its own,
// not the clinic's (whose client stays on 127.0.0.1).
inline constexpr const char* kCrowdHost = "127.0.0.2";

class Crowd {
 public:
  // Connections to 127.0.0.1:`port`, `opening_per_s` a second at most,
  // from loopback address `source` when given (one host of its own).
  Crowd(int port, SSL_CTX* tls, std::size_t opening_per_s, const char* source = nullptr)
      : port_(port), tls_(tls), opening_per_s_(opening_per_s), source_(source) {}
  ~Crowd() { stop(); }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  void add(CrowdMember member) {
    Member m;
    m.spec = std::move(member);
    members_.push_back(std::move(m));
  }
  std::size_t size() const { return members_.size(); }

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  // Ends every connection still open, and the thread.
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits until every member was opened (whatever became of it since).
  void wait_opened() {
    std::unique_lock lock(opened_mutex_);
    opened_cv_.wait(lock, [&] { return opened_ == members_.size(); });
  }
  // Waits until each of `members` was answered or closed: false when one
  // was not within a minute (the patience is for a service that never answers).
  bool wait_done(const std::vector<std::size_t>& members) {
    std::unique_lock lock(opened_mutex_);
    return opened_cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      return std::all_of(members.begin(), members.end(), [&](std::size_t i) { return members_[i].done; });
    });
  }
  // Waits until `n` connections of the crowd ended (answered or closed):
  // false when they did not within a minute.
  bool wait_ended(std::size_t n) {
    std::unique_lock lock(opened_mutex_);
    return opened_cv_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_ >= n; });
  }
  // What each got; once stopped.
  std::vector<CrowdOutcome> outcomes() const {
    std::vector<CrowdOutcome> out;
    for (const Member& m : members_) out.push_back(m.outcome);
    return out;
  }
  const CrowdMember& member(std::size_t i) const { return members_[i].spec; }
  // How many connections were made, and of them answered 503; once stopped.
  std::size_t tries() const {
    std::size_t n = 0;
    for (const Member& m : members_) n += m.tries;
    return n;
  }
  std::size_t busy() const {
    std::size_t n = 0;
    for (const Member& m : members_) n += m.busy;
    return n;
  }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { Waiting, Connecting, Handshake, Sending, Trickling, Done, Again };
  struct Member {
    CrowdMember spec;
    Phase phase = Phase::Waiting;
    int fd = -1;
    SSL* ssl = nullptr;
    std::string out;  // still to send
    std::string head_left;  // of a header trickled a byte at a time
    std::uint64_t body_sent = 0;
    Clock::time_point next_piece;
    std::string in;
    CrowdOutcome outcome;
    short want = POLLOUT;
    bool done = false;  // answered or closed (under the mutex)
    std::size_t tries = 0, busy = 0;
  };

  static constexpr auto kTick = std::chrono::milliseconds(250);
  // A member that connects again waits this long first, as a client told to come back does.
  static constexpr auto kAgainAfter = std::chrono::milliseconds(250);

  void close(Member& m) {
    if (m.ssl != nullptr) SSL_free(m.ssl);
    if (m.fd >= 0) ::close(m.fd);
    m.ssl = nullptr;
    m.fd = -1;
    if (m.outcome.status == 503) ++m.busy;
    m.phase = m.spec.again && !stopping_ ? Phase::Again : Phase::Done;
    m.next_piece = Clock::now() + kAgainAfter;
    std::lock_guard lock(opened_mutex_);
    m.done = true;
    ++ended_;
    opened_cv_.notify_all();
  }

  void open(Member& m) {
    m.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m.fd < 0) return close(m);
    if (source_ != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source_, &from.sin_addr);
      if (::bind(m.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) return close(m);
    }
    const sockaddr_in addr = loopback_address(port_);
    const int r = ::connect(m.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (r != 0 && errno != EINPROGRESS) return close(m);
    ++m.tries;
    m.phase = Phase::Connecting;
    m.want = POLLOUT;
    m.in.clear();
    m.outcome = {};
    m.head_left.clear();
    m.body_sent = 0;
    if (m.spec.head_every_ms > 0) {
      m.out = m.spec.head.substr(0, 1);
      m.head_left = m.spec.head.substr(1);
      return;
    }
    m.out = m.spec.head + std::string(std::min<std::uint64_t>(m.spec.burst, m.spec.body), '{');
    m.body_sent = std::min<std::uint64_t>(m.spec.burst, m.spec.body);
  }

  // Sends what is pending; false when the connection failed.
  bool send_pending(Member& m) {
    while (!m.out.empty()) {
      ssize_t n = 0;
      if (m.ssl != nullptr) {
        n = SSL_write(m.ssl, m.out.data(), static_cast<int>(m.out.size()));
        if (n <= 0) {
          const int e = SSL_get_error(m.ssl, static_cast<int>(n));
          if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            m.want = e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
            return true;
          }
          return false;
        }
      } else {
        n = ::send(m.fd, m.out.data(), m.out.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m.want = POLLOUT;
            return true;
          }
          return false;
        }
      }
      m.out.erase(0, static_cast<std::size_t>(n));
    }
    m.want = POLLIN;
    return true;
  }

  // Reads what came; false once an answer is whole or the connection ended.
  bool receive(Member& m) {
    char buffer[4096];
    for (;;) {
      ssize_t n = 0;
      if (m.ssl != nullptr) {
        n = SSL_read(m.ssl, buffer, sizeof buffer);
        if (n <= 0) {
          const int e = SSL_get_error(m.ssl, static_cast<int>(n));
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
          n = 0;
        }
      } else {
        n = ::recv(m.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      }
      if (n <= 0) return false;
      m.in.append(buffer, static_cast<std::size_t>(n));
      if (whole_answer(m.in)) {
        m.outcome.status = status_of(m.in);
        m.outcome.error = error_of(m.in);
        return false;
      }
    }
  }

  void step(Member& m, short revents, Clock::time_point now) {
    if (m.phase == Phase::Connecting) {
      if (revents == 0) return;
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(m.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return close(m);
      if (tls_ == nullptr || m.spec.plain) {
        m.phase = Phase::Sending;
      } else {
        m.ssl = SSL_new(tls_);
        SSL_set_fd(m.ssl, m.fd);
        m.phase = Phase::Handshake;
      }
    }
    if (m.phase == Phase::Handshake) {
      const int r = SSL_connect(m.ssl);
      if (r != 1) {
        const int e = SSL_get_error(m.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          m.want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
          return;
        }
        return close(m);
      }
      m.phase = Phase::Sending;
    }
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 || (m.ssl != nullptr && SSL_pending(m.ssl) > 0)) {
      if (!receive(m)) return close(m);
    }
    if (m.phase == Phase::Trickling && m.out.empty() && now >= m.next_piece && !m.head_left.empty()) {
      m.out = m.head_left.substr(0, 1);
      m.head_left.erase(0, 1);
      m.next_piece = now + std::chrono::milliseconds(m.spec.head_every_ms);
      // The header's end brings the body's first part, as with a header sent at once.
      if (m.head_left.empty()) {
        m.body_sent = std::min<std::uint64_t>(m.spec.burst, m.spec.body);
        m.out += std::string(static_cast<std::size_t>(m.body_sent), '{');
      }
    } else if (m.phase == Phase::Trickling && m.out.empty() && now >= m.next_piece && m.body_sent < m.spec.body) {
      const std::uint64_t piece = std::min<std::uint64_t>(m.spec.body - m.body_sent, m.spec.rate / 4 + 1);
      m.out.assign(static_cast<std::size_t>(piece), '{');
      m.body_sent += piece;
      m.next_piece = now + kTick;
    }
    if (m.phase == Phase::Sending || m.phase == Phase::Trickling) {
      if (!send_pending(m)) return close(m);
      if (m.phase == Phase::Sending && m.out.empty()) {
        m.phase = Phase::Trickling;
        m.next_piece = now + kTick;
      }
    }
  }

  void run() {
    block_broken_pipes();
    const auto started = Clock::now();
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    std::size_t next_open = 0;
    while (!stopping_) {
      const auto now = Clock::now();
      const auto due = static_cast<std::size_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count() * opening_per_s_ / 1000 + 1);
      while (next_open < members_.size() && next_open < due) {
        open(members_[next_open++]);
        std::lock_guard lock(opened_mutex_);
        if (++opened_ == members_.size()) opened_cv_.notify_all();
      }
      fds.clear();
      which.clear();
      for (std::size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        if (m.phase == Phase::Again && now >= m.next_piece) open(m);
        if (m.phase == Phase::Waiting || m.phase == Phase::Done || m.phase == Phase::Again) continue;
        fds.push_back({m.fd, static_cast<short>(m.want | POLLIN), 0});
        which.push_back(i);
      }
      ::poll(fds.data(), fds.size(), 50);
      const auto after = Clock::now();
      for (std::size_t k = 0; k < fds.size(); ++k) {
        Member& m = members_[which[k]];
        if (m.phase == Phase::Done) continue;
        step(m, fds[k].revents, after);
      }
    }
    for (Member& m : members_) {
      if (m.phase != Phase::Done && m.phase != Phase::Waiting && m.phase != Phase::Again) close(m);
    }
  }

  const int port_;
  SSL_CTX* const tls_;
  const std::size_t opening_per_s_;
  const char* const source_;
  std::vector<Member> members_;
  std::mutex opened_mutex_;
  std::condition_variable opened_cv_;
  std::size_t opened_ = 0;
  std::size_t ended_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vx::cloudsvc::testing
