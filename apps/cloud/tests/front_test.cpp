// The service's connections: each route's body bound, a body over it refused
// before it is read, and slow clients that hold no request thread while they
// are slow and are closed once past their time.
#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/ssl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>

#include "cloud_standin/certificates.hpp"
#include "request_bounds.hpp"
#include "service_fixture.hpp"
#include "service_process.hpp"
#include "vx/cloud_wire/storage_address.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

using namespace std::chrono_literals;

using BodyBoundTest = ServiceTest;

TEST_F(BodyBoundTest, OnlyTheUploadsTakeTheLargestBodyAndNoUnsignedCallMoreThanTheSmallest) {
  const std::int64_t now = now_ms_.load();
  const auto storage = [&](const char* signed_for, const char* method) {
    return storage_call(method, vx::cloud_wire::storage_address(config_.storage_secret.span(), "https://cloud.test",
                                                                signed_for, "blob-0123", now));
  };
  const auto function = [](const std::string& name, bool with_signature, const std::string& type = "application/json") {
    Call call{"POST", "/functions/v1/" + name, {}, {{"content-type", type}}, "", ""};
    if (with_signature) call.headers["x-vx-auth"] = "VX1 device=x;ts=1;nonce=n;sig=s";
    return call;
  };
  Call tampered = storage("PUT", "PUT");
  tampered.query["sig"][0] = tampered.query["sig"][0] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    Call call;
    std::int64_t at;
    std::size_t bound;
  };
  const Case cases[] = {
      {"sign-in", Call{"POST", "/auth/v1/token", {{"grant_type", "password"}}, {}, "", ""}, now, kSmallBody},
      {"sign-up", Call{"POST", "/auth/v1/signup", {}, {}, "", ""}, now, kSmallBody},
      {"the account", Call{"PUT", "/auth/v1/user", {}, {{"authorization", "Bearer t"}}, "", ""}, now, kSmallBody},
      {"an unsigned binary push", function("sync-push", false, "application/octet-stream"), now, kSmallBody},
      {"an unsigned report", function("diag-report", false), now, kSmallBody},
      {"an unsigned digest", function("digest-publish", false), now, kSmallBody},
      {"the doctors' admin, an owner's call", function("doctor-admin", false), now, kSmallBody},
      {"a signed pull", function("sync-pull", true), now, kSignedCallBody},
      {"a signed push action", function("sync-push", true), now, kSignedCallBody},
      {"a signed binary push", function("sync-push", true, "application/octet-stream"), now, kUploadBody},
      {"a signed digest", function("digest-publish", true), now, kUploadBody},
      {"a signed report", function("diag-report", true), now, kReportBody},
      {"a signed call's GET", [&] {
         Call c = function("sync-pull", true);
         c.method = "GET";
         return c;
       }(), now, kSmallBody},
      {"a storage PUT", storage("PUT", "PUT"), now, kUploadBody},
      {"a storage PUT expired", storage("PUT", "PUT"), now + 86'400'000, kSmallBody},
      {"a storage PUT of a GET's address", storage("GET", "PUT"), now, kSmallBody},
      {"a storage PUT with a forged signature", tampered, now, kSmallBody},
      {"a storage GET", storage("GET", "GET"), now, kSmallBody},
      {"anything else", Call{"POST", "/other", {}, {}, "", ""}, now, kSmallBody},
  };
  for (const Case& c : cases) EXPECT_EQ(body_bound(config_, c.call, c.at), c.bound) << c.name;
}

class FrontTest : public ServiceTest {
 protected:
  std::vector<std::string> env(const std::vector<std::string>& more) const {
    auto e = service_env(shared_postgres().conninfo(db_), kApiKey);
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
};

// `head` sent on a connection of its own and then up to `body_bytes` of body
// (in chunks when `chunked`) while the answer is read: the answer, and how
// much of the body was sent before it came.
struct Sent {
  std::string answer;
  std::size_t body_sent = 0;
};
Sent send_while_reading(int port, const std::string& head, std::size_t body_bytes, bool chunked) {
  Sent sent;
  const int fd = connect_loopback(port);
  if (fd < 0) return sent;
  std::atomic<std::size_t> body_sent{0};
  std::thread sender([&] {
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return;
    const std::string piece(64 << 10, '{');
    const std::string framed = chunked ? "10000\r\n" + piece + "\r\n" : piece;
    while (body_sent.load() < body_bytes) {
      if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(framed.size())) return;
      body_sent += piece.size();
    }
  });
  read_answer(fd, sent.answer);
  // The sender, blocked on a connection no one reads any more, is let go.
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  sent.body_sent = body_sent.load();
  return sent;
}

TEST_F(FrontTest, BodiesOverTheirRoutesBoundAreAnsweredWithoutBeingRead) {
  Program service({}, env({"QUILLORA_SERVICE_WORKERS=4"}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  const long rss_before = proc_status_kib(service.pid(), "VmRSS");
  constexpr std::size_t kDeclared = std::size_t{120} << 20;
  const std::string length = "Content-Length: " + std::to_string(kDeclared) + "\r\n\r\n";
  const std::string sign_in = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: cloud.test\r\napikey: " +
                              std::string(kApiKey) + "\r\nContent-Type: application/json\r\n";
  const std::string unsigned_call = "POST /functions/v1/sync-pull HTTP/1.1\r\nHost: cloud.test\r\n"
                                    "Content-Type: application/json\r\n";
  const std::string unsigned_push = "POST /functions/v1/sync-push HTTP/1.1\r\nHost: cloud.test\r\n"
                                    "Content-Type: application/octet-stream\r\n";
  struct Case {
    const char* name;
    std::string head;
    bool chunked;
  };
  const Case cases[] = {
      {"a sign-in", sign_in + length, false},
      {"a call without a signature", unsigned_call + length, false},
      {"a binary push without a signature", unsigned_push + length, false},
      {"a sign-in without a length", sign_in + "Transfer-Encoding: chunked\r\n\r\n", true},
      {"a call without a signature or a length", unsigned_call + "Transfer-Encoding: chunked\r\n\r\n", true},
  };
  // Two of each at once: more than the request threads.
  std::vector<Sent> sent(std::size(cases) * 2);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    clients.emplace_back([&, i] {
      const Case& c = cases[i / 2];
      sent[i] = send_while_reading(port, c.head, kDeclared, c.chunked);
    });
  }
  for (auto& t : clients) t.join();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Case& c = cases[i / 2];
    EXPECT_TRUE(sent[i].answer.starts_with("HTTP/1.1 413 ")) << c.name << ": " << sent[i].answer.substr(0, 200);
    const auto at = sent[i].answer.find("\r\n\r\n");
    const json body = json::parse(at == std::string::npos ? "" : sent[i].answer.substr(at + 4), nullptr, false);
    EXPECT_EQ(body.is_object() ? body.value("error", "") : "", "too_large") << c.name << ": " << sent[i].answer;
    EXPECT_NE(sent[i].answer.find("Connection: close"), std::string::npos) << c.name;
    // Answered long before the body could all have been sent.
    EXPECT_LT(sent[i].body_sent, kDeclared / 4) << c.name;
  }
  // The process never held those bodies: its peak is a fraction of one.
  const long peak = proc_status_kib(service.pid(), "VmHWM");
  ASSERT_GT(rss_before, 0);
  EXPECT_LT(peak - rss_before, 32 * 1024) << "RSS " << rss_before << " KiB before, peak " << peak << " KiB";
  RecordProperty("rss_before_kib", std::to_string(rss_before));
  RecordProperty("rss_peak_kib", std::to_string(peak));

  // And it serves on: a body within its bound is read and answered.
  httplib::Client client("127.0.0.1", port);
  auto r = client.Post("/auth/v1/token?grant_type=password", {{"apikey", kApiKey}},
                       R"({"email":"nobody@clinic.test","password":"a wrong password"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

// Counts the connections the service closed, and waits for a number of them.
class Closes {
 public:
  void one() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // True once `n` were closed; the patience is for a service that never closes them.
  bool wait_for(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return count_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A client that sends a byte each 50 ms until told to stop, or until the
// service closes its connection (told to `closes`). With `tls`: a handshake
// first when `handshake`, otherwise the handshake's own bytes trickled.
class SlowClient {
 public:
  SlowClient(int port, SSL_CTX* tls, bool handshake, const std::string& start, std::latch& started, Closes& closes)
      : fd_(connect_loopback(port)) {
    thread_ = std::thread([=, this, &started, &closes] {
      SSL* ssl = nullptr;
      bool ok = fd_ >= 0;
      if (ok && tls != nullptr && handshake) {
        // A service that never takes the handshake up fails it, in time.
        const timeval patience{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ssl = SSL_new(tls);
        SSL_set_fd(ssl, fd_);
        ok = SSL_connect(ssl) == 1;
      }
      const auto put = [&](std::string_view bytes) {
        if (ssl != nullptr) return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
      };
      // Trickled TLS: the first bytes of a ClientHello record, never all of it.
      const std::string first = tls != nullptr && !handshake ? std::string("\x16\x03\x01\x40\x00", 5) : start;
      ok = ok && put(first);
      started.count_down();
      while (ok && !stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
          char c;
          if (::recv(fd_, &c, 1, MSG_PEEK) <= 0) {
            closes.one();
            break;
          }
        }
        if (!put(tls != nullptr && !handshake ? std::string_view("\x01", 1) : std::string_view("a"))) {
          closes.one();
          break;
        }
      }
      if (ssl != nullptr) SSL_free(ssl);
    });
  }
  ~SlowClient() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(FrontTest, MoreSlowClientsThanRequestThreadsLeaveTheOthersAnswered) {
  // The service's own TLS, as a public address without a proxy would have it.
  vx::test_support::TempDir dir;
  auto identity = standin::make_tls_identity();
  ASSERT_TRUE(identity.has_value());
  const auto cert = (dir.path() / "cert.pem").string(), key = (dir.path() / "key.pem").string();
  std::ofstream(cert) << standin::certificate_pem(identity->server_cert.get());
  std::ofstream(key) << standin::private_key_pem(identity->server_key.get());
  constexpr int kWorkers = 2;
  Program service({}, env({"QUILLORA_SERVICE_WORKERS=" + std::to_string(kWorkers), "QUILLORA_SERVICE_TLS_CERT=" + cert,
                           "QUILLORA_SERVICE_TLS_KEY=" + key, "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=600"}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  SSL_CTX_set_verify(tls.get(), SSL_VERIFY_NONE, nullptr);
  // TLS 1.2: no session tickets after the handshake, which would read as the service speaking.
  SSL_CTX_set_max_proto_version(tls.get(), TLS1_2_VERSION);

  // Half trickle their handshake, half their header after one.
  constexpr int kSlow = kWorkers + 4;
  std::latch started(kSlow);
  Closes closes;
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<SlowClient>(port, tls.get(), i % 2 == 1,
                                                "GET /auth/v1/user HTTP/1.1\r\nHost: cloud.test\r\nX-Slow: ", started,
                                                closes));
  }
  started.wait();

  httplib::SSLClient client("127.0.0.1", port);
  client.enable_server_certificate_verification(false);
  client.set_connection_timeout(30s);
  client.set_read_timeout(30s);
  client.set_keep_alive(false);
  std::int64_t slowest_ms = 0;
  for (int i = 0; i < 5; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    auto r = client.Get("/auth/v1/user", {{"apikey", kApiKey}});
    ASSERT_TRUE(r) << "request " << i << ": " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 401);
    slowest_ms = std::max<std::int64_t>(
        slowest_ms, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count());
  }
  RecordProperty("slowest_answer_ms", std::to_string(slowest_ms));
  // Answered while every slow client still held its connection.
  EXPECT_EQ(closes.count(), 0);
}

TEST_F(FrontTest, AHeaderOrBodyPastTheRequestTimeHasItsConnectionClosed) {
  Program service({}, env({"QUILLORA_SERVICE_WORKERS=2", "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=1"}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  // Each would take minutes to send its header or body at its pace.
  const std::string starts[] = {
      "GET /auth/v1/user HTTP/1.1\r\nHost: cloud.test\r\nX-Slow: ",
      "POST /functions/v1/sync-pull HTTP/1.1\r\nHost: cloud.test\r\nContent-Length: 60000\r\n\r\n{",
  };
  std::latch started(std::size(starts));
  Closes closes;
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (const std::string& start : starts) {
    slow.push_back(std::make_unique<SlowClient>(port, nullptr, false, start, started, closes));
  }
  // The clients never stop by themselves: the service closes both.
  EXPECT_TRUE(closes.wait_for(static_cast<int>(std::size(starts))));
}

}  // namespace
}  // namespace vx::cloudsvc::testing
