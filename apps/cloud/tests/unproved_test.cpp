// What strangers can make the service hold before their sender is proved:
// every route that takes a body, with every kind of header a stranger can
// send, from thousands of connections trickling their bodies at the
// minimum rate, against the service serving TLS itself. What they hold
// stays within the budget, every check the header allows is answered from
// the header, a clinic's own client is answered throughout, and the memory
// is given back once they are gone.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "crowd.hpp"
#include "front_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

using UnprovedTest = FrontTest;

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST_F(UnprovedTest, WhatStrangersHoldStaysWithinTheBudgetAndTheClinicsOwnClientIsAnsweredThroughout) {
  // Thousands of connections, and the test's own descriptors for them.
  ASSERT_TRUE(descriptors_for(4096)) << "the test's limit on open files is below 4,096";
  Clinic c = wall_clock_clinic();
  const Signer revoked = revoked_device(c);
  const Nonce used = used_nonce(c.device);
  const std::string expired = owner("expired@clinic.test");
  sql("UPDATE sessions SET expires_ms = 1 WHERE account_id = (SELECT id FROM accounts WHERE email = $1)",
      {std::string("expired@clinic.test")});

  constexpr std::size_t kBudget = 32 * kMiB;
  // Slow enough that no body trickled at it comes whole while the test runs.
  constexpr std::size_t kMinRate = 1024;
  Program service({}, tls_env({"QUILLORA_SERVICE_WORKERS=4", "QUILLORA_SERVICE_UNPROVED_BYTES=" + std::to_string(kBudget),
                                "QUILLORA_SERVICE_BODY_MIN_BYTES_PER_S=" + std::to_string(kMinRate)}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);

  // The clinic's own client, answered before anything else comes.
  NormalClient normal(port, "owner@clinic.test", "owner-password", c.device);
  ASSERT_EQ(normal.first_round(), "");
  const long peak_before = proc_status_kib(service.pid(), "VmHWM");
  const long rss_before = proc_status_kib(service.pid(), "VmRSS");
  ASSERT_GT(peak_before, 0);

  // Each kind of header a stranger has: no signature, junk, a device the
  // service does not know (alone, or with a junk or an expired owner's
  // session for the key-escrow call that could introduce it), a revoked
  // one, a stale time, a used nonce, and a real device's id with a
  // signature over another body (which only the body can show).
  const std::int64_t now = wall_clock_ms();
  struct Kind {
    const char* name;
    std::function<std::string(const std::string& function)> auth;
    std::string bearer;
    const char* refusal;  // of a signed call; null: only its body can refuse it
  };
  const auto signed_by = [&](const Signer& s, std::int64_t ts, std::optional<Nonce> nonce = std::nullopt) {
    return [&s, ts, nonce](const std::string& f) { return auth_value(s, f, ts, nonce.value_or(new_nonce()), "another body"); };
  };
  const Signer made_up = new_signer();
  const Kind kinds[] = {
      {"no signature", nullptr, "", "bad_auth"},
      {"junk", [](const std::string&) { return std::string("VX1 junk"); }, "", "bad_auth"},
      {"a made-up device", signed_by(made_up, now), "", "unknown_device"},
      {"a made-up device with a junk session", signed_by(made_up, now), "junk", "unknown_device"},
      {"a made-up device with an expired session", signed_by(made_up, now), expired, "unknown_device"},
      {"a revoked device", signed_by(revoked, now), "", "device_revoked"},
      {"a stale time", signed_by(c.device, now - 600'000), "", "stale_timestamp"},
      {"a used nonce", signed_by(c.device, now, used), "", "replay"},
      {"a real device's wrong signature", signed_by(c.device, now), "", nullptr},
  };
  // Every route that takes a body, each declaring what its bound lets it.
  struct Route {
    const char* name;
    std::string line;
    const char* type;
    std::uint64_t declared;
    const char* function;  // a device-signed function's name
  };
  const Route routes[] = {
      {"a sign-in", "POST /auth/v1/token?grant_type=password", "application/json", 60'000, nullptr},
      {"a refresh", "POST /auth/v1/token?grant_type=refresh_token", "application/json", 60'000, nullptr},
      {"a sign-up", "POST /auth/v1/signup", "application/json", 60'000, nullptr},
      {"a factor's enrolment", "POST /auth/v1/factors", "application/json", 60'000, nullptr},
      {"the doctors' admin", "POST /functions/v1/doctor-admin", "application/json", 60'000, nullptr},
      {"a stored object", "PUT /__storage/blob-0?expires=99999999999999&sig=00", "application/octet-stream", 60'000, nullptr},
      {"key-escrow", "POST /functions/v1/key-escrow", "application/json", kMiB, "key-escrow"},
      {"sync-pull", "POST /functions/v1/sync-pull", "application/json", kMiB, "sync-pull"},
      {"sync-push", "POST /functions/v1/sync-push", "application/json", kMiB, "sync-push"},
      {"blob-get", "POST /functions/v1/blob-get", "application/json", kMiB, "blob-get"},
      {"blob-put", "POST /functions/v1/blob-put", "application/json", kMiB, "blob-put"},
      {"odk-fetch", "POST /functions/v1/odk-fetch", "application/json", kMiB, "odk-fetch"},
      {"a binary push", "POST /functions/v1/sync-push", "application/octet-stream", 4 * kMiB, "sync-push"},
      {"digest-publish", "POST /functions/v1/digest-publish", "application/json", 4 * kMiB, "digest-publish"},
      {"diag-report", "POST /functions/v1/diag-report", "application/json", 4 * kMiB, "diag-report"},
  };
  // What the header alone earns; none where only the body could tell.
  const auto expected = [](const Route& r, const Kind& k) -> std::optional<std::pair<int, std::string>> {
    const std::string line = r.line;
    if (line.find("grant_type") != std::string::npos) return std::nullopt;
    if (line.find("/signup") != std::string::npos) return std::pair{403, "signup_disabled"};
    if (line.find("/factors") != std::string::npos) return std::pair{401, "bad_jwt"};
    if (line.find("doctor-admin") != std::string::npos) return std::pair{401, "owner_login_required"};
    if (line.find("/__storage/") != std::string::npos) return std::pair{403, "forbidden"};
    // A call with no signature has the bound of an unsigned one.
    if (!k.auth) return std::pair{413, "too_large"};
    if (k.refusal == nullptr) return std::nullopt;
    return std::pair{401, std::string(k.refusal)};
  };

  // Each route with each kind once, and, once those the header refuses are
  // answered, as many times over again as make thousands.
  constexpr int kCopies = 12;
  const std::size_t cells = std::size(routes) * std::size(kinds);
  // A few hundred new connections a second: the test is of what the crowd
  // holds, not of how many handshakes a second one thread makes (a
  // machine's OpenSSL policy may have every one on P-384, a millisecond
  // or two of the waiting thread's time each).
  auto client_tls = trusting_client();
  // Strangers: a host of their own beside the clinic's.
  Crowd first(port, client_tls.get(), 300, kCrowdHost), rest(port, client_tls.get(), 300, kCrowdHost);
  std::vector<std::size_t> refused_first;
  for (int copy = 0; copy <= kCopies; ++copy) {
    for (std::size_t cell = 0; cell < cells; ++cell) {
      const Route& r = routes[cell / std::size(kinds)];
      const Kind& k = kinds[cell % std::size(kinds)];
      std::string head = r.line + " HTTP/1.1\r\nHost: cloud.test\r\napikey: " + kApiKey + "\r\nContent-Type: " + r.type +
                         "\r\nContent-Length: " + std::to_string(r.declared) + "\r\n";
      if (k.auth) head += "x-vx-auth: " + k.auth(r.function != nullptr ? r.function : "sync-pull") + "\r\n";
      if (!k.bearer.empty()) head += "authorization: Bearer " + k.bearer + "\r\n";
      head += "\r\n";
      if (copy == 0 && expected(r, k)) refused_first.push_back(cell);
      (copy == 0 ? first : rest)
          .add({head, r.declared, static_cast<std::size_t>(std::min<std::uint64_t>(r.declared / 2, 512 << 10)), kMinRate,
                static_cast<int>(cell)});
    }
  }
  normal.start();
  first.start();
  EXPECT_TRUE(first.wait_done(refused_first)) << "some header the service should refuse went unanswered";
  rest.start();
  rest.wait_opened();
  // The crowd holds what it can while the clinic's client goes on.
  normal.wait_rounds(20);
  const long peak = proc_status_kib(service.pid(), "VmHWM");
  first.stop();
  rest.stop();
  // Two rounds more: the closes came before them, and what they let go is given back.
  normal.wait_rounds(2);
  const long rss_after = proc_status_kib(service.pid(), "VmRSS");
  normal.stop();

  for (const std::string& failure : normal.failures()) ADD_FAILURE() << "the clinic's client: " << failure;
  // The budget, and a margin for what the request threads and the database's results take.
  constexpr long kMarginKib = 32 * 1024;
  if (kMemoryFiguresHold) {
    EXPECT_LT(peak - peak_before, static_cast<long>(kBudget / 1024) + kMarginKib)
        << "peak " << peak << " KiB, " << peak_before << " KiB before";
    EXPECT_LT(rss_after - rss_before, 16 * 1024) << "RSS " << rss_after << " KiB after, " << rss_before << " KiB before";
  }
  RecordProperty("connections", std::to_string(first.size() + rest.size()));
  RecordProperty("peak_before_kib", std::to_string(peak_before));
  RecordProperty("peak_kib", std::to_string(peak));
  RecordProperty("rss_before_kib", std::to_string(rss_before));
  RecordProperty("rss_after_kib", std::to_string(rss_after));
  RecordProperty("slowest", normal.slowest_text());

  // Every answer is the one the header earns, or the service's "busy" (a
  // connection shed for room, or one that found none); never one only the
  // body could give. The first of each was answered before the others
  // came: with exactly what its header earns.
  const auto check = [&](const Crowd& crowd, bool exact) {
    const std::vector<CrowdOutcome> outcomes = crowd.outcomes();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const std::size_t cell = static_cast<std::size_t>(crowd.member(i).kind);
      const Route& r = routes[cell / std::size(kinds)];
      const Kind& k = kinds[cell % std::size(kinds)];
      const CrowdOutcome& o = outcomes[i];
      const std::string what = std::string(r.name) + " with " + k.name + (exact ? " (the first)" : "");
      const auto refusal = expected(r, k);
      const bool busy = o.status == 503 && o.error == "unavailable";
      if (exact && refusal) {
        EXPECT_EQ(o.status, refusal->first) << what;
        EXPECT_EQ(o.error, refusal->second) << what;
      } else if (o.status != 0 && !busy) {
        ASSERT_TRUE(refusal.has_value()) << what << ": answered " << o.status << " " << o.error;
        EXPECT_EQ(o.status, refusal->first) << what;
        EXPECT_EQ(o.error, refusal->second) << what;
      }
    }
  };
  check(first, true);
  check(rest, false);
  int refused = 0, busy = 0, unanswered = 0;
  for (const Crowd* crowd : {&first, &rest}) {
    for (const CrowdOutcome& o : crowd->outcomes()) {
      if (o.status == 503) {
        ++busy;
      } else if (o.status != 0) {
        ++refused;
      } else {
        ++unanswered;
      }
    }
  }
  RecordProperty("refused_from_the_header", std::to_string(refused));
  RecordProperty("busy", std::to_string(busy));
  RecordProperty("unanswered", std::to_string(unanswered));
}

}  // namespace
}  // namespace vx::cloudsvc::testing
