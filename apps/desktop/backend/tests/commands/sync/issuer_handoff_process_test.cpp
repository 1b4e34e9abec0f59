// Cancelling a hand-off the other computer already accepted, with two
// computers of one clinic and the loopback stand-in of the service: the
// cancel pulls once first and refuses, so the two never give the same numbers.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "join_tool.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

Json handoff_sync_policy(bool enabled) {
  return {{"enabled", enabled}, {"pollSecs", 15},       {"slowPollSecs", 15},
          {"slowAfterSecs", 600}, {"debounceSecs", 1}, {"offHoursPollSecs", 15}};
}

TEST(IssuerHandoffProcess, ACancelAfterTheAcceptanceArrivedIsRefused) {
  standin::StandinProcess cloud(CLOUD_STANDIN_BIN);
  ASSERT_TRUE(cloud.ok());
  TwoCloudComputers two;
  ASSERT_TRUE(prepare_two_cloud_computers(cloud, two));
  Running a(two.a_root.path(), two.env);
  Running b(two.b_root.path(), two.env);
  ASSERT_TRUE(a.ready() && b.ready());
  ASSERT_TRUE(owner_signed_in_on_both(a, b));
  // A syncs only when told, so the acceptance reaches it through the cancel's own pull.
  ASSERT_EQ(a.post("sync_policy_save", {{"policy", handoff_sync_policy(false)}}).status, 200);
  ASSERT_EQ(b.post("sync_policy_save", {{"policy", handoff_sync_policy(true)}}).status, 200);
  const std::string a_device = a.post("bootstrap").body.at("deviceId");
  const std::string b_device = b.post("bootstrap").body.at("deviceId");

  auto begun = a.post("issuer_handoff_begin", {{"targetDeviceId", b_device}});
  ASSERT_EQ(begun.status, 200) << begun.text;
  ASSERT_TRUE(eventually(std::chrono::seconds(60), [&] { return a.post("sync_run_now").status == 200; }));
  ASSERT_TRUE(eventually(std::chrono::seconds(60), [&] {
    (void)b.post("sync_run_now");
    return b.post("issuer_overview").body.at("status").at("handoffToDeviceId") == b_device;
  }));
  auto accepted = b.post("issuer_handoff_accept");
  ASSERT_EQ(accepted.status, 200) << accepted.text;
  ASSERT_TRUE(eventually(std::chrono::seconds(60), [&] { return b.post("sync_run_now").status == 200; }));
  ASSERT_EQ(a.post("issuer_overview").body.at("status").at("issuerDeviceId"), a_device) << "A has not pulled yet";

  auto cancelled = a.post("issuer_handoff_cancel");
  EXPECT_EQ(cancelled.code(), "handoff_accepted") << cancelled.text;
  const Json status = a.post("issuer_overview").body.at("status");
  EXPECT_EQ(status.at("issuerDeviceId"), b_device);
  EXPECT_EQ(status.at("isIssuer"), false);
  EXPECT_EQ(a.post("patients_create", {{"input", {{"nameEn", "Nour"}, {"phones", Json::array()}}}}).code(), "not_issuer");
  auto numbered = b.post("patients_create", {{"input", {{"nameEn", "Omar"}, {"phones", Json::array()}}}});
  ASSERT_EQ(numbered.status, 200) << numbered.text;
}

}  // namespace
}  // namespace vx::app
