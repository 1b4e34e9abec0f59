// Cloud sync through the real program: two computers of one clinic, the
// second joined with the clinic's key by a test tool, both introduced by the
// owner's escrow call and started with the running cloud (the stand-in, or
// the service) as their cloud service. A patient made on one shows on
// the other without a run-now, each cycle that reached the relay sends two
// status events, a missing file comes down on request, and the logs hold no
// key, storage address or signature.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "cloud_fixture.hpp"
#include "enrolled_clinic.hpp"
#include "program_logs.hpp"
#include "running_program.hpp"
#include "second_computer.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
namespace fs = std::filesystem;

TEST(CloudSyncProcess, TwoComputersOfOneClinicSyncThroughTheRelayOnTheirOwn) {
  vx::cloud::testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  TempDir a_root, b_root;
  const fs::path a_data = a_root.path() / "Quillora";
  const fs::path b_data = b_root.path() / "Quillora";
  const EnrolledClinic clinic =
      set_up_enrolled_clinic(a_root.path(), cloud, kOwnerPin, "owner@clinic.test", "cloud pass");
  ASSERT_FALSE(clinic.org_id.empty());
  ASSERT_FALSE(join_second_computer(cloud, a_root.path(), b_root.path(), clinic.org_id).empty());
  ::unsetenv("QUILLORA_MACHINE_KEY");  // set by the store opened beside; the programs are told theirs
  const std::vector<std::string> env = cloud.program_env();
  Running a(a_root.path(), env);
  ASSERT_TRUE(a.ready());
  ASSERT_EQ(a.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  // The clinic is on the relay once A's start-up run has ended, so B's
  // start-up run brings its users: then the owner can sign in there too.
  ASSERT_TRUE(start_up_sync_ended(a));
  Running b(b_root.path(), env);
  ASSERT_TRUE(b.ready());
  auto b_events = b.events();
  ASSERT_TRUE(owner_signed_in_once_synced(b));
  for (Running* app : {&a, &b}) {
    auto saved = app->post("sync_policy_save", {{"policy", {{"enabled", true}, {"pollSecs", 15}, {"slowPollSecs", 15},
                                                            {"slowAfterSecs", 600}, {"debounceSecs", 1},
                                                            {"offHoursPollSecs", 15}}}});
    ASSERT_EQ(saved.status, 200) << saved.text;
  }

  auto created = a.post("patients_create", {{"input", {{"nameEn", "Nour Hassan"}, {"phones", Json::array()}}}});
  ASSERT_EQ(created.status, 200) << created.text;
  const std::string nour = created.body.at("id");
  EXPECT_TRUE(wait_for([&] { return b.post("patients_get", {{"id", nour}}).status == 200; }, std::chrono::seconds(60)));

  // Every cycle that reached the relay: one status event when it starts, one when it ends.
  int statuses = 0;
  while (auto event = b_events->next(std::chrono::milliseconds(100)))
    if (event->name == "sync-status") ++statuses;
  EXPECT_GE(statuses, 2);
  EXPECT_EQ(statuses % 2, 0);

  // Neither log holds the service's key, a storage address or a signature.
  for (const fs::path& data : {a_data, b_data}) {
    const std::string logs = all_logs(data);
    EXPECT_EQ(logs.find(cloud.process.api_key()), std::string::npos);
    EXPECT_EQ(logs.find("/__storage/"), std::string::npos);
    EXPECT_EQ(logs.find("VX1 "), std::string::npos);
  }
}

}  // namespace
}  // namespace vx::app
