// The issuer takeover with the real program over its transport and the
// running cloud (the stand-in or the service), which grants one device per
// epoch: the secret checked before any request, a failed pull, the claim's refusals and
// faults, the number fifty past the highest known, and the issuer itself
// answered without a claim.

#include <gtest/gtest.h>

#include "owner_cloud_clinic.hpp"
#include "running_program.hpp"
#include "store_beside.hpp"
#include "sync_runs.hpp"

namespace vx::app::testing {
namespace {

class IssuerTakeoverProcess : public OwnerCloudClinic {
 protected:
  // The claims the stand-in saw (the service keeps them in its database); null on the service.
  Json issuer() const { return cloud_.standin() ? cloud_.process.state().at("issuer") : Json(); }
};

const Json kTakeover = {{"secret", kOwnerPin}, {"withoutCloud", false}};

TEST_F(IssuerTakeoverProcess, TheRoleIsClaimedOncePerEpochAndNumberingSkipsFifty) {
  {
    // Another computer was the issuer; it had given out up to 120, and 135 has synced.
    Beside store(root_.path());
    ASSERT_TRUE(store.open());
    store.insert("patients", {{"name_en", std::string("Seen")}, {"file_number", std::int64_t{135}}});
    store.as_sync("UPDATE file_number_state SET issuer_device_id = 'lost-laptop', epoch = 4, last_issued = 120");
  }
  auto signed_in_a = signed_in();
  Running& a = *signed_in_a;
  // The program's own start-up run would otherwise take the first scripted
  // fault below, aimed at the takeover's pull, whenever it came late.
  ASSERT_TRUE(syncs_only_when_asked(a));

  const Json before = issuer();
  EXPECT_EQ(a.post("issuer_takeover", {{"secret", "00000"}, {"withoutCloud", false}}).code(), "bad_credentials");
  EXPECT_EQ(issuer(), before) << "no claim for a wrong secret";

  struct Refusal {
    const char* name;
    const char* target;
    Json fault;
    std::string code;
  };
  const std::vector<Refusal> refusals = {
      {"a failed pull", "sync-pull:list", {{"status", 503}, {"body", R"({"error":"internal"})"}}, "takeover_needs_online"},
      {"the relay down for the claim", "sync-push:issuer_claim", {{"status", 503}, {"body", R"({"error":"internal"})"}},
       "sync_offline"},
      {"the claim refused", "sync-push:issuer_claim", {{"status", 403}, {"body", R"({"error":"forbidden"})"}},
       "sync_refused"},
      {"another computer holds the epoch", "sync-push:issuer_claim",
       {{"status", 200}, {"body", R"({"granted":false,"holder":"other","latest_epoch":5})"}}, "takeover_taken"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    if (!cloud_.standin()) break;  // scripted answers are the stand-in's
    ASSERT_TRUE(cloud_.process.fault(r.target, "status", r.fault));
    auto refused = a.post("issuer_takeover", kTakeover);
    EXPECT_EQ(refused.code(), r.code) << refused.text;
    EXPECT_EQ(refused.body.at("message"), "validation failed: " + r.code);
    EXPECT_EQ(a.post("issuer_overview").body.at("status").at("issuerDeviceId"), "lost-laptop");
  }

  auto taken = a.post("issuer_takeover", kTakeover);
  ASSERT_EQ(taken.status, 200) << taken.text;
  const Json& status = taken.body.at("status");
  EXPECT_EQ(status.at("issuerDeviceId"), device_);
  EXPECT_EQ(status.at("isIssuer"), true);
  EXPECT_EQ(status.at("epoch"), 5);
  EXPECT_EQ(status.at("lastIssued"), 185);
  EXPECT_EQ(status.at("next"), 186);
  EXPECT_EQ(taken.body.at("cloudAvailable"), true);
  if (cloud_.standin()) {
    EXPECT_EQ(issuer(), (Json{{"holder", device_}, {"latestEpoch", 5}, {"claims", 1}}));
  }

  // The issuer's own takeover claims nothing: a claim would spend epoch 6,
  // which a later takeover by another computer would then be refused.
  EXPECT_EQ(a.post("issuer_takeover", kTakeover).code(), "already_issuer");
  if (cloud_.standin()) {
    EXPECT_EQ(issuer().at("claims"), 1);
  }
  EXPECT_EQ(a.post("issuer_overview").body.at("status").at("epoch"), 5);
}

TEST_F(IssuerTakeoverProcess, WithoutTheCloudOnlyTheOwnersWordWillDo) {
  {
    Beside store(root_.path());
    ASSERT_TRUE(store.open());
    store.as_sync("UPDATE file_number_state SET issuer_device_id = 'lost-laptop', epoch = 2, last_issued = 200");
  }
  auto signed_in_a = signed_in(false);
  Running& a = *signed_in_a;
  EXPECT_EQ(a.post("issuer_overview").body.at("cloudAvailable"), false);
  EXPECT_EQ(a.post("issuer_takeover", kTakeover).code(), "takeover_needs_online");
  auto taken = a.post("issuer_takeover", {{"secret", kOwnerPin}, {"withoutCloud", true}});
  ASSERT_EQ(taken.status, 200) << taken.text;
  EXPECT_EQ(taken.body.at("status").at("lastIssued"), 250);
  EXPECT_EQ(taken.body.at("status").at("epoch"), 3);
}

}  // namespace
}  // namespace vx::app::testing
