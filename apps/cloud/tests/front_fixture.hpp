#pragma once
// What the tests of the service's connections share: a service process of
// the test's database (serving TLS itself with a certificate of the
// stand-in's), a clinic whose computer signs with the wall clock as a
// started service reads it, a client TLS context that takes any
// certificate, a blocking TLS connection, and the normal client that is
// timed while strangers call.

#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud_standin/certificates.hpp"
#include "service.hpp"
#include "service_fixture.hpp"
#include "service_process.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {

// The test's own limit on open descriptors raised to its hard limit (a
// shell's soft limit is often 1,024): true when it allows `needed`.
inline bool descriptors_for(rlim_t needed) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur >= needed;
}

class FrontTest : public ServiceTest {
 protected:
  std::vector<std::string> env(const std::vector<std::string>& more) const {
    auto e = service_env(shared_postgres().conninfo(db_), kApiKey);
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  // The environment of a service serving TLS itself, with `more`.
  std::vector<std::string> tls_env(std::vector<std::string> more) {
    const std::vector<std::string> tls = tls_settings();
    if (tls.empty()) ADD_FAILURE() << "no certificate for the service's TLS";
    more.insert(more.end(), tls.begin(), tls.end());
    return env(more);
  }
  // The environment of a service serving TLS itself with four large
  // bodies' places (half of eight request threads, two a clinic's share),
  // bodies up to 16 MiB and time enough to send them.
  std::vector<std::string> four_large_places_env() {
    return tls_env({"QUILLORA_SERVICE_WORKERS=8", "QUILLORA_SERVICE_LARGE_BODIES=4", "QUILLORA_SERVICE_UPLOAD_MAX_MIB=16",
                    "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=120"});
  }
  // A clinic whose computer signs with the wall clock, as a started service reads it.
  Clinic wall_clock_clinic(const std::string& email = "owner@clinic.test", const std::string& org = "org-1") {
    now_ms_ = wall_clock_ms();
    return clinic(email, org);
  }
  // The settings of the service's own TLS, with a certificate of the stand-in's.
  std::vector<std::string> tls_settings() {
    if (tls_cert_.empty()) {
      auto identity = standin::make_tls_identity();
      if (!identity) return {};
      tls_cert_ = (tls_dir_.path() / "cert.pem").string();
      tls_key_ = (tls_dir_.path() / "key.pem").string();
      std::ofstream(tls_cert_) << standin::certificate_pem(identity->server_cert.get());
      std::ofstream(tls_key_) << standin::private_key_pem(identity->server_key.get());
    }
    return {"QUILLORA_SERVICE_TLS_CERT=" + tls_cert_, "QUILLORA_SERVICE_TLS_KEY=" + tls_key_};
  }
  // Another computer of `c`, introduced to it.
  Signer another_computer(const Clinic& c) {
    Signer added = new_signer();
    EXPECT_TRUE(enrol(added, c.token, c.org));
    return added;
  }
  // A device of `c` the service has revoked.
  Signer revoked_device(const Clinic& c) {
    Signer revoked = another_computer(c);
    sql("UPDATE devices SET revoked_ms = 1 WHERE id = $1", {revoked.device_id});
    return revoked;
  }
  // A nonce the service has seen from `device`.
  Nonce used_nonce(const Signer& device) {
    const Nonce used = new_nonce();
    EXPECT_NE(call_signed(device, "odk-fetch", "{}", std::nullopt, "application/json", 0, used).status, 401);
    return used;
  }
  // A client context that takes any certificate; TLS 1.2, so no session
  // tickets come after the handshake, which would read as the service speaking.
  static std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> trusting_client() {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    SSL_CTX_set_verify(tls.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_max_proto_version(tls.get(), TLS1_2_VERSION);
    SSL_CTX_set_mode(tls.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return tls;
  }

 private:
  vx::test_support::TempDir tls_dir_;
  std::string tls_cert_, tls_key_;
};

// A blocking connection to the test's own service: TLS of `tls`, or plain without one.
class TlsLink {
 public:
  TlsLink(int port, SSL_CTX* tls) : fd_(connect_loopback(port)), ssl_(tls != nullptr ? SSL_new(tls) : nullptr, &SSL_free) {
    if (!ssl_) {
      ok_ = fd_ >= 0;
      return;
    }
    SSL_set_fd(ssl_.get(), fd_);
    ok_ = fd_ >= 0 && SSL_connect(ssl_.get()) == 1;
  }
  ~TlsLink() {
    if (fd_ >= 0) ::close(fd_);
  }
  TlsLink(const TlsLink&) = delete;
  TlsLink& operator=(const TlsLink&) = delete;

  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t piece = std::min<std::size_t>(bytes.size(), 1 << 20);
      const long n = ssl_ ? SSL_write(ssl_.get(), bytes.data(), static_cast<int>(piece))
                          : ::send(fd_, bytes.data(), piece, MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // True once the service has said something, or closed (within `ms`).
  bool spoke(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return (ssl_ && SSL_pending(ssl_.get()) > 0) || ::poll(&p, 1, ms) > 0;
  }
  // The answer whose header and length-given body came; empty when the connection ended first.
  std::string answer() {
    std::string in;
    const bool whole = ssl_ ? read_answer(ssl_.get(), in) : read_answer(fd_, in);
    return whole ? in : std::string();
  }

 private:
  int fd_;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_;
  bool ok_ = false;
};

// A clinic's own client, over the service's TLS (or plain HTTP, to a proxy
// in front), each call on a connection of its own (a handshake through
// everything else the service is waiting on): the owner's sign-in and a
// signed list from the clinic's computer, one after the other, until
// stopped. What was answered otherwise than as it should be is a failure,
// a call that timed out included (a client starved by strangers waits out
// what they hold, the 30 s grace and more, longer than its timeouts), and
// so is a call slower than the bound its own first round sets: 60 times
// that round, and 5 s at most (a loaded machine scales both alike; a
// crowd's handshakes on the service's one waiting thread make a call up to
// some 40 times slower with nothing starved, while a client starved by
// what strangers hold waits seconds).
class NormalClient {
 public:
  NormalClient(int port, std::string email, std::string password, Signer device, bool tls = true)
      : port_(port), tls_(tls), email_(std::move(email)), password_(std::move(password)), device_(std::move(device)) {}
  ~NormalClient() { stop(); }
  NormalClient(const NormalClient&) = delete;
  NormalClient& operator=(const NormalClient&) = delete;

  // One sign-in and one list.
  void round() {
    block_broken_pipes();
    const auto timed = [&](auto&& call, std::int64_t& slowest, const char* what) {
      const auto asked = std::chrono::steady_clock::now();
      const std::string failure = call();
      const std::int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
      std::lock_guard lock(mutex_);
      slowest = std::max(slowest, ms);
      if (!failure.empty()) failures_.push_back(std::string(what) + ": " + failure);
    };
    timed([&] { return sign_in(); }, slowest_sign_in_ms_, "sign-in");
    timed([&] { return list(); }, slowest_list_ms_, "list");
    std::lock_guard lock(mutex_);
    ++rounds_;
    rounds_cv_.notify_all();
  }
  // Waits until `more` rounds were made after this call.
  void wait_rounds(int more) {
    std::unique_lock lock(mutex_);
    const int until = rounds_ + more;
    rounds_cv_.wait(lock, [&] { return rounds_ >= until; });
  }
  // Rounds on a thread of its own until `stop`.
  void start() {
    thread_ = std::thread([this] {
      while (!stopping_) {
        round();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    stopping_ = false;
  }
  std::string slowest_text() const {
    std::lock_guard lock(mutex_);
    return "sign-in " + std::to_string(slowest_sign_in_ms_) + " ms, list " + std::to_string(slowest_list_ms_) +
           " ms over " + std::to_string(rounds_) + " rounds (the first " + std::to_string(first_round_ms_) + " ms)";
  }
  std::vector<std::string> failures() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all = failures_;
    const std::int64_t slowest = std::max(slowest_sign_in_ms_, slowest_list_ms_);
    if (first_round_ms_ > 0 && slowest > bound_ms()) {
      all.push_back("a call took " + std::to_string(slowest) + " ms, over the bound of " + std::to_string(bound_ms()) +
                    " ms (its first round took " + std::to_string(first_round_ms_) + " ms)");
    }
    return all;
  }
  // A first round, before anything else calls: what went wrong in it, or
  // nothing; its time sets the bound of the calls after it.
  std::string first_round() {
    const auto asked = std::chrono::steady_clock::now();
    round();
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    std::lock_guard lock(mutex_);
    const std::string failure = failures_.empty() ? "" : failures_.front();
    first_round_ms_ = std::max<std::int64_t>(ms, 1);
    slowest_sign_in_ms_ = slowest_list_ms_ = 0;
    failures_.clear();
    return failure;
  }
  // The most a call may take once the first round was made.
  std::int64_t bound_ms() const { return std::min<std::int64_t>(60 * first_round_ms_, 5'000); }

 private:
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>((tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_));
    c->enable_server_certificate_verification(false);
    // Generous: a service that never answers fails the rounds, not the run.
    c->set_connection_timeout(std::chrono::seconds(20));
    c->set_read_timeout(std::chrono::seconds(20));
    c->set_keep_alive(false);
    return c;
  }
  std::string sign_in() {
    auto r = client()->Post("/auth/v1/token?grant_type=password", {{"apikey", kApiKey}},
                            json{{"email", email_}, {"password", password_}}.dump(), "application/json");
    if (!r) return httplib::to_string(r.error());
    return r->status == 200 ? "" : std::to_string(r->status) + " " + r->body.substr(0, 120);
  }
  std::string list() {
    const std::string body = json{{"action", "list"}, {"since", json::object()}}.dump();
    const std::string auth = auth_value(device_, "sync-pull", wall_clock_ms(), new_nonce(), body);
    auto r = client()->Post("/functions/v1/sync-pull", {{"x-vx-auth", auth}}, body, "application/json");
    if (!r) return httplib::to_string(r.error());
    return r->status == 200 ? "" : std::to_string(r->status) + " " + r->body.substr(0, 120);
  }

  const int port_;
  const bool tls_;
  const std::string email_, password_;
  const Signer device_;
  mutable std::mutex mutex_;
  std::int64_t slowest_sign_in_ms_ = 0, slowest_list_ms_ = 0, first_round_ms_ = 0;
  std::vector<std::string> failures_;
  int rounds_ = 0;
  std::condition_variable rounds_cv_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vx::cloudsvc::testing
