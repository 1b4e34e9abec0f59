// The lines an operator watches: a refused signature, a throttled sign-in
// and a call slower than the configured threshold, each once, naming the
// function and the address and nothing the caller sent.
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

TEST_F(WatchLogTest, RefusedSignaturesAreLoggedByFunctionReasonAndAddress) {
  const Clinic c = clinic("owner@clinic.test", vx::core::new_uuid7_text());
  const Signer stranger = new_signer();
  struct Case {
    const char* name;
    std::function<Reply()> call;
    const char* reason;
  };
  const Case cases[] = {
      {"unknown computer", [&] { return call_json(stranger, "sync-pull", {{"action", "list"}, {"since", json::object()}}); },
       "unknown_device"},
      {"wrong key", [&] {
         Signer forged = new_signer();
         forged.device_id = c.device.device_id;
         return call_json(forged, "sync-pull", {{"action", "list"}, {"since", json::object()}});
       }, "bad_signature"},
      {"no signature", [&] {
         return send(Call{"POST", "/functions/v1/blob-get", {}, {{"content-type", "application/json"}}, "{}", ""});
       }, "bad_auth"},
  };
  for (const Case& k : cases) {
    const Reply r = k.call();
    EXPECT_EQ(r.status, 401) << k.name << ": " << r.raw;
    const auto found = lines_with(std::string(" ") + k.reason + " ");
    ASSERT_EQ(found.size(), 1u) << k.name;
    EXPECT_TRUE(found[0].starts_with("<4>refused signature: /functions/v1/")) << found[0];
    EXPECT_NE(found[0].find("from 192.0.2.10"), std::string::npos) << found[0];
  }
  // An accepted call and a refusal that is no signature's leave no such line.
  EXPECT_EQ(call_json(c.device, "sync-pull", {{"action", "list"}, {"since", json::object()}}).status, 200);
  EXPECT_EQ(call_json(c.device, "sync-pull", {{"action", "nonsense"}}).status, 400);
  EXPECT_EQ(lines_with("refused signature").size(), 3u);
}

TEST_F(WatchLogTest, AThrottledSignInIsLoggedWithoutTheAccount) {
  owner("owner@clinic.test", "correct horse");
  for (int i = 0; i < 10; ++i) sign_in("owner@clinic.test", "guess");
  EXPECT_TRUE(lines_with("throttled").empty());
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
  const auto found = lines_with("throttled sign-in");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].starts_with("<4>throttled sign-in: /auth/v1/token from 192.0.2.10")) << found[0];
  EXPECT_EQ(found[0].find("owner@clinic.test"), std::string::npos) << found[0];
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
