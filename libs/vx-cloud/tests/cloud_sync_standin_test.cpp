// Cloud sync between stores of one clinic through CloudRelay and the running
// stand-in of the service: the run both ways with files, a batch damaged at
// the relay, a lost push answer, the stand-in's clock behind, the download
// worker riding out dropped downloads, joining from the relay's wrapped key,
// what the relay's storage ends up holding, and what a computer that got its
// patients through the service derives from them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cloud_fixture.hpp"
#include "patients/varied_clinic.hpp"
#include "pull_recorder.hpp"
#include "relay_stores.hpp"
#include "store/derived_tables.hpp"
#include "sync_error_text.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/sync/cloud_pull.hpp"
#include "vx/sync/cloud_sync_run.hpp"

namespace vx::cloud {
namespace {

namespace fs = std::filesystem;
using namespace vx::sync;
using namespace vx::sync::testing;

// A store with a relay client whose signer carries the store's own device id.
struct Device {
  // Members are built in this order and destroyed in reverse: the constructor reads the device id
  // from store to make signer, then hands signer to relay. Reordering them would build the signer
  // from a store that does not exist yet.
  CloudStore store;
  std::shared_ptr<const DeviceSigner> signer;
  std::unique_ptr<CloudRelay> relay;

  // `enrolled`: introduced to the service (a computer joined by file whose
  // owner never signed in on it is not).
  Device(testing::TestCloud& cloud, StoreRole role, bool enrolled = true) : store(role) {
    // Fresh random bytes for each Device, so two computers in one test never share a key pair by
    // construction; the id comes from the store, not from the seed.
    std::array<std::uint8_t, 32> seed{};
    (void)vx::platform::fill_random(seed);
    signer = std::make_shared<DeviceSigner>(device_signer_from_seed(store.device(), seed));
    if (enrolled) cloud.enrol(*signer, kOrgId);
    // The relay works through the cloud's recorded client, so the tests declare the TestCloud
    // before the Device: locals are destroyed in reverse, and the cloud outlives each relay.
    relay = std::make_unique<CloudRelay>(cloud.client, signer);
  }
  SyncResult<SyncReport> run() {
    CloudSyncSettings settings;
    // The run time is asked of the store's own database on each call, so consecutive runs are
    // stamped as they happen; the worker test below bypasses this method and passes a fixed time
    // instead.
    settings.run_at_ms = vx::db::db_now_ms(store.db());
    return run_cloud_sync(store.db(), store.blobs(), *relay, settings);
  }
};

// Dumps whole rows in id order, so two stores compare equal as text however their rows arrived,
// and a difference in a single column still shows.
std::string patients_of(vx::db::Db& db) {
  auto c = db.lock_reader();
  return dump_query(*c, "SELECT * FROM patients ORDER BY id");
}

// The newest run sorts first. The rowid breaks the tie when two runs carry the same started_at,
// which quick successive runs in a test can do.
std::string last_status(Device& d) {
  return query_text(d.store.db(), "SELECT status FROM sync_runs ORDER BY started_at DESC, rowid DESC");
}

TEST(CloudSyncStandin, TwoDevicesSyncBothWaysAndADamagedBatchIsAGapUntilRestored) {
  testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  Device a(cloud, StoreRole::Creator);
  Device b(cloud, StoreRole::Joined);

  // Seven bytes, matching the size_bytes of 7 in the attachment row below. The row names the blob
  // by its hash, which is what ties the file to the synced data.
  std::vector<std::uint8_t> image = {'s', 'c', 'a', 'n', 7, 7, 7};
  auto hash = vx::db::put_blob(a.store.blobs(), a.store.db(), image, "image/png");
  ASSERT_TRUE(hash);
  add_row(a.store.db(), "attachments", rid(1),
          {{"sha256", *hash}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t(7)}});
  // Three runs of A, three batches on the relay.
  for (int n = 1; n <= 3; ++n) {
    // One new patient before each run gives every run something to push. With a single run there
    // would be no middle batch to damage.
    write_patients(a.store, n, 1);
    auto r = a.run();
    ASSERT_TRUE(r) << describe(r.error());
  }
  const nlohmann::json state = cloud.process.state();
  // Guards the index below: the damaged batch is the second, so it has an intact one before it and
  // after it.
  ASSERT_GE(state["batches"].size(), 3u);
  const std::string second = state["batches"][1]["id"];
  // The same control call is made a second time further down and the pull then heals, so it acts
  // as a toggle: an odd number of calls leaves the batch damaged, an even number leaves it whole.
  ASSERT_TRUE(cloud.process.control("corrupt", {{"kind", "batch"}, {"id", second}}).is_object());

  // Written before B has pulled anything, so the run has to cope with the gap and still push in
  // the same pass.
  write_patients(b.store, 50, 1);
  auto partial = b.run();
  ASSERT_TRUE(partial) << describe(partial.error());
  // A gap is reported by the device whose changes are missing, not by batch: one damaged batch of
  // A gives one entry, A's device id. The run itself still counts as a success, which is why it is
  // asserted first.
  EXPECT_EQ(partial->gaps, std::vector<std::string>{a.store.device()});
  EXPECT_EQ(last_status(b), "t'partial'");
  // B's own change still reached the relay, and A.
  ASSERT_TRUE(a.run());
  EXPECT_EQ(query_int(a.store.db(), "SELECT count(*) FROM patients WHERE id = '" + pid(50) + "'"), 1);

  ASSERT_TRUE(cloud.process.control("corrupt", {{"kind", "batch"}, {"id", second}}).is_object());
  auto healed = b.run();
  ASSERT_TRUE(healed) << describe(healed.error());
  EXPECT_TRUE(healed->gaps.empty());
  // Equality holds only because A ran in between and took in patient 50: by now both stores should
  // have A's three patients and B's one.
  EXPECT_EQ(patients_of(b.store.db()), patients_of(a.store.db()));
  // The attachment row alone would not prove this; the file's bytes have to arrive as well.
  EXPECT_TRUE(vx::db::blob_exists(b.store.blobs(), *hash));
}

// The second computer finds every patient as the first does: the same search
// entries, patient by patient, after the clinic came and after a later day.
TEST(CloudSyncStandin, TheSecondComputerDerivesFromItsPatientsWhatTheFirstDoes) {
  testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  Device a(cloud, StoreRole::Creator);
  Device b(cloud, StoreRole::Joined);
  auto clinic = vx::db::testing::write_varied_clinic(a.store.db());
  // A fatal assertion inside a helper leaves only that helper, so the test must look for it here
  // or it would go on with a half-written clinic.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  for (const char* moment : {"the clinic", "a later day"}) {
    SCOPED_TRACE(moment);
    // The first pass syncs the clinic as written; the second adds to it, so B must update tables
    // it has already derived, not just build them once.
    if (std::string_view(moment) == "a later day") vx::db::testing::write_later_day(a.store.db(), clinic);
    auto pushed = a.run();
    ASSERT_TRUE(pushed) << describe(pushed.error());
    auto pulled = b.run();
    ASSERT_TRUE(pulled) << describe(pulled.error());
    // Asserted, not expected: comparing derived tables or search results says nothing when the
    // source patients already differ.
    ASSERT_EQ(patients_of(b.store.db()), patients_of(a.store.db()));
    EXPECT_TRUE(vx::db::testing::same_derived_tables(vx::db::testing::derived_tables(a.store.db()),
                                                     vx::db::testing::derived_tables(b.store.db())));
    for (const std::string& query : vx::db::testing::varied_clinic_queries()) {
      EXPECT_EQ(vx::db::testing::found_ids(b.store.db(), query), vx::db::testing::found_ids(a.store.db(), query))
          << "searching " << query;
    }
  }
}

TEST(CloudSyncStandin, AComputerTheServiceNeverMetIsToldWhatToDoNotThatItIsOffline) {
  testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  // The signer exists and signs as usual, but enrol is skipped, so the service has never seen its
  // public key.
  Device stranger(cloud, StoreRole::Joined, false);
  write_patients(stranger.store, 1, 1);
  auto run = stranger.run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().code_text(), "cloud_device_not_introduced") << describe(run.error());
}

TEST(CloudSyncStandin, ALostPushAnswerAndAClockBehindAreRiddenOut) {
  testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  Device a(cloud, StoreRole::Creator);
  write_patients(a.store, 1, 2);
  ASSERT_TRUE(cloud.process.fault("sync-push", "drop-after"));
  auto cut = a.run();
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is(SyncErrorKind::Offline)) << describe(cut.error());
  ASSERT_TRUE(a.run());
  std::map<std::pair<std::int64_t, std::int64_t>, int> ranges;
  // Kept in a named value because the loop walks a reference into it.
  const auto relay_state = cloud.process.state();
  // Counts batches by their range of sequence numbers. A blind resend of, say, 1..4 would bring
  // that range to 2 and fail the check below.
  for (const auto& batch : relay_state["batches"])
    ranges[{batch["fromSeq"].get<std::int64_t>(), batch["toSeq"].get<std::int64_t>()}] += 1;
  for (const auto& [range, n] : ranges) EXPECT_EQ(n, 1) << range.first << ".." << range.second;

  // The service's clock two days behind: the push is held and the run says so.
  ASSERT_TRUE(cloud.process.control("clock", {{"offsetMs", -2 * 86'400'000LL}}).is_object());
  write_patients(a.store, 3, 1);
  // Taken before the held run, which must succeed, raise own_clock_ahead and yet add no row to
  // sync_runs.
  const std::int64_t rows_before = query_int(a.store.db(), "SELECT count(*) FROM sync_runs");
  auto held = a.run();
  ASSERT_TRUE(held) << describe(held.error());
  EXPECT_TRUE(held->own_clock_ahead);
  EXPECT_EQ(query_int(a.store.db(), "SELECT count(*) FROM sync_runs"), rows_before);
  ASSERT_TRUE(cloud.process.control("clock", {{"offsetMs", 0}}).is_object());
  auto clear = a.run();
  ASSERT_TRUE(clear) << describe(clear.error());
  EXPECT_FALSE(clear->own_clock_ahead);
  // NOROW stands for an empty result: the stored marker must be gone from the database, not merely
  // unset in the report.
  EXPECT_EQ(query_text(a.store.db(), "SELECT value FROM app_kv WHERE key = 'sync.own_quarantine'"), "NOROW");
}

TEST(CloudSyncStandin, TheWorkerCountsDownThroughDroppedDownloads) {
  testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  Device a(cloud, StoreRole::Creator);
  Device b(cloud, StoreRole::Joined);
  write_patients(a.store, 1, 2);
  ASSERT_TRUE(a.run());
  // Two downloads in a row are dropped, so the worker has to back off twice before it gets
  // through.
  ASSERT_TRUE(cloud.process.fault("storage:GET", "drop", {}, 2));
  Recorder rec;
  SyncReport report;
  CloudSyncSettings settings;
  settings.run_at_ms = 1;
  auto pulled = cloud_pull(b.store.db(), *b.relay, settings, report, &rec.control);
  ASSERT_TRUE(pulled) << describe(pulled.error());
  // The first drop is followed by a countdown from 2, the retry is dropped too and brings one from
  // 4, and the next retry goes through. That makes 2 + 4 = 6 waits, as checked below.
  EXPECT_EQ(rec.phases(), (std::vector<std::string>{"waiting 2", "waiting 1", "batches", "waiting 4", "waiting 3",
                                                    "waiting 2", "waiting 1", "batches", "batches"}));
  EXPECT_EQ(rec.timer->waits(), 6);
  EXPECT_EQ(patients_of(b.store.db()), patients_of(a.store.db()));
}

TEST(CloudSyncStandin, JoinFromTheRelaysWrappedKey) {
  testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  // The same code wraps the key here and opens it in the join below; the relay is handed only the
  // wrapped form.
  auto code = vx::core::new_recovery_code();
  ASSERT_TRUE(code);
  auto key = data_key();
  auto wrapped = vx::core::wrap_key_with_code(key, *code, vx::core::KdfParams{8192, 1, 1});
  ASSERT_TRUE(wrapped);
  ASSERT_TRUE(cloud.process.control("org", {{"orgId", kOrgId}, {"wrappedOdk", testing::standard_base64(*wrapped)}})
                  .is_object());
  // The store belongs to no clinic yet, but the default argument still introduces its signer to
  // the service, so the relay will answer it.
  Device joining(cloud, StoreRole::Outsider);
  auto joined = join_org_from_relay(joining.store.db(), *joining.relay, *code, "Reception", "1.0");
  ASSERT_TRUE(joined) << describe(joined.error());
  EXPECT_EQ(vx::db::db_org_id(joining.store.db()), std::optional<std::string>(kOrgId));
}

// Every file under `dir`, whole.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // Binary mode keeps the bytes as stored; newline translation could break up a raw key or
    // content match.
    std::ifstream in(entry.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST(CloudSyncStandin, TheRelaysStorageHoldsNothingReadable) {
  testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  Device a(cloud, StoreRole::Creator);
  const std::string name = "Khadija Unmistakable-Name";
  add_patient(a.store.db(), pid(1), name);
  std::string content;
  // Steps of 7 through 26 letters give A, H, O, V, C and so on, visiting every letter before
  // repeating. The 512 bytes match the size_bytes of the row below.
  for (int i = 0; i < 512; ++i) content += static_cast<char>('A' + (i * 7) % 26);
  auto hash = vx::db::put_blob(a.store.blobs(), a.store.db(),
                               std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                               "image/png");
  ASSERT_TRUE(hash);
  add_row(a.store.db(), "attachments", rid(1),
          {{"sha256", *hash}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t(512)}});
  auto r = a.run();
  ASSERT_TRUE(r) << describe(r.error());
  // These two checks make sure a snapshot and a file were really sent; otherwise the search below
  // could pass for lack of anything to find.
  EXPECT_TRUE(r->snapshot_uploaded);
  EXPECT_EQ(r->blobs_sent, 1u);

  auto key = data_key();
  const std::string raw(key.begin(), key.end());
  const std::string hex = vx::core::to_hex(key);
  const std::string b64 = testing::standard_base64(key);
  const std::vector<std::string> objects = files_under(cloud.process.state_dir() / "objects");
  ASSERT_GE(objects.size(), 3u);  // a batch, a snapshot, a file
  for (const std::string& object : objects) {
    EXPECT_EQ(object.find(name), std::string::npos);
    EXPECT_EQ(object.find(raw), std::string::npos);
    EXPECT_EQ(object.find(hex), std::string::npos);
    // Forty characters encode exactly the first 30 bytes of the key, so a match does not depend on
    // how the end is padded.
    EXPECT_EQ(object.find(b64.substr(0, 40)), std::string::npos);
    // Windows of 32 bytes start at 0, 16 and so on up to 480. Because they overlap by half, any
    // readable run of 47 bytes or more contains at least one whole window.
    for (std::size_t at = 0; at + 32 <= content.size(); at += 16)
      EXPECT_EQ(object.find(content.substr(at, 32)), std::string::npos) << at;
  }
}

}  // namespace
}  // namespace vx::cloud
