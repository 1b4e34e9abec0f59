// The join runner against the running cloud (the stand-in or the service): a
// clinic of 300 patients and 60 attachments pushed by its first computer
// reaches a member made with the clinic's key, 50 of the files with the
// join and the rest left for later syncs.

#include "sync/join_runner.hpp"

#include <gtest/gtest.h>

#include "sync/sync_cycle.hpp"
#include "cloud_fixture.hpp"
#include "command_fixture.hpp"
#include "commands/setup/bootstrap.hpp"
#include "relay_stores.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/recovery_file.hpp"
#include "vx/sync/cloud_sync_run.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
namespace st = vx::sync::testing;

// Well above what one join brings in files: 60 attachments against the 50 expected at the end, so
// ten are left for later syncs.
constexpr int kPatients = 300;
constexpr int kAttachments = 60;
// The wall clock is set to this just before the run, and the finish time in join.state and the
// schedule's change times are compared with it.
constexpr std::int64_t kRunAtMs = 1'760'000'000'000;

class JoinRunnerStandinTest : public CommandFixture {};

TEST_F(JoinRunnerStandinTest, AClinicArrivesWithFiftyOfItsFiles) {
  vx::cloud::testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  // Code, key and wrapped key stay one set through the test: the creator's store and the member's
  // join both take this wrapping, and the recovery file at the end is opened with this same code.
  auto code = vx::core::new_recovery_code();
  ASSERT_TRUE(code);
  const auto key = st::data_key();
  auto wrapped = vx::core::wrap_key_with_code(key, *code, vx::core::KdfParams{8192, 1, 1});
  ASSERT_TRUE(wrapped);

  st::CloudStore creator(st::StoreRole::Creator, st::kOrgId, *wrapped);
  // The creator's store took a machine key of its own; this computer keeps its own.
  folder_.use_machine_key("machine.key");
  for (int n = 1; n <= kPatients; ++n) st::add_patient(creator.db(), st::pid(n), "Patient " + std::to_string(n));
  for (int n = 1; n <= kAttachments; ++n) {
    // The number makes every content, and so every hash, different. With one shared content all 60
    // rows would name a single file, and the count of files present could only be 0 or 60.
    const std::string content = "scan " + std::to_string(n);
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    auto hash = vx::db::put_blob(creator.blobs(), creator.db(), bytes, "image/png");
    ASSERT_TRUE(hash);
    st::add_row(creator.db(), "attachments", st::aid(n),
                {{"patient_id", st::pid(n)},
                 {"sha256", *hash},
                 {"mime", std::string("image/png")},
                 {"size_bytes", std::int64_t(bytes.size())}});
  }
  // A fresh random seed gives the creator a new signing key in each run of the test.
  std::array<std::uint8_t, 32> seed{};
  ASSERT_TRUE(vx::platform::fill_random(seed));
  auto creator_signer = std::make_shared<vx::cloud::DeviceSigner>(vx::cloud::device_signer_from_seed(creator.device(), seed));
  ASSERT_TRUE(cloud.add_account("owner@clinic.test", "cloud pass", st::kOrgId));
  // The signer enrolled here is the one the creator's relay client signs with below, so enrolment
  // has to come before the push.
  ASSERT_TRUE(cloud.enrol(*creator_signer, st::kOrgId));
  vx::cloud::CloudRelay creator_relay(cloud.client, creator_signer);
  vx::sync::CloudSyncSettings settings;
  settings.run_at_ms = vx::db::db_now_ms(creator.db());
  ASSERT_TRUE(vx::sync::run_cloud_sync(creator.db(), creator.blobs(), creator_relay, settings));

  {
    // The scope ends with the join, so the run itself starts outside it.
    ApplyingSyncScope joining;
    ASSERT_TRUE(vx::sync::join_org_with_key(*db_, st::kOrgId, key, *wrapped, "Second", kTestVersion,
                                            join_state_text(false, 1)));
  }
  // The member's signer is read back from its own store after the join, not made by the test as
  // the creator's was.
  auto member_signer = vx::cloud::load_device_signer(*db_);
  ASSERT_TRUE(member_signer);
  ASSERT_TRUE(cloud.enrol(*member_signer, st::kOrgId));
  // The relay client is built from the state, so the state needs its cloud client first.
  state_->cloud = cloud.client;
  auto relay = relay_client_for_device(*state_);
  ASSERT_NE(relay, nullptr);
  // Cleared so that the value checked at the end can only come from this run.
  state_->sync_scheduler->schedule.first_change.reset();
  clock_.set_wall_ms(kRunAtMs);

  auto joined = run_join(*app_, *state_, *relay);
  ASSERT_TRUE(joined) << app_error_code(joined.error());
  EXPECT_EQ(join_outcome_json(*joined).dump(), R"({"status":"joined","plan":null})");
  EXPECT_EQ(q("SELECT count(*) FROM patients"), std::to_string(kPatients));
  EXPECT_EQ(q("SELECT count(*) FROM attachments"), std::to_string(kAttachments));
  // All 60 rows arrive with the join, but only the files on disk are counted here; a row whose
  // file is not yet down adds 0.
  int present = 0;
  for (int n = 1; n <= kAttachments; ++n) {
    const std::string hash = q("SELECT sha256 FROM attachments WHERE id = '" + st::aid(n) + "'");
    present += vx::db::blob_exists(state_->blobs_dir, hash) ? 1 : 0;
  }
  EXPECT_EQ(present, 50);
  EXPECT_FALSE(load_join_state(*db_));
  // The row stays after the join, marked done and stamped with the run's clock; the load above
  // returns false because of its content, not because it is gone.
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'join.state'"), R"({"at":1760000000000,"done":true})");

  auto file = vx::db::read_recovery_file(folder_.data());
  ASSERT_TRUE(file);
  // The file holds the wrapped key as hex. Unwrapping it with the clinic's code and comparing the
  // key shows that the file opens the clinic's data, not merely that it exists.
  auto file_wrapped = vx::core::from_hex(file->wrapped_odk);
  ASSERT_TRUE(file_wrapped);
  auto opened = vx::core::unwrap_key_with_code(*file_wrapped, *code);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->equals(key));

  const SyncSchedule& schedule = state_->sync_scheduler->schedule;
  EXPECT_EQ(schedule.first_change, std::optional<std::int64_t>(kRunAtMs));
  EXPECT_EQ(schedule.last_change, std::optional<std::int64_t>(kRunAtMs));
}

}  // namespace
}  // namespace vx::app
