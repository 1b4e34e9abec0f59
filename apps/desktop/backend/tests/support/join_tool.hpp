#pragma once
// Test support for two computers of one clinic: the join tool that makes the
// second folder a joined copy of the first (with the clinic's key), the two
// made known to the stand-in of the service, and a poll for what the
// programs do on their own.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "running_program.hpp"
#include "standin_process.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace vx::app::testing {

// Runs the join tool on the stopped programs' folders with `machine_key_env`
// added; its one line of JSON (the clinic and both devices), or null.
inline nlohmann::json run_join_tool(const std::filesystem::path& first, const std::filesystem::path& second,
                                    const std::string& machine_key_env) {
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
  return nlohmann::json::parse(text, nullptr, false);
}

// Polls `probe` every half second until it holds or `limit` passes.
inline bool eventually(std::chrono::seconds limit, const std::function<bool()>& probe) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return probe();
}

// Two stopped computers of one new clinic, the second joined to the first,
// both known to the stand-in; `env` starts either on the stand-in.
struct TwoCloudComputers {
  TempDir a_root, b_root;
  std::string machine;
  std::vector<std::string> env;
};

inline ::testing::AssertionResult prepare_two_cloud_computers(const standin::StandinProcess& cloud, TwoCloudComputers& two) {
  two.machine = "QUILLORA_MACHINE_KEY=" + (two.a_root.path() / "machine.key").string();
  {
    Running a(two.a_root.path(), {two.machine});
    if (!a.ready()) return ::testing::AssertionFailure() << "the first computer did not start";
    if (a.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status != 200 ||
        a.post("recovery_skip").status != 200)
      return ::testing::AssertionFailure() << "the clinic was not made";
  }
  {
    Running b(two.b_root.path(), {two.machine});
    if (!b.ready()) return ::testing::AssertionFailure() << "the second computer did not start";
  }
  const nlohmann::json joined = run_join_tool(two.a_root.path() / "Quillora", two.b_root.path() / "Quillora", two.machine);
  if (!joined.is_object()) return ::testing::AssertionFailure() << "the join tool failed";
  for (const nlohmann::json& device : joined["devices"]) {
    if (!cloud.control("device", {{"deviceId", device["deviceId"]}, {"publicKey", device["publicKey"]},
                                  {"orgId", joined["orgId"]}})
             .is_object())
      return ::testing::AssertionFailure() << "the stand-in refused a device";
  }
  two.env = {two.machine, "QUILLORA_CLOUD_URL=" + cloud.url(), "QUILLORA_CLOUD_KEY=" + cloud.api_key(),
             "QUILLORA_CLOUD_CA=" + cloud.ca_file()};
  return ::testing::AssertionSuccess();
}

// The owner signed in on both; the second has the clinic's users only after
// its first cycle with the relay.
inline ::testing::AssertionResult owner_signed_in_on_both(Running& a, Running& b) {
  if (a.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status != 200)
    return ::testing::AssertionFailure() << "no sign-in on the first computer";
  Answer login;
  if (!eventually(std::chrono::seconds(60), [&] {
        login = b.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}});
        return login.status == 200;
      }))
    return ::testing::AssertionFailure() << "no sign-in on the second computer: " << login.text;
  return ::testing::AssertionSuccess();
}

}  // namespace vx::app::testing
