// The lines an operator watches: refused signatures and throttled sign-ins,
// one line a minute for each kind and source with how many there were, and a
// call slower than the configured threshold, each naming the function and the
// address and nothing the caller sent.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "service_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

class WatchLogTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    config_.slow_ms = 500;
    // Each reading of the clock moves it on by `step_ms_`: a call then takes
    // two readings' worth of time.
    service_ = std::make_unique<Service>(
        config_, *pool_, notices_, [this] { return now_ms_.fetch_add(step_ms_.load()); },
        [this](Priority priority, const std::string& text) {
          std::lock_guard lock(mutex_);
          lines_.push_back(prefixed_line(priority, text));
        });
  }

  std::vector<std::string> lines_with(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) found.push_back(l);
    }
    return found;
  }

  std::atomic<std::int64_t> step_ms_{0};
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(WatchLogTest, RefusedSignaturesAreCountedByReasonAndAddressInOneLineAMinute) {
  const Clinic c = clinic("owner@clinic.test", vx::core::new_uuid7_text());
  const Signer stranger = new_signer();
  const json list = {{"action", "list"}, {"since", json::object()}};
  struct Case {
    const char* name;
    std::function<Reply()> call;
    const char* line;  // after the priority
    int times;
  };
  const Case cases[] = {
      {"unknown computer", [&] { return call_json(stranger, "sync-pull", list); },
       "refused signature: /functions/v1/sync-pull unknown_device from 192.0.2.10 (3 times)", 3},
      {"wrong key", [&] {
         Signer forged = new_signer();
         forged.device_id = c.device.device_id;
         return call_json(forged, "sync-pull", list);
       }, "refused signature: /functions/v1/sync-pull bad_signature from 192.0.2.10 (1 time)", 1},
      {"no signature", [&] {
         return send(Call{"POST", "/functions/v1/blob-get", {}, {{"content-type", "application/json"}}, "{}", ""});
       }, "refused signature: /functions/v1/blob-get bad_auth from 192.0.2.10 (5 times)", 5},
      {"no signature from another address", [&] {
         return send(Call{"POST", "/functions/v1/blob-get", {}, {{"content-type", "application/json"}}, "{}", "198.51.100.7"});
       }, "refused signature: /functions/v1/blob-get bad_auth from 198.51.100.7 (2 times)", 2},
  };
  const std::int64_t first = now_ms_.load();
  for (const Case& k : cases) {
    for (int i = 0; i < k.times; ++i) EXPECT_EQ(k.call().status, 401) << k.name;
  }
  // An accepted call and a refusal that is no signature's are not counted.
  EXPECT_EQ(call_json(c.device, "sync-pull", list).status, 200);
  EXPECT_EQ(call_json(c.device, "sync-pull", {{"action", "nonsense"}}).status, 400);
  // Nothing before the minute is over, and one line for each kind and address once it is.
  now_ms_ = first + RefusalTally::kIntervalMs - 1;
  service_->log_refusals_due();
  EXPECT_TRUE(lines_with("refused signature").empty());
  now_ms_ = first + RefusalTally::kIntervalMs;
  EXPECT_EQ(call_json(c.device, "sync-pull", list).status, 200);
  for (const Case& k : cases) EXPECT_EQ(lines_with(k.line).size(), 1u) << k.name;
  EXPECT_EQ(lines_with("refused signature").size(), std::size(cases));
  for (const std::string& line : lines_with("refused signature")) EXPECT_TRUE(line.starts_with("<4>")) << line;

  // The next refusal counts in a minute of its own; a stop logs what it counted so far.
  EXPECT_EQ(cases[0].call().status, 401);
  service_->log_refusals_due();
  EXPECT_EQ(lines_with("unknown_device").size(), 1u);
  service_->log_all_refusals();
  EXPECT_EQ(lines_with("unknown_device from 192.0.2.10 (1 time)").size(), 1u);
}

TEST_F(WatchLogTest, AProberOfManyAddressesIsCountedWithinABound) {
  const auto refuse_from = [&](const std::string& address) {
    return send(Call{"POST", "/functions/v1/blob-get", {}, {{"content-type", "application/json"}}, "{}", address});
  };
  const std::size_t sources = RefusalTally::kMostCounted + 5;
  for (std::size_t i = 0; i < sources; ++i) {
    EXPECT_EQ(refuse_from("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256)).status, 401);
  }
  service_->log_all_refusals();
  EXPECT_EQ(lines_with("refused signature").size(), RefusalTally::kMostCounted + 1);
  EXPECT_EQ(lines_with("bad_auth from other addresses (5 times)").size(), 1u);
}

TEST_F(WatchLogTest, AThrottledSignInIsCountedWithoutTheAccount) {
  owner("owner@clinic.test", "correct horse");
  for (int i = 0; i < 10; ++i) sign_in("owner@clinic.test", "guess");
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
  service_->log_refusals_due();
  EXPECT_TRUE(lines_with("throttled").empty());
  now_ms_ += RefusalTally::kIntervalMs;
  service_->log_refusals_due();
  const auto found = lines_with("throttled sign-in");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "<4>throttled sign-in: /auth/v1/token from 192.0.2.10 (2 times)");
}

TEST_F(WatchLogTest, CallsAtOrAboveTheThresholdAreLoggedAsSlow) {
  const Clinic c = clinic("owner@clinic.test", vx::core::new_uuid7_text());
  step_ms_ = 100;  // well under the threshold
  EXPECT_EQ(call_json(c.device, "sync-pull", {{"action", "list"}, {"since", json::object()}}).status, 200);
  EXPECT_TRUE(lines_with("slow call").empty());
  step_ms_ = 300;  // two readings: 600 ms
  const Reply r = call_json(c.device, "sync-pull", {{"action", "list"}, {"since", json::object()}});
  EXPECT_EQ(r.status, 200) << r.raw;
  const auto found = lines_with("slow call");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].starts_with("<4>slow call: POST /functions/v1/sync-pull 200 in 600 ms")) << found[0];
  // A refused sign-in takes the password check's time by design: not slow.
  step_ms_ = 0;
  owner("second@clinic.test", "correct horse");
  step_ms_ = 300;
  EXPECT_EQ(sign_in("second@clinic.test", "guess").status, 400);
  EXPECT_EQ(lines_with("slow call").size(), 1u);
  // A stored object is named by its route alone.
  (void)send(Call{"GET", "/__storage/" + c.org + "/batch/x", {{"expires", "1"}, {"sig", "secret-looking"}}, {}, "", ""});
  const auto storage = lines_with("/__storage/");
  ASSERT_EQ(storage.size(), 1u);
  EXPECT_EQ(storage[0].find(c.org), std::string::npos) << storage[0];
  EXPECT_EQ(storage[0].find("secret-looking"), std::string::npos) << storage[0];
}

}  // namespace
}  // namespace vx::cloudsvc::testing
