// A clinic's computer whose data comes back from outside the program (its
// home folder put back from a backup, or a copy of it run beside the
// original), beside a second computer and the running cloud (the stand-in
// or the service): its first sync finds it, pushes nothing, gives it a new
// identity and says so; once the owner connects it, every computer holds
// the same patients, each with its number and names, and a number held twice
// is a counted number conflict; the same by sync files alone. A push whose
// answer was never recorded is the computer's own: its next run renews
// nothing and sends nothing twice.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "owner_cloud_clinic.hpp"
#include "program_logs.hpp"
#include "restored_pair.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "store_beside.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

// What a home-folder backup keeps of a stopped computer: its data folder and
// its machine key.
void copy_home(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::remove_all(to / "Quillora");
  fs::copy(from / "Quillora", to / "Quillora", fs::copy_options::recursive);
  fs::copy_file(from / "machine.key", to / "machine.key", fs::copy_options::overwrite_existing);
}

Json patient(const std::string& en, const std::string& ar) {
  return {{"input", {{"nameEn", en}, {"nameAr", ar}, {"phones", Json::array()}}}};
}

// What a computer's store holds of the clinic's patients.
struct Held {
  std::string patients;    // each "number name_en/name_ar", by English name
  std::string device;      // its own identity
  std::string incomplete;  // patients lacking a number or a name
  std::string uncounted;   // numbers held twice with no number conflict
};

Held held_by(const fs::path& root) {
  Beside store(root);
  EXPECT_TRUE(store.open());
  Held h;
  h.patients = store.text(
      "SELECT group_concat(p, ', ') FROM (SELECT coalesce(file_number, '-') || ' ' || coalesce(name_en, '-') || '/' || "
      "coalesce(name_ar, '-') AS p FROM patients WHERE deleted_at IS NULL ORDER BY name_en)");
  h.device = store.text("SELECT device_id FROM local_device");
  h.incomplete = store.text(
      "SELECT count(*) FROM patients WHERE deleted_at IS NULL AND (file_number IS NULL OR name_en IS NULL OR "
      "name_ar IS NULL)");
  h.uncounted = store.text(
      "SELECT count(*) FROM (SELECT file_number FROM patients WHERE deleted_at IS NULL AND file_number IS NOT NULL "
      "GROUP BY file_number HAVING count(*) > 1) d WHERE NOT EXISTS (SELECT 1 FROM number_conflicts c WHERE "
      "c.deleted_at IS NULL AND CAST(c.number AS TEXT) = CAST(d.file_number AS TEXT))");
  return h;
}

// Every computer ends with the same patients, whole, numbers counted.
void expect_converged(const std::vector<fs::path>& roots, int patients) {
  const Held first = held_by(roots.front());
  for (const fs::path& root : roots) {
    const Held h = held_by(root);
    SCOPED_TRACE(root.string() + " holds " + h.patients);
    EXPECT_EQ(h.patients, first.patients);
    EXPECT_EQ(h.incomplete, "0") << "a patient without its number or names";
    EXPECT_EQ(h.uncounted, "0") << "a number held twice without a number conflict";
  }
  EXPECT_EQ(std::count(first.patients.begin(), first.patients.end(), '/'), patients) << first.patients;
}

class CopiedStoreProcess : public TwoComputersProcess {
 protected:
  // Stops A, keeps its home folder in `into`, starts it again.
  void keep_home_of_a(const fs::path& into) {
    a_->stop();
    copy_home(root_.path(), into);
    a_ = started(root_.path(), dialogs_->env());
  }
  // A computer started on `root`, the owner signed in; its store keeps the
  // automatic runs off.
  std::unique_ptr<Running> started(const fs::path& root, const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> env = cloud_.program_env();
    env.insert(env.end(), more_env.begin(), more_env.end());
    auto app = std::make_unique<Running>(root, env);
    EXPECT_TRUE(app->ready());
    EXPECT_EQ(app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
    EXPECT_TRUE(manual_sync_only(*app));
    return app;
  }
  void create(Running& app, const std::string& prefix, int count) {
    for (int i = 1; i <= count; ++i) {
      auto made = app.post("patients_create", patient(prefix + " " + std::to_string(i), "مريض " + prefix));
      ASSERT_EQ(made.status, 200) << made.text;
    }
  }
  // The copy's first sync finds it: nothing pushed, a new identity, said so;
  // the owner then connects it.
  void renewed_and_connected(Running& copy, const fs::path& root, const std::string& former) {
    const std::string sent_before = Beside(root).text("SELECT count(*) FROM sync_runs WHERE sent_count > 0");
    EXPECT_EQ(sync_now_once_free(copy).code(), "sync_older_copy");
    const Json status = copy.post("sync_status").body;
    EXPECT_EQ(status.at("lastError"), "sync_older_copy");
    ASSERT_TRUE(status.at("restoredFrom").is_object()) << status.dump();
    EXPECT_EQ(status.at("restoredFrom").at("deviceId"), former);
    EXPECT_EQ(status.at("restoredFrom").at("copied"), true);
    const Held after = held_by(root);
    EXPECT_NE(after.device, former);
    EXPECT_EQ(Beside(root).text("SELECT count(*) FROM sync_runs WHERE sent_count > 0"), sent_before)
        << "nothing was marked sent";
    EXPECT_NE(all_logs(root / "Quillora").find("came back from an older copy"), std::string::npos);
    // As after a restore: the cloud does not know the new identity until the owner connects it.
    EXPECT_EQ(sync_now_once_free(copy).code(), "cloud_device_not_introduced");
    auto connected = copy.post("escrow_enable", kOwnerLogin);
    ASSERT_EQ(connected.status, 200) << connected.text;
  }

  // A copy of A's home folder put back over it after A went on by `lost`
  // patients; it makes `since` more before its first sync.
  void put_back_home(int lost, int since) {
    ASSERT_EQ(a_->post("patients_create", patient("Amal", "أمل")).status, 200);
    ASSERT_TRUE(synced(*a_));
    ASSERT_TRUE(synced(*b_));
    TempDir backup;
    keep_home_of_a(backup.path());
    create(*a_, "Lost", lost);
    ASSERT_TRUE(synced(*a_));
    ASSERT_TRUE(synced(*b_));
    const Held lost_state = held_by(root_.path());

    a_->stop();
    copy_home(backup.path(), root_.path());
    a_ = started(root_.path());
    create(*a_, "Since", since);
    const Held restored = held_by(root_.path());
    RecordProperty("before", "A before the failure: " + lost_state.patients + "; A put back: " + restored.patients +
                                 "; B: " + held_by(b_root_.path()).patients);
    renewed_and_connected(*a_, root_.path(), device_);
    ASSERT_TRUE(synced(*a_));
    ASSERT_TRUE(synced(*b_));
    ASSERT_TRUE(synced(*a_));
    expect_converged({root_.path(), b_root_.path()}, 1 + lost + since);
    RecordProperty("after", "A: " + held_by(root_.path()).patients + "; B: " + held_by(b_root_.path()).patients);
  }
};

TEST_F(CopiedStoreProcess, AHomeFolderPutBackWithFewerChangesSinceThanItLost) { put_back_home(3, 1); }

TEST_F(CopiedStoreProcess, AHomeFolderPutBackThatMakesMoreChangesThanItLostBeforeItsFirstSync) { put_back_home(1, 3); }

TEST_F(CopiedStoreProcess, ACopyRunBesideTheOriginalEachSyncingInTurn) {
  ASSERT_EQ(a_->post("patients_create", patient("Amal", "أمل")).status, 200);
  ASSERT_TRUE(synced(*a_));
  ASSERT_TRUE(synced(*b_));
  TempDir beside;
  keep_home_of_a(beside.path());
  auto copy = started(beside.path());
  create(*a_, "Original", 2);
  create(*copy, "Copy", 2);
  ASSERT_TRUE(synced(*a_));
  RecordProperty("before", "A: " + held_by(root_.path()).patients + "; the copy: " + held_by(beside.path()).patients +
                               "; B: " + held_by(b_root_.path()).patients);
  renewed_and_connected(*copy, beside.path(), device_);
  for (Running* app : {copy.get(), b_.get(), a_.get(), copy.get(), b_.get()}) ASSERT_TRUE(synced(*app));
  // The original keeps its identity and syncs on.
  EXPECT_EQ(held_by(root_.path()).device, device_);
  expect_converged({root_.path(), beside.path(), b_root_.path()}, 5);
  RecordProperty("after", "A: " + held_by(root_.path()).patients + "; the copy: " + held_by(beside.path()).patients +
                              "; B: " + held_by(b_root_.path()).patients);
}

TEST_F(CopiedStoreProcess, APushWhoseAnswerWasNeverRecordedRenewsNothingAndSendsNothingTwice) {
  ASSERT_EQ(a_->post("patients_create", patient("Amal", "أمل")).status, 200);
  ASSERT_TRUE(synced(*a_));
  const std::string recorded = stored("SELECT last_peer_vv FROM sync_peers WHERE peer_id = 'cloud'");
  create(*a_, "Pushed", 2);
  ASSERT_TRUE(synced(*a_));
  // Killed after the relay took the batches, before their answer was written down.
  a_->kill_now();
  change_store("UPDATE sync_peers SET last_peer_vv = '" + recorded + "' WHERE peer_id = 'cloud'");
  const std::string sent = stored("SELECT coalesce(sum(sent_count), 0) FROM sync_runs");
  // Started again, its first run finds its own batches on the relay.
  a_ = started(root_.path());
  ASSERT_TRUE(synced(*a_));
  EXPECT_EQ(held_by(root_.path()).device, device_);
  EXPECT_EQ(a_->post("sync_status").body.at("restoredFrom"), nullptr);
  EXPECT_EQ(stored("SELECT coalesce(sum(sent_count), 0) FROM sync_runs"), sent) << "nothing was sent twice";
  ASSERT_TRUE(synced(*b_));
  expect_converged({root_.path(), b_root_.path()}, 3);
  RecordProperty("after", "A: " + held_by(root_.path()).patients + "; B: " + held_by(b_root_.path()).patients);
}

// Both computers sync only by files: quick files through one folder (a
// flash drive), and a full file.
TEST_F(CopiedStoreProcess, AHomeFolderPutBackThatSyncsByQuickAndFullFilesOnly) {
  b_->stop();
  const ProgramDialogs b_dialogs(b_root_.path());
  b_ = started(b_root_.path(), b_dialogs.env());
  const ProgramDialogs& a_dialogs = *dialogs_;
  TempDir drive;
  auto quick = [&](Running& from, const ProgramDialogs& from_dialogs, Running& to, const ProgramDialogs& to_dialogs) {
    from_dialogs.answer(drive.path());
    auto out = from.post("quick_export", {{"title", "Export"}});
    EXPECT_EQ(out.status, 200) << out.text;
    to_dialogs.answer(drive.path());
    return to.post("quick_import", {{"title", "Import"}});
  };
  ASSERT_EQ(a_->post("patients_create", patient("Amal", "أمل")).status, 200);
  ASSERT_EQ(quick(*a_, a_dialogs, *b_, b_dialogs).status, 200);
  // B's file tells A what B holds of it.
  ASSERT_EQ(quick(*b_, b_dialogs, *a_, a_dialogs).status, 200);
  TempDir backup;
  keep_home_of_a(backup.path());
  create(*a_, "Lost", 2);
  ASSERT_EQ(quick(*a_, a_dialogs, *b_, b_dialogs).status, 200);

  a_->stop();
  copy_home(backup.path(), root_.path());
  a_ = started(root_.path(), a_dialogs.env());
  create(*a_, "Since", 1);

  // B's full file shows A its data came back from an older copy.
  const fs::path full = drive.path() / "full.qlsync";
  b_dialogs.answer(full);
  ASSERT_EQ(b_->post("file_export", {{"mode", "full"}, {"title", "Save"}}).status, 200);
  a_dialogs.answer(full);
  ASSERT_EQ(a_->post("file_import_pick", {{"title", "Open"}}).status, 200);
  auto in = a_->post("file_import_apply");
  ASSERT_EQ(in.status, 200) << in.text;
  EXPECT_EQ(in.body.at("renewedFrom"), device_);
  const Json restored = a_->post("sync_status").body.at("restoredFrom");
  ASSERT_TRUE(restored.is_object());
  EXPECT_EQ(restored.at("copied"), true);
  EXPECT_NE(held_by(root_.path()).device, device_);
  EXPECT_NE(all_logs(root_.path() / "Quillora").find("came back from an older copy"), std::string::npos);

  ASSERT_EQ(quick(*a_, a_dialogs, *b_, b_dialogs).status, 200);
  ASSERT_EQ(quick(*b_, b_dialogs, *a_, a_dialogs).status, 200);
  expect_converged({root_.path(), b_root_.path()}, 4);
  RecordProperty("after", "A: " + held_by(root_.path()).patients + "; B: " + held_by(b_root_.path()).patients);
}

}  // namespace
}  // namespace vx::app::testing
