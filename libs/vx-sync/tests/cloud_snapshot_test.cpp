// The relay snapshot step: when one is due, who may build it, the size
// limits at their boundaries, and pruning after an upload.

#include <gtest/gtest.h>

#include "relay_stores.hpp"
#include "vx/sync/cloud_pull.hpp"
#include "vx/sync/cloud_snapshot.hpp"

namespace vx::sync::testing {
namespace {

// Runs the snapshot step against relays held in memory and checks its result, its report and what
// the relay keeps. One table feeds snapshot_due hand-made pull lists; the other tests go through
// run_step, which takes the relay's list and heads as plain arguments, so a test can claim any
// relay state. Every run is pinned to this one instant, from which snapshot and batch ages are
// counted back, so a boundary case cannot drift while the tests run.
const std::int64_t kRunAt = vx::platform::now_unix_ms();

TEST(CloudSnapshot, DueAtTheExactBoundaries) {
  struct DueCase {
    const char* name;
    std::optional<std::int64_t> snapshot_age;  // none: the relay has none
    std::uint64_t batch_count, pushed;
    bool due;
  };
  // Both limits still allow their exact value: 400 listed plus 100 pushed is 500 and not due, 400
  // plus 101 is. Those two rows use age 0, a snapshot made at the run itself, so that age cannot
  // decide them.
  const DueCase cases[] = {
      {"none, nothing pushed or listed", std::nullopt, 0, 0, false},
      {"none, one pushed", std::nullopt, 0, 1, true},
      {"none, one listed", std::nullopt, 1, 0, true},
      {"exactly seven days old", 7 * kDayMs, 0, 0, false},
      {"a millisecond older", 7 * kDayMs + 1, 0, 0, true},
      {"500 batches", 0, 400, 100, false},
      {"501 batches", 0, 400, 101, true},
  };
  CloudSyncSettings settings;
  settings.run_at_ms = kRunAt;
  for (const DueCase& k : cases) {
    SCOPED_TRACE(k.name);
    PullList list;
    list.batch_count = k.batch_count;
    if (k.snapshot_age) list.latest_snapshot = SnapshotMeta{"s", {}, 1, "d", kRunAt - *k.snapshot_age};
    EXPECT_EQ(snapshot_due(list, k.pushed, settings), k.due);
  }
}

struct StepRun {
  SyncResult<void> result;
  SyncReport report;
};

// With the defaults, one batch pushed and no snapshot in an empty list, a snapshot is due, so
// tests need not arrange that. The step gets the report by reference, so what it recorded remains
// readable when the result is an error.
StepRun run_step(RelayWorld& w, const PullList& list, const VersionVector& heads, CloudSyncSettings settings,
                 std::uint64_t pushed = 1, const SnapshotEncoder& encoder = {}) {
  StepRun run{{}, {}};
  run.report.batches_pushed = pushed;
  auto key = data_key();
  run.result = cloud_snapshot_step(w.a.db(), w.ra, list, heads, key, w.a.device(), settings, run.report, encoder);
  return run;
}

CloudSyncSettings at_run() {
  CloudSyncSettings s;
  s.run_at_ms = kRunAt;
  return s;
}

TEST(CloudSnapshot, OnlyADeviceHoldingEveryHeadBuildsOneWithinTheLimits) {
  RelayWorld w;
  write_patients(w.a, 1, 3);
  // The loop below writes the same three patients into fresh worlds, so this count is the exact
  // limit for them too.
  const std::int64_t entries = query_int(w.a.db(), "SELECT count(*) FROM sync_clock");

  // Behind one of the relay's heads: nothing built.
  auto behind = run_step(w, {}, {{w.a.device(), own_seq(w.a.db())}, {w.c.device(), 1}}, at_run());
  ASSERT_TRUE(behind.result);
  EXPECT_FALSE(behind.report.snapshot_uploaded);
  // Being behind a head, here sequence 1 of a device A never heard from, is not reported as a
  // skip; that flag is for a snapshot over a limit.
  EXPECT_FALSE(behind.report.snapshot_skipped);
  EXPECT_EQ(w.box->count("snapshot_upload"), 0);

  struct LimitCase {
    const char* name;
    std::int64_t max_clock_rows;
    std::optional<std::size_t> encoded;  // an encoder fixing the length
    bool uploaded;
  };
  const LimitCase cases[] = {
      {"clock entries at the limit", entries, std::nullopt, true},
      {"one clock entry over", entries - 1, std::nullopt, false},
      {"52,428,800 encoded bytes", entries, kSnapshotMaxBytes, true},
      {"one byte more", entries, kSnapshotMaxBytes + 1, false},
  };
  for (const LimitCase& k : cases) {
    SCOPED_TRACE(k.name);
    RelayWorld v;
    write_patients(v.a, 1, 3);
    CloudSyncSettings settings = at_run();
    settings.snapshot_max_clock_rows = k.max_clock_rows;
    SnapshotEncoder encoder;
    if (k.encoded)
      encoder = [n = *k.encoded](const BatchHeader&, const std::vector<BatchPayload>&, OrgKey) -> SyncResult<std::vector<std::uint8_t>> {
        return std::vector<std::uint8_t>(n, 0x5a);
      };
    auto run = run_step(v, {}, {{v.a.device(), own_seq(v.a.db())}}, settings, 1, encoder);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.report.snapshot_uploaded, k.uploaded);
    // Going over a limit is no error: the step succeeds, reports the skip and sends no prune.
    EXPECT_EQ(run.report.snapshot_skipped, !k.uploaded);
    EXPECT_EQ(v.box->count("prune"), k.uploaded ? 1 : 0);
    if (k.uploaded) {
      std::lock_guard lock(v.box->mu);
      ASSERT_TRUE(v.box->snapshot);
      EXPECT_EQ(v.box->snapshot->vv, local_vv(v.a.db()));
      EXPECT_EQ(v.box->snapshot->created_at, kRunAt);
      EXPECT_EQ(v.box->snapshot->size, v.box->snapshot_bytes.size());
    }
  }
}

TEST(CloudSnapshot, TheUploadedSnapshotFillsANewDeviceAndPrunesOnlyWhatItCovers) {
  RelayWorld w;
  write_patients(w.a, 1, 2);
  // Splits A's changes into two adjoining ranges: patients 1 and 2 in a batch 31 days old, patient
  // 3 in one a day old.
  const std::int64_t two = own_seq(w.a.db());
  const BatchMeta old_covered = upload_range(w.a.db(), w.ra, w.a.device(), 0, two, kRunAt - 31 * kDayMs);
  write_patients(w.c, 10, 1);
  const BatchMeta old_other = upload_range(w.c.db(), w.rc, w.c.device(), 0, own_seq(w.c.db()), kRunAt - 31 * kDayMs);
  write_patients(w.a, 3, 1);
  const BatchMeta recent = upload_range(w.a.db(), w.ra, w.a.device(), two, own_seq(w.a.db()), kRunAt - kDayMs);
  auto run = run_step(w, {}, {{w.a.device(), own_seq(w.a.db())}}, at_run());
  ASSERT_TRUE(run.result);
  EXPECT_TRUE(run.report.snapshot_uploaded);
  // Only a batch that is both old and covered goes. C's is as old, but A never received it; A's
  // second is covered, but only a day old.
  EXPECT_EQ(run.report.pruned_batches, 1u);
  std::vector<std::string> left;
  for (const BatchMeta& m : w.box->listed()) left.push_back(m.id);
  EXPECT_EQ(left, (std::vector<std::string>{old_other.id, recent.id}));
  (void)old_covered;

  // A device joining now starts from it.
  auto key = data_key();
  SyncReport report;
  ASSERT_TRUE(apply_pulled_batch(w.b.db(), w.rb, &Relay::relay_snapshot_url, w.box->snapshot->id, key, report));
  EXPECT_TRUE(report.snapshot_applied);
  // Patients 1 and 2 can now come only from the snapshot, as their batch was pruned. C's patient
  // 10 is not in it, hence 3 and not 4.
  EXPECT_EQ(query_int(w.b.db(), "SELECT count(*) FROM patients"), 3);
}

TEST(CloudSnapshot, ARefusedUploadOrPruneFailsTheStep) {
  for (const char* op : {"snapshot_upload", "prune"}) {
    SCOPED_TRACE(op);
    RelayWorld w;
    write_patients(w.a, 1, 1);
    w.box->fail(op, SyncError::refused("bad_request:size"));
    // Empty heads leave A nothing to be behind on, so the step gets as far as the upload.
    auto run = run_step(w, {}, {}, at_run());
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().text(), "bad_request:size");
    // A snapshot uploaded before a failed prune stays.
    std::lock_guard lock(w.box->mu);
    EXPECT_EQ(w.box->snapshot.has_value(), std::string(op) == "prune");
  }
}

}  // namespace
}  // namespace vx::sync::testing
