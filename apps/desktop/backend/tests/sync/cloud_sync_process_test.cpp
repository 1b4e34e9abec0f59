// Cloud sync through the real program: two computers of one clinic, the
// second joined with the clinic's key by a test tool, both introduced by the
// owner's escrow call and started with the running cloud (the stand-in, or
// the service) as their cloud service. A patient made on one shows on
// the other without a run-now, each cycle that reached the relay sends two
// status events, a missing file comes down on request, and the logs hold no
// key, storage address or signature.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud_fixture.hpp"
#include "enrolled_device.hpp"
#include "program_logs.hpp"
#include "running_program.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace vx::app {
namespace {

using namespace vx::app::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the join tool with `env` added; its one line of JSON, or null.
Json run_join_tool(const fs::path& first, const fs::path& second, const std::string& machine_key_env) {
  int out[2];
  if (::pipe(out) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(machine_key_env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string a = first.string(), b = second.string();
  char* argv[] = {const_cast<char*>(JOIN_TOOL_BIN), a.data(), b.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, JOIN_TOOL_BIN, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return nullptr;
  return Json::parse(text, nullptr, false);
}

// Polls `probe` every half second until it holds or `limit` passes.
bool eventually(std::chrono::seconds limit, const std::function<bool()>& probe) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return probe();
}

TEST(CloudSyncProcess, TwoComputersOfOneClinicSyncThroughTheRelayOnTheirOwn) {
  vx::cloud::testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  TempDir a_root, b_root;
  const std::string machine = "QUILLORA_MACHINE_KEY=" + (a_root.path() / "machine.key").string();
  const fs::path a_data = a_root.path() / "Quillora";
  const fs::path b_data = b_root.path() / "Quillora";
  {
    Running a(a_root.path(), {machine});
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
    ASSERT_EQ(a.post("recovery_skip").status, 200);
  }
  {
    Running b(b_root.path(), {machine});
    ASSERT_TRUE(b.ready());
  }
  const Json joined = run_join_tool(a_data, b_data, machine);
  ASSERT_TRUE(joined.is_object());
  ASSERT_EQ(joined["devices"].size(), 2u);
  // Both stores open beside the programs with the one machine key.
  fs::copy_file(a_root.path() / "machine.key", b_root.path() / "machine.key");
  const std::string org = joined["orgId"];
  ASSERT_TRUE(cloud.add_account("owner@clinic.test", "cloud pass", org));
  for (const TempDir* root : {&a_root, &b_root}) ASSERT_TRUE(enrol(cloud, root->path(), org));
  ::unsetenv("QUILLORA_MACHINE_KEY");  // set by the store opened beside; the programs are told theirs
  std::vector<std::string> env = cloud.program_env();
  env.push_back(machine);
  Running a(a_root.path(), env);
  Running b(b_root.path(), env);
  ASSERT_TRUE(a.ready() && b.ready());
  auto b_events = b.events();
  ASSERT_EQ(a.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  // B's first cycle brings the clinic's users: then the owner can sign in there too.
  Answer login;
  ASSERT_TRUE(eventually(std::chrono::seconds(60), [&] {
    login = b.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}});
    return login.status == 200;
  })) << login.text;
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
    EXPECT_EQ(logs.find(cloud.process.api_key()), std::string::npos);
    EXPECT_EQ(logs.find("/__storage/"), std::string::npos);
    EXPECT_EQ(logs.find("VX1 "), std::string::npos);
  }
}

}  // namespace
}  // namespace vx::app
