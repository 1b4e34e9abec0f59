#pragma once
// Test support for the program's own sync runs. Soon after it starts, the
// program's ticker runs a sync by itself, and later ones follow its policy;
// a test that scripts a one-time answer of the cloud, or runs "Sync now",
// first waits for that start-up run to end and then turns the automatic
// runs off, so that what it scripts meets the call it is aimed at whatever
// the machine's speed.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "running_program.hpp"
#include "wait_for.hpp"

namespace vx::app::testing {

// Hang guard only: how long a loaded machine may take for one sync run.
inline constexpr std::chrono::seconds kSyncPatience{90};

// The owner signed in on a computer whose users arrive with its first sync run.
inline ::testing::AssertionResult owner_signed_in_once_synced(Running& app) {
  Answer login;
  if (wait_for(
          [&] {
            login = app.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}});
            return login.status == 200;
          },
          kSyncPatience))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no sign-in after the first sync run: " << login.text;
}

// Waits, signed in, for the end of the run the ticker starts by itself at
// start, whatever its outcome: the status then has a last run and no run is
// going. Gives the last status read.
inline bool start_up_sync_over(Running& app, Answer& status) {
  return wait_for(
      [&] {
        status = app.post("sync_status");
        return status.status == 200 && !status.body.at("lastRunAt").is_null() && status.body.at("busy") == false;
      },
      kSyncPatience);
}

// The same, where a start-up run that failed is a failure.
inline ::testing::AssertionResult start_up_sync_ended(Running& app) {
  Answer status;
  if (!start_up_sync_over(app, status))
    return ::testing::AssertionFailure() << "the start-up sync run did not end: " << status.text;
  if (!status.body.at("lastError").is_null())
    return ::testing::AssertionFailure() << "the start-up sync run failed: " << status.body.at("lastError");
  return ::testing::AssertionSuccess();
}

// No more automatic runs (the owner signed in): only "Sync now" and the
// commands' own pulls reach the relay from here on.
inline ::testing::AssertionResult manual_sync_only(Running& app) {
  auto saved = app.post("sync_policy_save", {{"policy", {{"enabled", false}, {"pollSecs", 15}, {"slowPollSecs", 15},
                                                         {"slowAfterSecs", 600}, {"debounceSecs", 1},
                                                         {"offHoursPollSecs", 15}}}});
  if (saved.status == 200) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the policy was not saved: " << saved.text;
}

// "Sync now" once no other run is going: a run of the ticker's that is under
// way answers sync_busy, so the request is made again when that run ends.
inline Answer sync_now_once_free(Running& app) {
  Answer run;
  (void)wait_for(
      [&] {
        run = app.post("sync_run_now");
        return run.code() != "sync_busy";
      },
      kSyncPatience);
  return run;
}

// A run asked for on `app`, which is to succeed.
inline ::testing::AssertionResult synced(Running& app) {
  auto run = app.post("sync_run_now");
  if (run.status == 200) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the sync run failed: " << run.text;
}

// The arguments of patients_create for a patient known only by an English name.
inline Json patient_named(const std::string& name) {
  return {{"input", {{"nameEn", name}, {"phones", Json::array()}}}};
}

// The start-up run over, and no automatic run after it.
inline ::testing::AssertionResult syncs_only_when_asked(Running& app) {
  if (auto ended = start_up_sync_ended(app); !ended) return ended;
  return manual_sync_only(app);
}

}  // namespace vx::app::testing
