// The cloud pull between stores of one clinic through a relay kept in
// memory: the relay states the ordered apply meets, batches held back for a
// clock a day ahead, the download worker's waits, progress and cancel, and
// objects the relay can no longer give back whole.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "clinic_rows.hpp"
#include "memory_relay.hpp"
#include "relay_stores.hpp"
#include "sync_error_text.hpp"
#include "vx/sync/cloud_pull.hpp"
#include "vx/sync/quarantine_store.hpp"
#include "pull_recorder.hpp"

namespace vx::sync::testing {
namespace {

// The patients a store holds, every column.
std::string patients_of(vx::db::Db& db) {
  // Ordered by id, so two stores holding the same rows give the same text whatever order the rows
  // arrived in.
  auto c = db.lock_reader();
  return dump_query(*c, "SELECT * FROM patients ORDER BY id");
}

// Reads t'[]' once a pull has ended with nothing held, and NOROW while no pull has stored a list.
std::string stored_quarantine(vx::db::Db& db) {
  return query_text(db, "SELECT value FROM app_kv WHERE key = 'sync.quarantine'");
}

// The run's start is what a held batch gets as its first-seen time. It does not decide alone
// whether a clock is ahead: with a start of 1 every batch stamped with the present would be held,
// yet the tests below see them applied.
CloudSyncSettings settings_at(std::int64_t run_at) {
  CloudSyncSettings s;
  s.run_at_ms = run_at;
  return s;
}

struct StateCase {
  const char* name;
  // Returns nothing, so a setup may use ASSERT. That leaves only the setup itself, which is why
  // the test looks for a fatal failure after calling it.
  std::function<void(RelayWorld&)> setup;
  // Batches only. A snapshot that was applied is not counted here but in snapshot_applied.
  std::uint64_t applied;
  // Letters, because the device ids exist only once the world of the case has been made; the test
  // turns them into ids.
  std::vector<char> gaps;  // 'a' or 'c'
  int downloads;           // batch downloads of the pull itself
  bool snapshot_applied;
  bool b_matches_a;        // B holds what A holds afterwards
};

TEST(CloudPull, RelayStatesWithAndWithoutAControl) {
  const StateCase cases[] = {
      {"nothing listed", [](RelayWorld&) {}, 0, {}, 0, false, true},
      {"only own batches",
       [](RelayWorld& w) {
         // B is the store that pulls, and the batch is its own, so it is neither downloaded nor
         // applied. A holds nothing, so the two stores differ afterwards.
         write_patients(w.b, 1, 2);
         upload_range(w.b.db(), w.rb, w.b.device(), 0, own_seq(w.b.db()));
       },
       0, {}, 0, false, false},
      {"a gap without a snapshot",
       [](RelayWorld& w) {
         // Each patient written takes one sequence. B stands at 0 for A and the only batch starts
         // at 1, so sequence 1 is missing and nothing on the relay can supply it.
         write_patients(w.a, 1, 3);
         w.place(w.a, 1, 3);
       },
       0, {'a'}, 0, false, false},
      {"a gap filled by the snapshot",
       [](RelayWorld& w) {
         // The snapshot is taken at A's sequence 2 and the batch covers (2, 3]. The catch-up lifts
         // B from 0 to 2, and the batch then fits exactly.
         write_patients(w.a, 1, 2);
         w.snapshot_of(w.a);
         write_patients(w.a, 3, 1);
         w.place(w.a, own_seq(w.a.db()) - 1, own_seq(w.a.db()));
       },
       1, {}, 1, true, true},
      {"two gaps and one catch-up",
       [](RelayWorld& w) {
         // The snapshot comes from A before C has written, so it closes A's gap but not C's, whose
         // batch starts at 1. The pull must not fetch the snapshot a second time for C.
         write_patients(w.a, 1, 2);
         w.snapshot_of(w.a);
         write_patients(w.a, 3, 1);
         write_patients(w.c, 10, 2);
         w.place(w.a, own_seq(w.a.db()) - 1, own_seq(w.a.db()));
         w.place(w.c, 1, own_seq(w.c.db()));
       },
       1, {'c'}, 1, true, false},
      {"batches the catch-up covered are not downloaded",
       [](RelayWorld& w) {
         // The snapshot is taken last and reaches sequence 3, past both batches, (1, 2] and (2,
         // 3]. The first one meets a gap, the catch-up covers both, and neither is needed any
         // more.
         write_patients(w.a, 1, 3);
         w.place(w.a, 1, 2);
         w.place(w.a, 2, own_seq(w.a.db()));
         w.snapshot_of(w.a);
       },
       0, {}, 0, true, true},
      {"an unknown origin from 0 applies, from above 0 is a gap",
       [](RelayWorld& w) {
         // C's batch starts at 0, where B stands for a device it has never heard of, so it
         // applies. A's starts at 1, and without a snapshot it stays a gap.
         write_patients(w.c, 10, 2);
         upload_range(w.c.db(), w.rc, w.c.device(), 0, own_seq(w.c.db()));
         write_patients(w.a, 1, 2);
         w.place(w.a, 1, own_seq(w.a.db()));
       },
       1, {'a'}, 1, false, false},
      {"to_seq at the local entry skipped, from_seq at it applied",
       [](RelayWorld& w) {
         write_patients(w.a, 1, 2);
         // B first pulls (0, 2]. The relay is then told to list that batch again beside (2, 3], so
         // the pull itself has to pass over the one ending at its entry and take the one starting
         // there.
         const std::int64_t two = own_seq(w.a.db());
         upload_range(w.a.db(), w.ra, w.a.device(), 0, two);
         SyncReport first;
         ASSERT_TRUE(cloud_pull(w.b.db(), w.rb, settings_at(1), first, nullptr));
         write_patients(w.a, 3, 1);
         upload_range(w.a.db(), w.ra, w.a.device(), two, own_seq(w.a.db()));
         w.box->list_everything = true;
       },
       1, {}, 1, false, true},
  };
  for (const StateCase& k : cases) {
    for (const bool with_control : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (with_control ? " (control)" : ""));
      RelayWorld w;
      k.setup(w);
      // An ASSERT that failed inside the setup returned only from the lambda; without this check
      // the pull would run on a half-made world.
      if (::testing::Test::HasFatalFailure()) return;
      // Counted after the setup, since a setup may pull as well and its downloads are not those of
      // the pull under test.
      const int downloads_before = w.box->count("batch");
      Recorder rec;
      SyncReport report;
      auto pulled = cloud_pull(w.b.db(), w.rb, settings_at(1), report, with_control ? &rec.control : nullptr);
      ASSERT_TRUE(pulled) << describe(pulled.error());
      EXPECT_TRUE(pulled->batches.empty());
      EXPECT_EQ(report.batches_applied, k.applied);
      std::vector<std::string> gaps;
      for (char g : k.gaps) gaps.push_back(g == 'a' ? w.a.device() : w.c.device());
      EXPECT_EQ(report.gaps, gaps);
      // A worker fetches every needed batch ahead, the ones the walk then passes over too.
      if (!with_control) { EXPECT_EQ(w.box->count("batch") - downloads_before, k.downloads); }
      EXPECT_EQ(report.snapshot_applied, k.snapshot_applied);
      // At most one snapshot is fetched per pull, however many origins have gaps.
      EXPECT_EQ(w.box->count("snapshot"), k.snapshot_applied ? 1 : 0);
      // A pull that succeeds stores its list even when nothing is held, so the row is there and
      // holds an empty array.
      EXPECT_EQ(stored_quarantine(w.b.db()), "t'[]'");
      EXPECT_TRUE(report.warnings.empty());
      if (k.b_matches_a) { EXPECT_EQ(patients_of(w.b.db()), patients_of(w.a.db())); }
    }
  }
}

// With 5 batches and 1000 bytes pending beyond the listed one, the totals become 6 batches and the
// batch's size plus 1000, while the done counts stay at what was really applied. Progress can
// therefore end below its totals.
TEST(CloudPull, ProgressTotalsTakeTheLargerOfPendingAndListed) {
  for (const auto& [extra_batches, extra_bytes] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {5, 1000}}) {
    SCOPED_TRACE(extra_batches);
    RelayWorld w;
    write_patients(w.a, 1, 2);
    const BatchMeta meta = upload_range(w.a.db(), w.ra, w.a.device(), 0, own_seq(w.a.db()));
    w.box->extra_pending_batches = extra_batches;
    w.box->extra_pending_bytes = extra_bytes;
    Recorder rec;
    SyncReport report;
    ASSERT_TRUE(cloud_pull(w.b.db(), w.rb, settings_at(1), report, &rec.control));
    // One report for the one batch, made after it was applied, since it already carries the
    // changed rows.
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].batches_total, 1u + extra_batches);
    EXPECT_EQ(rec.seen[0].bytes_total, meta.size + extra_bytes);
    EXPECT_EQ(rec.seen[0].batches_done, 1u);
    EXPECT_EQ(rec.seen[0].bytes_done, meta.size);
    EXPECT_EQ(rec.seen[0].rows_applied, report.changed);
    EXPECT_GT(rec.seen[0].rows_applied, 0u);
  }
}

TEST(CloudPull, BatchesOfAClockADayAheadAreHeldWithEveryLaterOneOfTheirOrigin) {
  RelayWorld w;
  // A's database runs 25 hours ahead: its three batches are stamped so.
  w.a.db().set_clock_offset_ms(25 * 3'600'000LL);
  std::vector<BatchMeta> held;
  for (int n = 1; n <= 3; ++n) {
    const std::int64_t from = own_seq(w.a.db());
    write_patients(w.a, n, 1);
    held.push_back(upload_range(w.a.db(), w.ra, w.a.device(), from, own_seq(w.a.db()), vx::platform::now_unix_ms()));
  }
  write_patients(w.c, 10, 2);
  upload_range(w.c.db(), w.rc, w.c.device(), 0, own_seq(w.c.db()));

  SyncReport first;
  ASSERT_TRUE(cloud_pull(w.b.db(), w.rb, settings_at(1000), first, nullptr));
  EXPECT_EQ(first.batches_applied, 1u);  // C's
  ASSERT_EQ(first.quarantined_batches.size(), 3u);
  // Between one day and 26 hours, because the stamps are made a moment before the pull measures
  // them. The exact value is then reused for the expected entries.
  const std::int64_t ahead = first.quarantined_batches[0].ahead_ms;
  EXPECT_GT(ahead, kDayMs);
  EXPECT_LT(ahead, 26 * 3'600'000LL);
  std::vector<QuarantinedBatch> expected;
  // All three entries carry the same distance. Only a batch that is opened can be measured; the
  // later ones are held because of it and take over its value.
  for (const BatchMeta& m : held) expected.push_back({m.id, w.a.device(), m.from_seq, m.to_seq, ahead, 1000});
  EXPECT_EQ(first.quarantined_batches, expected);
  // One warning for the origin with the number of its held batches, not one for each batch.
  ASSERT_EQ(first.warnings.size(), 1u);
  EXPECT_EQ(first.warnings[0], (SyncWarning{QuarantinedWarning{w.a.device(), 3, ahead}}));
  EXPECT_EQ(stored_quarantine(w.b.db()), "t'" + batch_quarantine_text(expected) + "'");
  EXPECT_EQ(w.box->count("batch:" + held[1].id), 0);  // held without a download

  // Held again: the first-seen time stays that of the first pull.
  SyncReport second;
  ASSERT_TRUE(cloud_pull(w.b.db(), w.rb, settings_at(2000), second, nullptr));
  ASSERT_EQ(second.quarantined_batches.size(), 3u);
  EXPECT_EQ(second.quarantined_batches[2].first_seen, 1000);

  // A pull failing after holding them leaves the list stored before it.
  write_patients(w.c, 20, 1);
  // C's first two writes went up as (0, 2], so this batch covers (2, 3]. Its download is made to
  // fail while A's batches are being held again.
  const BatchMeta late = upload_range(w.c.db(), w.rc, w.c.device(), 2, own_seq(w.c.db()));
  const std::string before = stored_quarantine(w.b.db());
  w.box->fail("batch", SyncError::offline("down"), late.id);
  SyncReport failing;
  auto failed = cloud_pull(w.b.db(), w.rb, settings_at(3000), failing, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(SyncErrorKind::Offline));
  EXPECT_EQ(stored_quarantine(w.b.db()), before);

  // Two days on at B, all three apply and the list empties.
  w.b.db().set_clock_offset_ms(2 * kDayMs);
  SyncReport later;
  ASSERT_TRUE(cloud_pull(w.b.db(), w.rb, settings_at(4000), later, nullptr));
  // A's three batches and C's late one, which the failed pull did not apply. With C's first two
  // patients that makes the six counted below.
  EXPECT_EQ(later.batches_applied, 4u);
  EXPECT_TRUE(later.quarantined_batches.empty());
  EXPECT_EQ(stored_quarantine(w.b.db()), "t'[]'");
  EXPECT_EQ(query_int(w.b.db(), "SELECT count(*) FROM patients"), 6);
}

// Damage on the relay does not fail the pull. The origin is reported as a gap, the walk goes on
// with the others, and a later pull takes up the batches once they read whole.
TEST(CloudPull, AnObjectTheRelayCannotGiveBackWholeIsAGapUntilItHeals) {
  RelayWorld w;
  std::vector<BatchMeta> pushed;
  for (int n = 1; n <= 3; ++n) {
    const std::int64_t from = own_seq(w.a.db());
    write_patients(w.a, n, 1);
    pushed.push_back(upload_range(w.a.db(), w.ra, w.a.device(), from, own_seq(w.a.db())));
  }
  // Damages the stored bytes in a way that a second call undoes, which the healing step below
  // relies on.
  ASSERT_TRUE(w.box->corrupt_batch(pushed[1].id));
  SyncReport first;
  auto pulled = cloud_pull(w.b.db(), w.rb, settings_at(1), first, nullptr);
  ASSERT_TRUE(pulled) << describe(pulled.error());
  EXPECT_EQ(first.batches_applied, 1u);
  EXPECT_EQ(first.gaps, std::vector<std::string>{w.a.device()});
  EXPECT_EQ(w.box->count("batch:" + pushed[1].id), 1);
  // Once its second batch is unusable, nothing later of the origin is fetched: it could not be
  // applied over the missing sequence.
  EXPECT_EQ(w.box->count("batch:" + pushed[2].id), 0);

  ASSERT_TRUE(w.box->corrupt_batch(pushed[1].id));  // flipped back
  SyncReport healed;
  ASSERT_TRUE(cloud_pull(w.b.db(), w.rb, settings_at(2), healed, nullptr));
  EXPECT_EQ(healed.batches_applied, 2u);
  EXPECT_TRUE(healed.gaps.empty());
  EXPECT_EQ(patients_of(w.b.db()), patients_of(w.a.db()));

  // A batch gone from the relay's storage, and a damaged snapshot at a gap, alike.
  RelayWorld v;
  write_patients(v.a, 1, 2);
  v.snapshot_of(v.a);
  {
    // The box is guarded by this mutex, so a test that changes its fields directly takes the lock.
    // XOR with 0xFF is certain to change the byte.
    std::lock_guard lock(v.box->mu);
    v.box->snapshot_bytes[v.box->snapshot_bytes.size() / 2] ^= 0xFF;
  }
  write_patients(v.a, 3, 1);
  // The batch covers (1, 3] and B stands at 0, so the pull needs the snapshot that has just been
  // damaged. A therefore stays a gap and snapshot_applied stays false.
  v.place(v.a, 1, own_seq(v.a.db()));
  write_patients(v.c, 10, 1);
  const BatchMeta gone = upload_range(v.c.db(), v.rc, v.c.device(), 0, own_seq(v.c.db()));
  // The answer not_found counts as a missing object and becomes a gap; any other refusal, such as
  // forbidden below, ends the pull.
  v.box->fail("batch", SyncError::refused("not_found"), gone.id);
  SyncReport damaged;
  auto walked = cloud_pull(v.b.db(), v.rb, settings_at(1), damaged, nullptr);
  ASSERT_TRUE(walked) << describe(walked.error());
  EXPECT_FALSE(damaged.snapshot_applied);
  EXPECT_EQ(damaged.gaps, (std::vector<std::string>{v.a.device(), v.c.device()}));

  // Called directly, the catch-up still fails on a damaged snapshot.
  auto key = data_key();
  SyncReport direct;
  // The member pointer picks which address the relay is asked for, the snapshot's here. The error
  // comes back as Corrupt; turning it into a gap is the work of cloud_pull.
  auto caught = apply_pulled_batch(v.b.db(), v.rb, &Relay::relay_snapshot_url, v.box->snapshot->id, key, direct);
  ASSERT_FALSE(caught);
  EXPECT_TRUE(caught.error().is(SyncErrorKind::Corrupt));

  // Other refusals still end the pull.
  v.box->fail("batch", SyncError::refused("forbidden"), gone.id);
  SyncReport refused;
  auto stopped = cloud_pull(v.b.db(), v.rb, settings_at(2), refused, nullptr);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "forbidden");
}

TEST(CloudPull, ANeededListWaitsOutAnOfflineRelayWithACountdown) {
  RelayWorld w;
  write_patients(w.a, 1, 1);
  const BatchMeta meta = upload_range(w.a.db(), w.ra, w.a.device(), 0, own_seq(w.a.db()));
  // Two failures for the same batch, each used once, so the third download succeeds.
  w.box->fail("batch", SyncError::offline("dropped"));
  w.box->fail("batch", SyncError::offline("dropped"));
  Recorder rec;
  SyncReport report;
  auto pulled = cloud_pull(w.b.db(), w.rb, settings_at(1), report, &rec.control);
  ASSERT_TRUE(pulled) << describe(pulled.error());
  // The wait doubles from 2 to 4 seconds, with a report for each second left. After each countdown
  // the phase goes back to batches for the new try, and the last entry is the report of the
  // applied batch.
  EXPECT_EQ(rec.phases(), (std::vector<std::string>{"waiting 2", "waiting 1", "batches", "waiting 4", "waiting 3",
                                                    "waiting 2", "waiting 1", "batches", "batches"}));
  // One wait per second counted down, 2 + 4.
  EXPECT_EQ(rec.timer->waits(), 6);
  EXPECT_EQ(report.batches_applied, 1u);
  EXPECT_EQ(w.box->count("batch:" + meta.id), 3);

  // Without a control the first offline download fails the pull.
  RelayWorld v;
  write_patients(v.a, 1, 1);
  upload_range(v.a.db(), v.ra, v.a.device(), 0, own_seq(v.a.db()));
  v.box->fail("batch", SyncError::offline("dropped"));
  SyncReport plain;
  auto failed = cloud_pull(v.b.db(), v.rb, settings_at(1), plain, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(SyncErrorKind::Offline));
}

// The limit holds for the sum of all waits in a pull, not for each batch. The first batch uses up
// the 2 seconds and then arrives, so the second one's first failure ends the pull.
TEST(CloudPull, TheLongestTotalWaitReachedFailsTheNextOfflineDownloadAtOnce) {
  RelayWorld w;
  std::vector<std::string> ids;
  for (int n = 1; n <= 2; ++n) {
    const std::int64_t from = own_seq(w.a.db());
    write_patients(w.a, n, 1);
    ids.push_back(upload_range(w.a.db(), w.ra, w.a.device(), from, own_seq(w.a.db())).id);
  }
  w.box->fail("batch", SyncError::offline("dropped"), ids[0]);
  w.box->fail("batch", SyncError::offline("dropped again"), ids[1]);
  Recorder rec;
  rec.control.max_wait_ms = 2000;
  SyncReport report;
  auto pulled = cloud_pull(w.b.db(), w.rb, settings_at(1), report, &rec.control);
  ASSERT_FALSE(pulled);
  EXPECT_TRUE(pulled.error().is(SyncErrorKind::Offline));
  EXPECT_EQ(pulled.error().text(), "dropped again");
  EXPECT_EQ(rec.timer->waits(), 2);
  EXPECT_EQ(report.batches_applied, 1u);
  // Downloaded once and not tried again. The first batch stays applied even though the pull
  // failed.
  EXPECT_EQ(w.box->count("batch:" + ids[1]), 1);
}

TEST(CloudPull, CancelInACountdownEndsThePullWithoutStoringTheList) {
  RelayWorld w;
  write_patients(w.a, 1, 1);
  upload_range(w.a.db(), w.ra, w.a.device(), 0, own_seq(w.a.db()));
  w.box->fail("batch", SyncError::offline("dropped"));
  Recorder rec;
  // Cancels from inside the first waiting report, so the pull has to notice it in the middle of a
  // countdown of 2.
  rec.also = [&](const PullProgress& p) {
    if (p.phase == "waiting") rec.cancel->store(true);
  };
  SyncReport report;
  auto pulled = cloud_pull(w.b.db(), w.rb, settings_at(1), report, &rec.control);
  ASSERT_FALSE(pulled);
  EXPECT_TRUE(pulled.error().is(SyncErrorKind::Cancelled));
  // One second passes before the cancel is seen; the second one is never waited for.
  EXPECT_EQ(rec.timer->waits(), 1);
  // The list is stored only at the end of a pull that succeeds, so a cancelled first pull leaves
  // no row.
  EXPECT_EQ(stored_quarantine(w.b.db()), "NOROW");
}

TEST(CloudPull, TheWorkerStopsAtARefusedDownloadAndNeverRunsFarAhead) {
  RelayWorld w;
  std::vector<std::string> ids;
  for (int n = 1; n <= 3; ++n) {
    const std::int64_t from = own_seq(w.a.db());
    write_patients(w.a, n, 1);
    ids.push_back(upload_range(w.a.db(), w.ra, w.a.device(), from, own_seq(w.a.db())).id);
  }
  w.box->fail("batch", SyncError::refused("forbidden"), ids[1]);
  Recorder rec;
  PullState state(&rec.control);
  std::atomic<bool> stop{false};
  BatchChannel channel;
  // Runs the worker on the test's own thread, with nobody receiving until it returns, so what it
  // sends has to fit into the channel. Here that is two messages, the bytes and the refusal.
  batch_download_worker(ids, state, stop, w.rb, channel);
  std::vector<std::string> got;
  while (auto m = channel.receive()) got.push_back(m->batch_id + (m->result ? " bytes" : " " + m->result.error().text()));
  EXPECT_EQ(got, (std::vector<std::string>{ids[0] + " bytes", ids[1] + " forbidden"}));
  EXPECT_EQ(w.box->count("batch:" + ids[2]), 0);

  // Eight batches through the pipeline: at most three downloaded beyond the applied.
  RelayWorld v;
  for (int n = 1; n <= 8; ++n) {
    const std::int64_t from = own_seq(v.a.db());
    write_patients(v.a, n, 1);
    upload_range(v.a.db(), v.ra, v.a.device(), from, own_seq(v.a.db()));
  }
  // Atomic because the relay's callback runs on the download worker while progress is reported
  // from the applying side.
  std::atomic<int> downloads{0};
  std::atomic<std::uint64_t> applied{0};
  std::atomic<int> furthest{0};
  v.box->on_call = [&](const std::string& op, const std::string&) {
    if (op != "batch") return;
    // How far downloads lead the applied batches, counting the one just starting: a fourth
    // download with none applied gives 4.
    const int ahead = ++downloads - static_cast<int>(applied.load());
    furthest = std::max(furthest.load(), ahead);
  };
  Recorder piped;
  // batches_done rises once a batch has been applied, so it serves as the applied count for the
  // callback above.
  piped.also = [&](const PullProgress& p) { applied = p.batches_done; };
  SyncReport report;
  ASSERT_TRUE(cloud_pull(v.b.db(), v.rb, settings_at(1), report, &piped.control));
  EXPECT_EQ(report.batches_applied, 8u);
  EXPECT_LE(furthest.load(), 4);  // three waiting plus the one being fetched
  EXPECT_EQ(patients_of(v.b.db()), patients_of(v.a.db()));
}

// The estimate is the bytes left times the time so far, divided by the bytes done: 300 * 3001 /
// 100 = 9003. It needs bytes done, to divide by, and bytes left. In the last case the product does
// not fit in 64 bits, and the result is held at the largest signed value.
TEST(CloudPull, TheEstimateAppearsOnlyWhileBatchesMoveAfterThreeSeconds) {
  struct EtaCase {
    const char* phase;
    std::uint64_t done, total, elapsed;
    std::optional<std::uint64_t> eta;
  };
  const EtaCase cases[] = {
      {"batches", 100, 400, 3000, std::nullopt},  // not yet past three seconds
      {"batches", 100, 400, 3001, 9003},
      {"batches", 0, 400, 9000, std::nullopt},
      {"waiting", 100, 400, 9000, std::nullopt},
      {"snapshot", 100, 400, 9000, std::nullopt},
      {"batches", 400, 400, 9000, std::nullopt},
      {"batches", 1, ~0ull, 1ull << 40, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())},
  };
  for (const EtaCase& k : cases) {
    SCOPED_TRACE(std::string(k.phase) + " " + std::to_string(k.elapsed));
    PullProgress p;
    p.phase = k.phase;
    p.bytes_done = k.done;
    p.bytes_total = k.total;
    stamp_pull_progress(p, k.elapsed);
    EXPECT_EQ(p.eta_ms, k.eta);
    EXPECT_EQ(p.elapsed_ms, k.elapsed);
  }
}

// The text is written with its keys in one fixed order but read in any order, with unknown keys
// and outer spaces passed over. Anything else wrong empties the whole list, not just the entry at
// fault.
TEST(CloudPull, StoredListsThatDoNotReadExactlyAreEmpty) {
  const QuarantinedBatch one{"b-1", "dev-a", 3, 7, 90'000'000, 1000};
  EXPECT_EQ(batch_quarantine_text({one}),
            R"([{"batchId":"b-1","origin":"dev-a","fromSeq":3,"toSeq":7,"aheadMs":90000000,"firstSeen":1000}])");
  EXPECT_EQ(batch_quarantine_text({}), "[]");
  const std::string good = batch_quarantine_text({one});
  EXPECT_EQ(parse_batch_quarantine(good), std::vector<QuarantinedBatch>{one});
  EXPECT_EQ(parse_batch_quarantine(
                R"( [{"firstSeen":1000,"aheadMs":90000000,"toSeq":7,"fromSeq":3,"origin":"dev-a","batchId":"b-1","x":1}] )"),
            std::vector<QuarantinedBatch>{one});
  // In turn: not an array twice, a key missing, a key given twice, a number as text, a fraction, a
  // value one above the largest signed 64-bit number, text after the end, and an array left open.
  const char* unreadable[] = {
      "null",
      R"({"batchId":"b-1"})",
      R"([{"batchId":"b-1","origin":"dev-a","fromSeq":3,"toSeq":7,"aheadMs":90000000}])",
      R"([{"batchId":"b-1","batchId":"b-2","origin":"dev-a","fromSeq":3,"toSeq":7,"aheadMs":1,"firstSeen":1}])",
      R"([{"batchId":"b-1","origin":"dev-a","fromSeq":"3","toSeq":7,"aheadMs":1,"firstSeen":1}])",
      R"([{"batchId":"b-1","origin":"dev-a","fromSeq":3.5,"toSeq":7,"aheadMs":1,"firstSeen":1}])",
      R"([{"batchId":"b-1","origin":"dev-a","fromSeq":9223372036854775808,"toSeq":7,"aheadMs":1,"firstSeen":1}])",
      "[] x",
      "[",
  };
  for (const char* text : unreadable) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_batch_quarantine(text).empty());
  }

  // Through the store: nothing stored, and an unreadable text, both read as empty.
  CloudStore s;
  // A store that never saved a list gives success with an empty list, so a first pull needs no
  // special case.
  auto none = load_batch_quarantine(s.db());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  ASSERT_TRUE(save_batch_quarantine(s.db(), {one}));
  auto back = load_batch_quarantine(s.db());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::vector<QuarantinedBatch>{one});
}

}  // namespace
}  // namespace vx::sync::testing
