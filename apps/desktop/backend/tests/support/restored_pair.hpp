#pragma once
// Two computers of a clinic beside the running cloud, the first of which
// restores its own backup with "Replace everything": the start of the
// process tests of what a restored computer shows itself and the others.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "owner_cloud_clinic.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "second_computer.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"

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

// The clinic's computer A (its file dialogs scripted) and a second computer
// B joined to it by file, both running on the cloud with the owner signed in
// and syncing only when asked.
class TwoComputersProcess : public OwnerCloudClinic {
 protected:
  void SetUp() override {
    OwnerCloudClinic::SetUp();
    if (HasFatalFailure()) return;
    b_device_ = join_second_computer(cloud_, root_.path(), b_root_.path(), org_);
    ASSERT_FALSE(b_device_.empty());
    dialogs_.emplace(root_.path());
    a_ = signed_in(true, dialogs_->env());
    ASSERT_TRUE(syncs_only_when_asked(*a_));
    b_ = std::make_unique<Running>(b_root_.path(), cloud_.program_env());
    ASSERT_TRUE(second_signed_in_manual(*b_));
  }
  // Where A's backups are saved and picked.
  std::filesystem::path backup_file() const { return root_.path() / "reception.qlbak"; }

  TempDir b_root_;
  std::string b_device_;
  std::optional<ProgramDialogs> dialogs_;
  std::unique_ptr<Running> a_;
  std::unique_ptr<Running> b_;
};

}  // namespace vx::app::testing
