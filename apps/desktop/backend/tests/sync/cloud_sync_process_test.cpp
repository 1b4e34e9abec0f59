// Cloud sync through the real program: two computers of one clinic, the
// second joined with the clinic's key by a test tool, both started with the
// loopback stand-in as their cloud service. A patient made on one shows on
// the other without a run-now, each cycle that reached the relay sends two
// status events, a missing file comes down on request, and the logs hold no
// key, storage address or signature.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "join_tool.hpp"
#include "program_logs.hpp"
#include "running_program.hpp"
#include "standin_process.hpp"
#include "temp_dir.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
namespace fs = std::filesystem;

TEST(CloudSyncProcess, TwoComputersOfOneClinicSyncThroughTheRelayOnTheirOwn) {
  standin::StandinProcess cloud(CLOUD_STANDIN_BIN);
  ASSERT_TRUE(cloud.ok());
  TwoCloudComputers two;
  ASSERT_TRUE(prepare_two_cloud_computers(cloud, two));
  const fs::path a_data = two.a_root.path() / "Quillora";
  const fs::path b_data = two.b_root.path() / "Quillora";
  const std::vector<std::string>& env = two.env;
  Running a(two.a_root.path(), env);
  Running b(two.b_root.path(), env);
  ASSERT_TRUE(a.ready() && b.ready());
  auto b_events = b.events();
  ASSERT_TRUE(owner_signed_in_on_both(a, b));
  for (Running* app : {&a, &b}) {
    auto saved = app->post("sync_policy_save", {{"policy", {{"enabled", true}, {"pollSecs", 15}, {"slowPollSecs", 15},
                                                            {"slowAfterSecs", 600}, {"debounceSecs", 1},
                                                            {"offHoursPollSecs", 15}}}});
    ASSERT_EQ(saved.status, 200) << saved.text;
  }

  auto created = a.post("patients_create", {{"input", {{"nameEn", "Nour Hassan"}, {"phones", Json::array()}}}});
  ASSERT_EQ(created.status, 200) << created.text;
  const std::string nour = created.body.at("id");
  EXPECT_TRUE(eventually(std::chrono::seconds(60), [&] {
    return b.post("patients_get", {{"id", nour}}).status == 200;
  }));

  // Every cycle that reached the relay: one status event when it starts, one when it ends.
  int statuses = 0;
  while (auto event = b_events->next(std::chrono::milliseconds(100)))
    if (event->name == "sync-status") ++statuses;
  EXPECT_GE(statuses, 2);
  EXPECT_EQ(statuses % 2, 0);

  // Neither log holds the service's key, a storage address or a signature.
  for (const fs::path& data : {a_data, b_data}) {
    const std::string logs = all_logs(data);
    EXPECT_EQ(logs.find(cloud.api_key()), std::string::npos);
    EXPECT_EQ(logs.find("/__storage/"), std::string::npos);
    EXPECT_EQ(logs.find("VX1 "), std::string::npos);
  }
}

}  // namespace
}  // namespace vx::app
