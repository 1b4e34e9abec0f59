// The places for bodies over 1 MiB, against the service serving TLS itself:
// a computer holds one at a time and a clinic half of them, so one device
// id (which every sync file names) cannot keep every other clinic's large
// push out; and a large body keeps its place only while it keeps the rate
// a real upload keeps.
#include <gtest/gtest.h>

#include <poll.h>

#include "front_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

using LargeBodiesTest = FrontTest;

constexpr std::size_t kPush = std::size_t{8} << 20;

// A binary push of `kPush` bytes by `device`: its header and body.
std::pair<std::string, std::string> push_of(const Signer& device, const std::string& batch) {
  const std::int64_t now = wall_clock_ms();
  const json meta = {{"id", batch}, {"origin", device.device_id}, {"from_seq", 0}, {"to_seq", 1},
                     {"created_at", now},  {"max_hlc_ms", now}};
  std::string body = push_body(meta, "");
  body.resize(kPush, 'z');
  return {signed_head("sync-push", "application/octet-stream", auth_value(device, "sync-push", now, new_nonce(), body),
                      body.size()),
          body};
}

TEST_F(LargeBodiesTest, AComputerHoldsOnePlaceAClinicHalfAndAnotherClinicsPushGoesThrough) {
  Clinic a = wall_clock_clinic("owner@a.test", "org-a");
  Signer a2 = new_signer(), a3 = new_signer();
  ASSERT_TRUE(enrol(a2, a.token, a.org));
  ASSERT_TRUE(enrol(a3, a.token, a.org));
  Clinic b = wall_clock_clinic("owner@b.test", "org-b");
  // Four places; a clinic's share is two.
  Program service({}, four_large_places_env());
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  auto client_tls = trusting_client();

  // Clinic A's first computer starts four large pushes at once, its second
  // and third one each; each sends its header and the first part of its body.
  struct Started {
    const char* who;
    std::unique_ptr<TlsLink> link;
    bool answered = false;
  };
  std::vector<Started> started;
  const auto start = [&](const char* who, const Signer& device, int n) {
    const auto [head, body] = push_of(device, vx::core::new_uuid7_text());
    started.push_back({who, std::make_unique<TlsLink>(port, client_tls.get())});
    ASSERT_TRUE(started.back().link->ok()) << who << " " << n;
    ASSERT_TRUE(started.back().link->send(head + body.substr(0, 64 << 10))) << who << " " << n;
  };
  for (int i = 0; i < 4; ++i) start("A's first computer", a.device, i);
  start("A's second computer", a2, 0);
  start("A's third computer", a3, 0);
  // Four are told to come back: three of the first computer's (it holds
  // one place), and whichever of the second and third came past the
  // clinic's share.
  int refused = 0, refused_first = 0;
  while (refused < 4) {
    std::vector<pollfd> polled;
    std::vector<Started*> which;
    for (Started& s : started) {
      if (s.answered) continue;
      polled.push_back({s.link->fd(), POLLIN, 0});
      which.push_back(&s);
    }
    // The patience is for a service that never answers.
    ASSERT_GT(::poll(polled.data(), polled.size(), 60'000), 0) << refused << " of the four expected were refused";
    for (std::size_t k = 0; k < polled.size(); ++k) {
      if (polled[k].revents == 0) continue;
      Started& s = *which[k];
      const std::string answer = s.link->answer();
      s.answered = true;
      ++refused;
      if (std::string_view(s.who) == "A's first computer") ++refused_first;
      EXPECT_EQ(status_of(answer), 503) << s.who << ": " << answer.substr(0, 300);
      EXPECT_EQ(error_of(answer), "unavailable") << s.who;
      EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << s.who;
    }
  }
  EXPECT_EQ(refused_first, 3);

  // Clinic B's large push goes through while A's two trickle on.
  TlsLink push(port, client_tls.get());
  ASSERT_TRUE(push.ok());
  const auto [head, body] = push_of(b.device, "b-batch");
  ASSERT_TRUE(push.send(head + body));
  const std::string answer = push.answer();
  EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
  EXPECT_NE(answer.find("\"accepted\""), std::string::npos) << answer.substr(0, 300);
  int still_held = 0;
  for (Started& s : started) {
    if (!s.answered && !s.link->spoke(0)) ++still_held;
  }
  EXPECT_EQ(still_held, 2);
  EXPECT_EQ(sql("SELECT count(*) FROM batches WHERE org_id = $1", {b.org}).integer(0, 0), 1);
}

TEST_F(LargeBodiesTest, ALargeBodyKeepsItsPlaceOnlyWhileItKeepsTheRateOfARealUpload) {
  Clinic a = wall_clock_clinic();
  // A second's grace, then 1 MiB a second; a body that falls behind has its
  // connection closed and its place given back.
  Program service({}, tls_env({"QUILLORA_SERVICE_WORKERS=4", "QUILLORA_SERVICE_UPLOAD_MAX_MIB=16",
                                "QUILLORA_SERVICE_REQUEST_TIMEOUT_S=1", "QUILLORA_SERVICE_LARGE_BODY_MIN_BYTES_PER_S=1048576"}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  auto client_tls = trusting_client();

  // 64 KiB a second: four times the minimum rate of any body, far below a large one's.
  const auto [slow_head, slow_body] = push_of(a.device, "slow");
  TlsLink slow(port, client_tls.get());
  ASSERT_TRUE(slow.ok());
  ASSERT_TRUE(slow.send(slow_head));
  std::size_t sent = 0;
  bool closed = false;
  while (sent < slow_body.size() && !closed) {
    if (!slow.send(std::string_view(slow_body).substr(sent, 16 << 10))) break;
    sent += 16 << 10;
    // The service closes it (or says why) once it is behind.
    closed = slow.spoke(250);
  }
  // It ended before its whole body went: not answered as a push, and nothing of it kept.
  EXPECT_LT(sent, slow_body.size()) << "a body at 64 KiB a second kept its place";
  EXPECT_NE(status_of(slow.answer()), 200);
  EXPECT_EQ(sql("SELECT count(*) FROM batches WHERE org_id = $1 AND id = 'slow'", {a.org}).integer(0, 0), 0);

  // The computer's place is back: its push at a real upload's pace (8 MiB
  // in pieces, the grace long past before the last) is stored.
  const auto [head, body] = push_of(a.device, "paced");
  TlsLink paced(port, client_tls.get());
  ASSERT_TRUE(paced.ok());
  ASSERT_TRUE(paced.send(head));
  for (std::size_t at = 0; at < body.size(); at += 512 << 10) {
    ASSERT_TRUE(paced.send(std::string_view(body).substr(at, 512 << 10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string answer = paced.answer();
  EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
  EXPECT_EQ(sql("SELECT count(*) FROM batches WHERE org_id = $1 AND id = 'paced'", {a.org}).integer(0, 0), 1);
}

}  // namespace
}  // namespace vx::cloudsvc::testing
