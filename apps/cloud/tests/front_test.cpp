// The service's connections: each route's body bound, a body over it refused
// before it is read, and slow clients that hold no request thread while they
// are slow and are closed once past their time.
#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <latch>
#include <thread>

#include "request_bounds.hpp"
#include "service.hpp"
#include "front_fixture.hpp"
#include "refusal_form.hpp"
#include "vx/cloud_wire/storage_address.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::cloudsvc::testing {
namespace {

using namespace std::chrono_literals;

using BodyBoundTest = ServiceTest;

TEST_F(BodyBoundTest, OnlyTheUploadsTakeTheLargestBodyAndNoUnsignedCallMoreThanTheSmallest) {
  const std::int64_t now = now_ms_.load();
  const auto storage = [&](const char* signed_for, const char* method) {
    return storage_call(method, vx::cloud_wire::storage_address(config_.storage_secret.span(), "https://cloud.test",
                                                                signed_for, "blob-0123", {"org-1", "dev-1"}, now));
  };
  const auto function = [](const std::string& name, bool with_signature, const std::string& type = "application/json") {
    Call call{"POST", "/functions/v1/" + name, {}, {{"content-type", type}}, "", ""};
    if (with_signature) call.headers["x-vx-auth"] = "VX1 device=x;ts=1;nonce=n;sig=s";
    return call;
  };
  Call tampered = storage("PUT", "PUT");
  tampered.query["sig"][0] = tampered.query["sig"][0] == 'A' ? 'B' : 'A';
  // Another clinic's name in an address handed to this one: its upload would be counted against that clinic.
  Call other_clinic = storage("PUT", "PUT");
  other_clinic.query["clinic"] = "org-2";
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
      {"a storage PUT naming another clinic", other_clinic, now, kSmallBody},
      {"a storage GET", storage("GET", "GET"), now, kSmallBody},
      {"anything else", Call{"POST", "/other", {}, {}, "", ""}, now, kSmallBody},
  };
  for (const Case& c : cases) EXPECT_EQ(body_bound(config_, c.call, c.at), c.bound) << c.name;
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
    int status = 413;
    const char* error = "too_large";
  };
  const Case cases[] = {
      {"a sign-in", sign_in + length, false},
      {"a call without a signature", unsigned_call + length, false},
      {"a binary push without a signature", unsigned_push + length, false},
      {"a sign-in without a length", sign_in + "Transfer-Encoding: chunked\r\n\r\n", true},
      // Its header is refused before any chunk can pass the bound.
      {"a call without a signature or a length", unsigned_call + "Transfer-Encoding: chunked\r\n\r\n", true, 401,
       "bad_auth"},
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
    EXPECT_EQ(status_of(sent[i].answer), c.status) << c.name << ": " << sent[i].answer.substr(0, 200);
    EXPECT_EQ(error_of(sent[i].answer), c.error) << c.name << ": " << sent[i].answer;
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

TEST_F(FrontTest, ALargeBodyIsReadOnlyForAHeaderThatCanBeSignedAndOnlyAFewAtOnce) {
  constexpr int kWorkers = 4;
  // The largest upload this process allows, and what each refused call declares.
  constexpr std::size_t kUpload = std::size_t{120} << 20;
  Clinic c = wall_clock_clinic();
  const Signer revoked = revoked_device(c);
  const Nonce used = used_nonce(c.device);
  Program service({}, env({"QUILLORA_SERVICE_WORKERS=" + std::to_string(kWorkers), "QUILLORA_SERVICE_UPLOAD_MAX_MIB=120",
                           "QUILLORA_SERVICE_LARGE_BODIES=2", "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=60"}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  const long rss_before = proc_status_kib(service.pid(), "VmRSS");

  // Each is refused before its body, whatever body would follow.
  const std::int64_t now = wall_clock_ms();
  const auto auth = [&](const Signer& s, const std::string& function, std::int64_t ts, const Nonce& nonce) {
    return auth_value(s, function, ts, nonce, "the body it would have");
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string& function)> auth;
    const char* error;
  };
  const Case cases[] = {
      {"junk", [](const std::string&) { return std::string("x"); }, "bad_auth"},
      {"not of the form", [](const std::string&) { return std::string("VX1 device=d;ts=1;nonce=n"); }, "bad_auth"},
      {"an unknown device", [&](const std::string& f) { return auth(new_signer(), f, now, new_nonce()); }, "unknown_device"},
      {"a revoked device", [&](const std::string& f) { return auth(revoked, f, now, new_nonce()); }, "device_revoked"},
      {"a stale time", [&](const std::string& f) { return auth(c.device, f, now - 600'000, new_nonce()); }, "stale_timestamp"},
      {"a used nonce", [&](const std::string& f) { return auth(c.device, f, now, used); }, "replay"},
  };
  const std::pair<const char*, const char*> routes[] = {{"sync-push", "application/octet-stream"},
                                                        {"digest-publish", "application/json"}};
  struct Attempt {
    const Case* c;
    const char* route;
    Sent sent;
  };
  std::vector<Attempt> attempts;
  for (const Case& k : cases) {
    for (const auto& [route, type] : routes) {
      for (int i = 0; i < kWorkers; ++i) attempts.push_back({&k, route, {}});
    }
  }
  std::vector<std::thread> clients;
  for (Attempt& a : attempts) {
    const std::string type = std::string(a.route) == "sync-push" ? "application/octet-stream" : "application/json";
    const std::string head = signed_head(a.route, type, a.c->auth(a.route), kUpload);
    clients.emplace_back([&a, head, port] { a.sent = send_while_reading(port, head, kUpload, false); });
  }
  for (auto& t : clients) t.join();
  for (const Attempt& a : attempts) {
    EXPECT_EQ(status_of(a.sent.answer), 401) << a.c->name << " " << a.route << ": " << a.sent.answer.substr(0, 300);
    EXPECT_EQ(error_of(a.sent.answer), a.c->error) << a.c->name << " " << a.route;
    EXPECT_LT(a.sent.body_sent, kUpload / 2) << a.c->name << " " << a.route;
  }
  const long peak = proc_status_kib(service.pid(), "VmHWM");
  ASSERT_GT(rss_before, 0);
  EXPECT_LT(peak - rss_before, 32 * 1024) << "RSS " << rss_before << " KiB before, peak " << peak << " KiB";
  RecordProperty("refused_rss_before_kib", std::to_string(rss_before));
  RecordProperty("refused_rss_peak_kib", std::to_string(peak));

  // As many pushes of the largest size as request threads, each sent in
  // part by a computer of two clinics (two each): two are taken in (one of
  // each clinic, its share of the two places), the others told to come back.
  Clinic other = wall_clock_clinic("owner@other.test", "org-2");
  Signer second = new_signer(), other_second = new_signer();
  ASSERT_TRUE(enrol(second, c.token, c.org));
  ASSERT_TRUE(enrol(other_second, other.token, other.org));
  const Signer* pushers[kWorkers] = {&c.device, &second, &other.device, &other_second};
  const auto body_of = [&](int i) {
    const json meta = {{"id", "b" + std::to_string(i)}, {"origin", "dev-" + std::to_string(i)}, {"from_seq", 0},
                       {"to_seq", 1}, {"created_at", now}, {"max_hlc_ms", now}};
    std::string body = push_body(meta, "");
    body.resize(kUpload, 'z');
    return body;
  };
  // Closed however the test ends: a service still reading them would not stop.
  std::vector<vx::platform::UniqueFd> sockets;
  for (int i = 0; i < kWorkers; ++i) {
    const std::string body = body_of(i);
    const std::string head = signed_head("sync-push", "application/octet-stream",
                                         auth_value(*pushers[i], "sync-push", wall_clock_ms(), new_nonce(), body), kUpload);
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    sockets.emplace_back(fd);
    const std::string first = head + body.substr(0, 64 << 10);
    ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
  }
  std::vector<bool> answered(kWorkers, false);
  int busy = 0;
  while (busy < kWorkers - 2) {
    std::vector<pollfd> polled;
    for (int i = 0; i < kWorkers; ++i) polled.push_back({sockets[i].get(), static_cast<short>(answered[i] ? 0 : POLLIN), 0});
    ASSERT_GT(::poll(polled.data(), polled.size(), 60'000), 0) << "fewer than two told to come back";
    for (int i = 0; i < kWorkers; ++i) {
      if (answered[i] || polled[i].revents == 0) continue;
      std::string answer;
      read_answer(sockets[i].get(), answer);
      answered[i] = true;
      ++busy;
      EXPECT_EQ(status_of(answer), 503) << answer.substr(0, 300);
      EXPECT_EQ(error_of(answer), "unavailable");
      EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer.substr(0, 300);
    }
  }
  // The two taken in are stored once the rest of them comes.
  for (int i = 0; i < kWorkers; ++i) {
    if (answered[i]) continue;
    const std::string body = body_of(i);
    const std::string_view rest = std::string_view(body).substr(64 << 10);
    ASSERT_EQ(::send(sockets[i].get(), rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    std::string answer;
    read_answer(sockets[i].get(), answer);
    EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
    EXPECT_NE(answer.find("\"accepted\""), std::string::npos) << answer.substr(0, 300);
    // A request after it on the same connection is read only once the
    // request thread let the push go, and what it took with it.
    const std::string next = "GET /auth/v1/user HTTP/1.1\r\nHost: cloud.test\r\napikey: " + std::string(kApiKey) + "\r\n\r\n";
    ASSERT_EQ(::send(sockets[i].get(), next.data(), next.size(), MSG_NOSIGNAL), static_cast<ssize_t>(next.size()));
    std::string after;
    read_answer(sockets[i].get(), after);
    EXPECT_EQ(status_of(after), 401) << after.substr(0, 300);
  }
  const long rss_after = proc_status_kib(service.pid(), "VmRSS");
  sockets.clear();
  PgResult stored = sql("SELECT count(*), min(size) FROM batches WHERE org_id IN ($1, $2)", {c.org, other.org});
  EXPECT_EQ(stored.integer(0, 0), 2);
  EXPECT_GT(stored.integer(0, 1), static_cast<std::int64_t>(kUpload) - 1024);
  // What the pushes took is given back: the process is near where it began.
  if (kMemoryFiguresHold) {
    EXPECT_LT(rss_after - rss_before, 32 * 1024) << "RSS " << rss_after << " KiB after the pushes, " << rss_before
                                                 << " KiB before";
  }
  RecordProperty("stored_rss_peak_kib", std::to_string(proc_status_kib(service.pid(), "VmHWM")));
  RecordProperty("stored_rss_after_kib", std::to_string(rss_after));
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
      // A TLS write to a closed connection fails rather than ending the tests.
      block_broken_pipes();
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
  // Plain HTTP, and the service's own TLS, as a public address without a proxy would have it.
  const std::vector<std::string> tls_on_settings = tls_settings();
  ASSERT_FALSE(tls_on_settings.empty());
  Clinic c = wall_clock_clinic();
  constexpr int kWorkers = 2;
  for (const bool tls_on : {false, true}) {
    SCOPED_TRACE(tls_on ? "TLS" : "plain HTTP");
    std::vector<std::string> settings = {"QUILLORA_SERVICE_WORKERS=" + std::to_string(kWorkers),
                                         "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=600"};
    if (tls_on) settings.insert(settings.end(), tls_on_settings.begin(), tls_on_settings.end());
    Program service({}, env(settings));
    const int port = port_of(service.line());
    ASSERT_GT(port, 0);
    const auto tls = trusting_client();

    // Each trickles a byte at a time: its handshake, its header, or, for
    // four more than the request threads, its body (a sign-in's, of a length
    // or chunked, a signed call's past 64 KiB, and an upload's, which takes
    // one of the few places for large bodies).
    const std::string sign_in_head = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: cloud.test\r\napikey: " +
                                     std::string(kApiKey) + "\r\nContent-Type: application/json\r\n";
    const std::string sign_in = sign_in_head + "Content-Length: 60000\r\n\r\n{";
    const std::string chunked_sign_in = sign_in_head + "Transfer-Encoding: chunked\r\n\r\n8000\r\n{";
    const auto signed_start = [&](const std::string& function, const std::string& type, std::size_t length) {
      return signed_head(function, type, auth_value(c.device, function, wall_clock_ms(), new_nonce(), "b"), length) + "{";
    };
    struct Slow {
      bool handshake;
      std::string start;
    };
    const std::vector<Slow> kinds = {
        {!tls_on, "GET /auth/v1/user HTTP/1.1\r\nHost: cloud.test\r\nX-Slow: "},
        {true, "GET /auth/v1/user HTTP/1.1\r\nHost: cloud.test\r\nX-Slow: "},
        {true, sign_in},
        {true, sign_in},
        {true, chunked_sign_in},
        {true, signed_start("sync-pull", "application/json", 600'000)},
        {true, signed_start("sync-pull", "application/json", 600'000)},
        {true, signed_start("sync-push", "application/octet-stream", 100 << 20)},
    };
    std::latch started(static_cast<std::ptrdiff_t>(kinds.size()));
    Closes closes;
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (const Slow& k : kinds) {
      slow.push_back(std::make_unique<SlowClient>(port, tls_on ? tls.get() : nullptr, k.handshake, k.start, started, closes));
    }
    started.wait();

    std::unique_ptr<httplib::ClientImpl> client;
    if (tls_on) {
      auto secure = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
      secure->enable_server_certificate_verification(false);
      client = std::move(secure);
    } else {
      client = std::make_unique<httplib::ClientImpl>("127.0.0.1", port);
    }
    // Generous: a service whose request threads are all held never answers.
    client->set_connection_timeout(10s);
    client->set_read_timeout(10s);
    client->set_keep_alive(false);
    std::int64_t slowest_ms = 0;
    for (int i = 0; i < 5; ++i) {
      const auto asked = std::chrono::steady_clock::now();
      auto r = client->Get("/auth/v1/user", {{"apikey", kApiKey}});
      ASSERT_TRUE(r) << "request " << i << ": " << httplib::to_string(r.error());
      EXPECT_EQ(r->status, 401);
      slowest_ms = std::max<std::int64_t>(
          slowest_ms, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count());
    }
    RecordProperty(tls_on ? "slowest_answer_ms_tls" : "slowest_answer_ms_plain", std::to_string(slowest_ms));
    // Answered while every slow client still held its connection.
    EXPECT_EQ(closes.count(), 0);
  }
}

TEST_F(FrontTest, AHeaderPastTheRequestTimeOrABodyBehindTheMinimumRateHasItsConnectionClosed) {
  const std::vector<std::string> tls_on_settings = tls_settings();
  ASSERT_FALSE(tls_on_settings.empty());
  Clinic c = wall_clock_clinic();
  for (const bool tls_on : {false, true}) {
    SCOPED_TRACE(tls_on ? "TLS" : "plain HTTP");
    std::vector<std::string> settings = {"QUILLORA_SERVICE_WORKERS=2", "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=1"};
    if (tls_on) settings.insert(settings.end(), tls_on_settings.begin(), tls_on_settings.end());
    Program service({}, env(settings));
    const int port = port_of(service.line());
    ASSERT_GT(port, 0);
    const auto tls = trusting_client();
    // Each would take minutes to send its header or body at its pace; the
    // upload declares the most it may, which no longer buys it more time.
    const auto signed_start = [&](const std::string& function, const std::string& type, std::size_t length) {
      return signed_head(function, type, auth_value(c.device, function, wall_clock_ms(), new_nonce(), "b"), length) + "{";
    };
    const std::string starts[] = {
        "GET /auth/v1/user HTTP/1.1\r\nHost: cloud.test\r\nX-Slow: ",
        "POST /functions/v1/sync-pull HTTP/1.1\r\nHost: cloud.test\r\nContent-Length: 60000\r\n\r\n{",
        signed_start("sync-pull", "application/json", 600'000),
        signed_start("sync-push", "application/octet-stream", kUploadBody),
    };
    std::latch started(std::size(starts));
    Closes closes;
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (const std::string& start : starts) {
      slow.push_back(std::make_unique<SlowClient>(port, tls_on ? tls.get() : nullptr, true, start, started, closes));
    }
    // The clients never stop by themselves: the service closes them all.
    EXPECT_TRUE(closes.wait_for(static_cast<int>(std::size(starts))));
  }
}

TEST_F(FrontTest, ABodyThatKeepsUpWithTheMinimumRateIsReadPastTheRequestTime) {
  Clinic c = wall_clock_clinic();
  Program service({}, env({"QUILLORA_SERVICE_WORKERS=2", "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=1",
                           "QUILLORA_SERVICE_BODY_MIN_BYTES_PER_S=1024", "QUILLORA_SERVICE_UPLOAD_MAX_MIB=2"}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  const std::int64_t now = wall_clock_ms();
  std::string body = push_body({{"id", "b1"}, {"origin", "dev-a"}, {"from_seq", 0}, {"to_seq", 1}, {"created_at", now},
                                {"max_hlc_ms", now}},
                               "");
  body.resize(std::size_t{2} << 20, 'z');
  const std::string head = signed_head("sync-push", "application/octet-stream",
                                       auth_value(c.device, "sync-push", now, new_nonce(), body), body.size());
  const int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // Three seconds past the request time, far faster than the minimum rate.
  constexpr int kPieces = 12;
  const std::size_t piece = body.size() / kPieces + 1;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string_view part = std::string_view(body).substr(at, piece);
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    std::this_thread::sleep_for(250ms);
  }
  std::string answer;
  read_answer(fd, answer);
  ::close(fd);
  EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
  EXPECT_NE(answer.find("\"accepted\""), std::string::npos) << answer.substr(0, 300);
}

// `request` on a connection of its own: the answer that came within `patience`, or none.
std::string answer_within(int port, const std::string& request, std::chrono::seconds patience) {
  const int fd = connect_loopback(port);
  std::string answer;
  if (fd < 0) return answer;
  const timeval wait{static_cast<time_t>(patience.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  read_answer(fd, answer);
  ::close(fd);
  return answer;
}

TEST_F(FrontTest, AChunkOverTheBoundAndAnyOtherTransferCodingAreAnsweredAtOnce) {
  Clinic c = wall_clock_clinic();
  Program service({}, env({"QUILLORA_SERVICE_WORKERS=2", "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=600"}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  const std::string sign_in = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: cloud.test\r\napikey: " +
                              std::string(kApiKey) + "\r\nContent-Type: application/json\r\n";
  const std::string push = "POST /functions/v1/sync-push HTTP/1.1\r\nHost: cloud.test\r\n"
                           "Content-Type: application/octet-stream\r\nx-vx-auth: " +
                           auth_value(c.device, "sync-push", wall_clock_ms(), new_nonce(), "b") + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* error;
    const char* told = "";  // what the refusal's message names
  };
  // None sends what its header promises: each is answered from what it sent.
  const Case cases[] = {
      {"a sign-in's chunk of 1 MiB", sign_in + "Transfer-Encoding: chunked\r\n\r\n100000\r\n{", 413, "too_large"},
      {"a sign-in's chunks past 64 KiB", sign_in + "Transfer-Encoding: chunked\r\n\r\n8000\r\n" + std::string(0x8000, ' ') +
                                             "\r\n8001\r\n{", 413, "too_large"},
      {"a chunk size past any number", sign_in + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffffffff\r\n", 413, "too_large"},
      {"an upload's chunk past its bound", push + "Transfer-Encoding: chunked\r\n\r\n10000001\r\n{", 413, "too_large"},
      {"gzip, then chunked", sign_in + "Transfer-Encoding: gzip, chunked\r\n\r\n", 400, "bad_request"},
      {"chunked twice", sign_in + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400, "bad_request"},
      {"a coding alone", sign_in + "Transfer-Encoding: identity\r\n\r\n", 400, "bad_request"},
      // The library behind refuses trailer fields: so does the service's own reading, in its own form.
      {"a sign-in's trailer", sign_in + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Trailer: 1\r\n\r\n", 400,
       "bad_request", "trailer fields"},
      {"an upload's trailer", push + "Transfer-Encoding: chunked\r\n\r\n1\r\nb\r\n0\r\nX-Trailer: 1\r\n\r\n", 400,
       "bad_request"},
  };
  for (const Case& k : cases) {
    // Generous: the service that waited did so for the request time.
    const std::string answer = answer_within(port, k.request, 30s);
    expect_service_refusal(answer, k.status, k.error, k.name);
    EXPECT_NE(answer.find(k.told), std::string::npos) << k.name << ": " << answer.substr(0, 300);
  }
  // A chunked body within its bound is read as before, and so is one sent after "100 Continue".
  const std::string good = "{\"email\":\"nobody@clinic.test\",\"password\":\"a wrong password\"}";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", good.size());
  EXPECT_EQ(status_of(answer_within(port, sign_in + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + good + "\r\n0\r\n\r\n", 30s)), 400);
  const int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  const std::string head = sign_in + "Expect: 100-continue\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::string interim;
  char ch;
  while (!interim.ends_with("\r\n\r\n") && ::recv(fd, &ch, 1, 0) == 1) interim += ch;
  EXPECT_TRUE(interim.starts_with("HTTP/1.1 100 ")) << interim;
  ASSERT_EQ(::send(fd, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
  std::string answer;
  read_answer(fd, answer);
  ::close(fd);
  // What follows may be a second "100 Continue" before the answer itself.
  const auto final_at = answer.rfind("HTTP/1.1 ");
  EXPECT_EQ(final_at == std::string::npos ? 0 : status_of(answer.substr(final_at)), 400) << answer;
}

}  // namespace
}  // namespace vx::cloudsvc::testing
