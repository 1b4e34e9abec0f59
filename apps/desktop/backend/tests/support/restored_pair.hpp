#pragma once
// Two computers of a clinic beside the running cloud, the first of which
// restores its own backup with "Replace everything": the start of the
// process tests of what a restored computer shows itself and the others.

#include <gtest/gtest.h>

#include <filesystem>

#include "owner_cloud_clinic.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "sync_runs.hpp"

namespace vx::app::testing {

// The second computer started on the cloud, its owner signed in once its
// first sync brought the users, and its automatic runs off.
inline ::testing::AssertionResult second_signed_in_manual(Running& b) {
  if (!b.ready()) return ::testing::AssertionFailure() << "the second computer did not start";
  if (auto in = owner_signed_in_once_synced(b); !in) return in;
  return syncs_only_when_asked(b);
}

// `a` restores `backup` (chosen through `dialogs`) with "Replace everything"
// and starts again, the owner signed in; the restored data keeps the
// automatic runs off, and a run of the ticker's still going is waited for.
inline ::testing::AssertionResult replaced_from_backup(Running& a, const ProgramDialogs& dialogs,
                                                       const std::filesystem::path& backup) {
  dialogs.answer(backup);
  if (a.post("restore_pick", {{"title", "Choose a backup file"}}).status != 200)
    return ::testing::AssertionFailure() << "the backup was not picked";
  auto applied = a.post("restore_apply", {{"mode", "replace"}, {"confirm", "Al Noor"}});
  if (applied.status != 200) return ::testing::AssertionFailure() << "the restore was refused: " << applied.text;
  if (!a.restart()) return ::testing::AssertionFailure() << "the program did not start again";
  if (a.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status != 200)
    return ::testing::AssertionFailure() << "the owner could not sign in after the restore";
  return manual_sync_only(a);
}

}  // namespace vx::app::testing
