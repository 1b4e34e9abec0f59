#pragma once
// Test support for two computers of one clinic: the join tool that makes a
// fresh data folder a joined copy of a clinic's (with the clinic's key, as a
// computer joining with the key in hand does), and the second computer so
// made and introduced to the running cloud by the owner's escrow call.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud_fixture.hpp"
#include "enrolled_device.hpp"
#include "running_program.hpp"

extern char** environ;

namespace vx::app::testing {

// Runs the join tool on the stopped programs' data folders with
// `machine_key_env` added; its one line of JSON (the clinic and both
// devices), or null.
inline Json run_join_tool(const std::filesystem::path& first, const std::filesystem::path& second,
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
  return Json::parse(text, nullptr, false);
}

// Makes the folder `second` (a fresh installation, started here once) a
// computer of the clinic set up under `first` (stopped), whose owner's
// account the cloud knows, and introduces it to the cloud. Both folders hold
// the first's machine key. The second's device id, or empty after a test
// failure.
inline std::string join_second_computer(vx::cloud::testing::TestCloud& cloud, const std::filesystem::path& first,
                                        const std::filesystem::path& second, const std::string& org) {
  std::filesystem::create_directories(second);
  std::error_code copied;
  std::filesystem::copy_file(first / "machine.key", second / "machine.key",
                             std::filesystem::copy_options::overwrite_existing, copied);
  if (copied) {
    ADD_FAILURE() << "the machine key was not copied: " << copied.message();
    return {};
  }
  {
    Running b(second, {});
    if (!b.ready()) {
      ADD_FAILURE() << "the second computer did not start";
      return {};
    }
  }
  const std::string machine_key = "QUILLORA_MACHINE_KEY=" + (first / "machine.key").string();
  const Json joined = run_join_tool(first / "Quillora", second / "Quillora", machine_key);
  if (!joined.is_object() || joined["devices"].size() != 2 || joined["orgId"] != org) {
    ADD_FAILURE() << "the join tool did not join the second computer: " << joined.dump();
    return {};
  }
  if (!enrol(cloud, second, org)) {
    ADD_FAILURE() << "the cloud did not take the second computer";
    return {};
  }
  return joined["devices"][1].value("deviceId", "");
}

}  // namespace vx::app::testing
