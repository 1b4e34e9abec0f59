// What goes first when strangers hold more than the budget for senders not
// yet proved: a crowd that reconnects each time it is shed, of each kind a
// stranger has (TLS hellos and headers trickled a byte at a time, bodies
// signed with a real computer's id over another body, sign-in bodies through
// the README's proxy), and beside it a clinic's signed pushes under 1 MiB
// from two computers, one at a slow upload's pace and one at a fast one's.
// Each push is stored at its first or second try, every try refused is
// answered, the service's memory stays within the budget, the clinic's own
// client is answered within its bound, and the log tallies the crowd's host.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "crowd.hpp"
#include "front_fixture.hpp"
#include "readme_proxy.hpp"

namespace vx::cloudsvc::testing {
namespace {

using SheddingTest = FrontTest;

constexpr std::size_t kKibi = 1024;
constexpr std::size_t kMebi = kKibi * kKibi;
// Small, so that a few hundred strangers are past it.
constexpr std::size_t kShedBudget = 8 * kMebi;
constexpr std::size_t kShedMinRate = 4096;
constexpr int kPushTries = 3;

// A clinic's binary push of `size` bytes sent at `rate` bytes a second, tried
// again when refused or cut (after a second: the test does not wait out the
// Retry-After) up to `kPushTries` times. Which try was answered 200 (0: none),
// and what each try got.
struct Pushed {
  int stored_at = 0;
  std::string tries;
  bool all_answered = true;  // every try refused was answered 503 with Retry-After (not cut, no proxy's 502)
};
Pushed push_at(int port, SSL_CTX* tls, const Signer& device, const std::string& batch, std::size_t size,
               std::size_t rate) {
  Pushed pushed;
  constexpr std::size_t kPiece = 16 * kKibi;
  const auto every = std::chrono::microseconds(kPiece * 1'000'000 / rate);
  for (int attempt = 1; attempt <= kPushTries; ++attempt) {
    const std::int64_t now = wall_clock_ms();
    // An origin of its own: the pushes go at once, and one origin's numbers come in order.
    std::string body = push_body({{"id", batch}, {"origin", batch}, {"from_seq", 0}, {"to_seq", 1},
                                  {"created_at", now}, {"max_hlc_ms", now}},
                                 "");
    body.resize(size, 'z');
    const std::string head =
        signed_head("sync-push", "application/octet-stream", auth_value(device, "sync-push", now, new_nonce(), body), size);
    TlsLink link(port, tls);
    std::string answer;
    if (link.ok()) {
      const timeval patience{60, 0};
      ::setsockopt(link.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      // The header and the body's first piece at once, as a client writes them.
      bool sending = link.send(head + body.substr(0, kPiece));
      auto next = std::chrono::steady_clock::now() + every;
      for (std::size_t at = kPiece; sending && at < size && !link.spoke(0); at += kPiece) {
        std::this_thread::sleep_until(next);
        next += every;
        sending = link.send(std::string_view(body).substr(at, kPiece));
      }
      answer = link.answer();
    }
    const int status = status_of(answer);
    pushed.tries += (pushed.tries.empty() ? "" : ", ") + (status == 0 ? std::string("cut") : std::to_string(status));
    if (status == 200 && answer.find("\"accepted\"") == std::string::npos) pushed.tries += " " + answer.substr(0, 200);
    if (status != 200 && (status != 503 || answer.find("Retry-After: ") == std::string::npos)) pushed.all_answered = false;
    if (status == 503) {
      const auto at = answer.find("\r\n\r\n");
      const json refused = json::parse(at == std::string::npos ? "" : answer.substr(at + 4), nullptr, false);
      if (refused.is_object()) pushed.tries += " (" + refused.value("msg", "") + ")";
    }
    if (status == 200) {
      pushed.stored_at = attempt;
      return pushed;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return pushed;
}

TEST_F(SheddingTest, AReconnectingCrowdOfEachKindPastTheBudgetLeavesAClinicsPushesStoredAtOnce) {
  ASSERT_TRUE(descriptors_for(4096)) << "the test's limit on open files is below 4,096";
  if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
  Clinic c = wall_clock_clinic();
  auto client_tls = trusting_client();
  const std::string hello = client_hello(client_tls.get());
  ASSERT_FALSE(hello.empty());

  const std::string stranger_push =
      signed_head("sync-push", "application/octet-stream",
                  auth_value(c.device, "sync-push", wall_clock_ms(), new_nonce(), "another body"), kMebi);
  const std::string sign_in = std::string("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: cloud.test\r\n") +
                              "apikey: " + kApiKey + "\r\nContent-Type: application/json\r\nContent-Length: 60000\r\n\r\n";
  const struct Kind {
    const char* name;
    bool through_proxy;  // the service plain behind the README's nginx; else serving TLS itself
    std::size_t members;
    CrowdMember member;
  } kinds[] = {
      {"TLS hellos a byte a second", false, 400, {hello, 0, 0, 0, 0, 1000, true, true}},
      {"headers a byte each half second", false, 500,
       {"POST /functions/v1/sync-pull HTTP/1.1\r\nHost: cloud.test\r\nContent-Length: 10\r\n\r\n", 10, 10, 0, 0, 500,
        false, true}},
      {"a real computer's id over another body", false, 300, {stranger_push, kMebi, 64 * kKibi, kShedMinRate, 0, 0, false, true}},
      {"sign-in bodies through the proxy", true, 300, {sign_in, 60'000, 4 * kKibi, kShedMinRate, 0, 0, false, true}},
  };
  const struct Push {
    std::size_t size, rate;
  } pushes[] = {{64 * kKibi, 64 * kKibi}, {900'000, 64 * kKibi}, {kMebi, 64 * kKibi},
                {64 * kKibi, kMebi},      {900'000, kMebi},      {kMebi, kMebi}};

  int batch = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::vector<std::string> more = {"QUILLORA_SERVICE_WORKERS=4", "QUILLORA_SERVICE_UNPROVED_BYTES=" + std::to_string(kShedBudget),
                                     "QUILLORA_SERVICE_BODY_MIN_BYTES_PER_S=" + std::to_string(kShedMinRate)};
    std::unique_ptr<Program> service, nginx;
    vx::test_support::TempDir dir;
    const std::string log_file = (dir.path() / "service.log").string();
    int port = 0;
    if (kind.through_proxy) {
      const int service_port = free_loopback_port();
      auto e = env(more);
      e.push_back("QUILLORA_SERVICE_PORT=" + std::to_string(service_port));
      e.push_back("QUILLORA_SERVICE_TRUSTED_PROXIES=127.0.0.1");
      service = std::make_unique<Program>(std::vector<std::string>{}, e, "", log_file);
      ASSERT_EQ(port_of(service->line()), service_port);
      port = free_loopback_port();
      const std::string conf = readme_nginx_conf(dir.path().string(), port, service_port, false);
      ASSERT_FALSE(conf.empty());
      std::ofstream(dir.path() / "nginx.conf") << conf;
      nginx = std::make_unique<Program>(nginx_arguments(dir.path().string()), std::vector<std::string>{}, "", "", kNginx);
      ASSERT_TRUE(until_listening(port)) << "nginx did not start";
    } else {
      service = std::make_unique<Program>(std::vector<std::string>{}, tls_env(more), "", log_file);
      port = port_of(service->line());
    }
    ASSERT_GT(port, 0);
    SSL_CTX* tls = kind.through_proxy ? nullptr : client_tls.get();

    NormalClient normal(port, "owner@clinic.test", "owner-password", c.device, !kind.through_proxy);
    ASSERT_EQ(normal.first_round(), "");
    const long peak_before = proc_status_kib(service->pid(), "VmHWM");

    // One host of the crowd's own, as an attacker's is.
    Crowd crowd(port, tls, 300, kCrowdHost);
    for (std::size_t i = 0; i < kind.members; ++i) crowd.add(kind.member);
    crowd.start();
    crowd.wait_opened();
    // Past the budget: the crowd is being shed, and comes back.
    ASSERT_TRUE(crowd.wait_ended(kind.members / 4)) << "the crowd was not shed";
    normal.start();

    std::vector<Pushed> pushed(std::size(pushes));
    std::vector<std::string> batches;
    std::vector<std::thread> pushing;
    for (std::size_t i = 0; i < std::size(pushes); ++i) batches.push_back("crowded-" + std::to_string(++batch));
    // Two computers of the clinic, one on a slow line and one on a fast
    // one, each pushing its batches one after the other.
    for (const std::size_t rate : {64 * kKibi, kMebi}) {
      pushing.emplace_back([&, rate] {
        for (std::size_t i = 0; i < std::size(pushes); ++i) {
          if (pushes[i].rate == rate) pushed[i] = push_at(port, tls, c.device, batches[i], pushes[i].size, rate);
        }
      });
    }
    for (auto& t : pushing) t.join();
    const long peak = proc_status_kib(service->pid(), "VmHWM");
    normal.stop();
    crowd.stop();
    // Stopped, the service logs what it counted: the crowd's host was shed.
    nginx.reset();
    service.reset();
    std::ifstream logged(log_file);
    const std::string log((std::istreambuf_iterator<char>(logged)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find(std::string("shed for room from ") + kCrowdHost + " ("), std::string::npos) << log.substr(0, 3000);

    std::string figures;
    for (std::size_t i = 0; i < std::size(pushes); ++i) {
      const std::string what = std::to_string(pushes[i].size) + " bytes at " + std::to_string(pushes[i].rate) + " B/s";
      figures += what + ": " + pushed[i].tries + "; ";
      EXPECT_GE(pushed[i].stored_at, 1) << what << " never stored: " << pushed[i].tries;
      EXPECT_LE(pushed[i].stored_at, 2) << what << " stored only at try " << pushed[i].stored_at << ": " << pushed[i].tries;
      EXPECT_TRUE(pushed[i].all_answered) << what << ": " << pushed[i].tries;
      if (pushed[i].stored_at > 0) {
        EXPECT_EQ(sql("SELECT count(*) FROM batches WHERE org_id = $1 AND id = $2", {c.org, batches[i]}).integer(0, 0), 1)
            << what;
      }
    }
    for (const std::string& failure : normal.failures()) ADD_FAILURE() << "the clinic's client: " << failure;
    // The budget, and a margin for what the request threads and the database's results take.
    if (kMemoryFiguresHold) {
      EXPECT_LT(peak - peak_before, static_cast<long>(kShedBudget / kKibi) + 32 * 1024)
          << "peak " << peak << " KiB, " << peak_before << " KiB before";
    }
    const std::string key = std::string(kind.name);
    RecordProperty(key + ": pushes", figures);
    RecordProperty(key + ": crowd", std::to_string(crowd.tries()) + " connections, " + std::to_string(crowd.busy()) +
                                        " answered 503");
    RecordProperty(key + ": peak", std::to_string(peak_before) + " KiB before, " + std::to_string(peak) + " KiB");
    RecordProperty(key + ": slowest", normal.slowest_text());
    std::string tallied;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(std::string(" from ") + kCrowdHost) != std::string::npos) tallied += line + "; ";
    }
    RecordProperty(key + ": tally", tallied);
  }
}

}  // namespace
}  // namespace vx::cloudsvc::testing
