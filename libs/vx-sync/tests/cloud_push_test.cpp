// The cloud push through a relay kept in memory: how one origin's changes
// are cut into batches, gap and quarantined answers, a lost answer, and the
// own-clock guard the run keeps after its push.

#include <gtest/gtest.h>

#include "relay_stores.hpp"
#include "sync_error_text.hpp"
#include "vx/sync/cloud_pull.hpp"
#include "vx/sync/cloud_push.hpp"
#include "vx/sync/quarantine_store.hpp"

namespace vx::sync::testing {
namespace {

// Counts changed columns as the clock table holds them, the unit in which batches are cut, and not
// rows or sequences.
std::int64_t clock_entries(vx::db::Db& db, const std::string& origin) {
  return query_int(db, "SELECT count(*) FROM sync_clock WHERE origin_device = '" + origin + "'");
}

// The (from, to] ranges the relay holds for `origin`, in upload order.
std::vector<std::pair<std::int64_t, std::int64_t>> ranges_of(const RelayBox& box, const std::string& origin) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const BatchMeta& m : box.listed())
    if (m.origin == origin) out.emplace_back(m.from_seq, m.to_seq);
  return out;
}

// What one push leaves behind. The heads are those after the push, so a test can see how far each
// origin got.
struct Pushed {
  SyncResult<PushOutcomeOfRun> outcome;
  SyncReport report;
  VersionVector heads;
};

// Takes the heads by value and lets cloud_push advance the copy inside the result. The settings
// are a copy too, so filling in the start time does not reach the caller.
Pushed push(CloudStore& s, const Relay& relay, VersionVector heads, CloudSyncSettings settings = {},
            std::uint64_t max_bytes = kPushBatchMaxBytes) {
  // The outcome set here is only a start value, needed because the struct is built before
  // cloud_push can be given references to its heads and report.
  Pushed p{PushOutcomeOfRun{}, {}, std::move(heads)};
  auto key = data_key();
  // Zero stands for a start time that was not given and becomes the present; a test about clocks
  // sets its own.
  if (settings.run_at_ms == 0) settings.run_at_ms = vx::platform::now_unix_ms();
  p.outcome = cloud_push(s.db(), relay, key, p.heads, s.device(), settings, p.report, max_bytes);
  return p;
}

// A batch is cut by its number of clock entries but always runs on to the end of the sequence the
// cut falls in, so no write is ever spread over two batches.
TEST(CloudPush, CutsOneOriginIntoBatchesWithoutSplittingASequence) {
  struct CutCase {
    const char* name;
    std::uint64_t rows;  // the clock entries a batch is cut at
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  };
  RelayWorld probe;
  write_patients(probe.a, 1, 3);
  // Measured in a world of its own rather than written down, so the cuts below stay right when a
  // patient gains a column.
  const std::int64_t per_patient = clock_entries(probe.a.db(), probe.a.device()) / 3;
  const auto all = static_cast<std::uint64_t>(3 * per_patient);
  // Were a write 12 entries, there would be 36 in all. A limit of 35 falls in the third write and
  // still takes it whole; 13 falls in the second, giving (0, 2] and (2, 3]; 11 falls inside each
  // write, so each goes alone.
  const CutCase cases[] = {
      {"every entry in one batch", all, {{0, 3}}},
      {"the last entry's sequence ends the first batch at local", all - 1, {{0, 3}}},
      {"a cut inside the second write keeps it whole", static_cast<std::uint64_t>(per_patient) + 1, {{0, 2}, {2, 3}}},
      {"a cut at each write", static_cast<std::uint64_t>(per_patient) - 1, {{0, 1}, {1, 2}, {2, 3}}},
  };
  for (const CutCase& k : cases) {
    SCOPED_TRACE(k.name);
    RelayWorld w;
    write_patients(w.a, 1, 3);
    // The expected ranges rest on one sequence for each patient written.
    ASSERT_EQ(own_seq(w.a.db()), 3);
    CloudSyncSettings settings;
    settings.batch_clock_rows = k.rows;
    auto p = push(w.a, w.ra, {}, settings);
    ASSERT_TRUE(p.outcome) << describe(p.outcome.error());
    EXPECT_EQ(ranges_of(*w.box, w.a.device()), k.ranges);
    EXPECT_EQ(p.report.batches_pushed, k.ranges.size());
    EXPECT_EQ(p.report.sent_count, 6u);  // rows (three patients, their audit rows), not clock entries
    // The push moves the head it was given up to the last sequence the relay accepted.
    EXPECT_EQ(p.heads[w.a.device()], 3);
    EXPECT_FALSE(p.outcome->quarantined);
  }

  // A relay at or above the local entry is sent nothing.
  RelayWorld w;
  write_patients(w.a, 1, 2);
  for (std::int64_t head : {2, 5}) {
    auto p = push(w.a, w.ra, {{w.a.device(), head}});
    ASSERT_TRUE(p.outcome);
    EXPECT_EQ(w.box->count("push"), 0);
  }
}

// A batch above the byte limit is dropped and cut again at half the entries, but only while it
// holds more than 100. From 400 that goes through 200 to 100.
TEST(CloudPush, TooLargeBatchesAreHalvedWhileTheyHoldEnoughEntries) {
  for (const std::uint64_t rows : {std::uint64_t{400}, std::uint64_t{100}}) {
    SCOPED_TRACE(rows);
    RelayWorld w;
    write_patients(w.a, 1, 20);
    // The halving has something to cut only if the store holds well over 100 entries.
    ASSERT_GT(clock_entries(w.a.db(), w.a.device()), 200);
    CloudSyncSettings settings;
    settings.batch_clock_rows = rows;
    auto p = push(w.a, w.ra, {}, settings, /*max_bytes=*/1000);
    ASSERT_TRUE(p.outcome) << describe(p.outcome.error());
    const auto ranges = ranges_of(*w.box, w.a.device());
    // Nothing dropped for its size ever reached the relay.
    EXPECT_EQ(w.box->count("push"), static_cast<int>(ranges.size()));
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().first, 0);
    EXPECT_EQ(ranges.back().second, 20);
    // Each batch starts where the one before it ended; a hole or an overlap left by the halving
    // would show here.
    for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i].first, ranges[i - 1].second);
    std::uint64_t largest = 0;
    for (const BatchMeta& m : w.box->listed()) largest = std::max(largest, m.size);
    // 100 entries or fewer go whatever their size; 400 (all of them in one
    // batch) are halved down to that.
    EXPECT_GT(largest, 1000u);
    if (rows == 400) { EXPECT_GT(ranges.size(), 1u); }
  }
}

TEST(CloudPush, ARangeReceivedFromAnotherDeviceGoesUpAsItsOrigin) {
  RelayWorld w;
  write_patients(w.c, 10, 2);
  // Hands C's changes to A directly, without the relay, so that A holds a range the relay has not
  // seen from C.
  auto from_c = extract(w.c.db(), BatchKind::Delta);
  ASSERT_TRUE(from_c);
  ASSERT_TRUE(apply_batch(w.a.db(), *from_c).result);
  write_patients(w.a, 1, 1);
  auto p = push(w.a, w.ra, {});
  ASSERT_TRUE(p.outcome) << describe(p.outcome.error());
  bool found = false;
  for (const BatchMeta& m : w.box->listed()) {
    if (m.origin != w.c.device()) continue;
    found = true;
    // The origin stays C although A sends the batch, and the range keeps C's own sequence numbers.
    EXPECT_EQ(m.uploaded_by, w.a.device());
    EXPECT_EQ(m.from_seq, 0);
    EXPECT_EQ(m.to_seq, own_seq(w.c.db()));
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(p.heads.size(), 2u);
}

TEST(CloudPush, GapAnswers) {
  struct GapCase {
    const char* name;
    // The key "a" stands in for A's device id, which is known only once the world is made; the
    // loop below replaces it.
    VersionVector start;  // heads given to the push, by A's entry
    // Given out one per push before the relay answers by itself. The number with a gap is the head
    // the relay claims to have.
    std::vector<PushOutcome> answers;
    std::optional<std::string> error;
    int pushes;
  };
  // The push goes on only from a head above the batch's start and below the local entry. For (2,
  // 3] a head of 1 asks for less than the push was told the relay has, and for (0, 3] a head of 3
  // leaves nothing to send, so both are errors. A head of 2 for (0, 3] is followed by (2, 3]. In
  // the last case the third pass is the final one, and its gap is no error.
  const GapCase cases[] = {
      {"a head below the batch's lower bound", {{"a", 2}}, {{PushKind::Gap, 1}}, "the relay is missing earlier changes", 1},
      {"a head at the local entry", {}, {{PushKind::Gap, 3}}, "the relay is missing earlier changes", 1},
      {"a head in between: continue from it, one pass more", {}, {{PushKind::Gap, 2}}, std::nullopt, 2},
      {"gaps in three passes end quietly",
       {},
       {{PushKind::Gap, 1}, {PushKind::Accepted, 0}, {PushKind::Gap, 1}, {PushKind::Accepted, 0}, {PushKind::Gap, 1},
        {PushKind::Accepted, 0}},
       std::nullopt,
       6},
  };
  for (const GapCase& k : cases) {
    SCOPED_TRACE(k.name);
    RelayWorld w;
    write_patients(w.a, 1, 3);
    {
      std::lock_guard lock(w.box->mu);
      w.box->push_answers.assign(k.answers.begin(), k.answers.end());
    }
    // The relay itself already holds A's first two writes.
    w.place(w.a, 0, 2);
    // Matches the placed batch, so that once the scripted answers are used up the relay accepts
    // (2, 3] by itself.
    w.box->heads[w.a.device()] = 2;
    VersionVector heads;
    for (const auto& [who, seq] : k.start) heads[w.a.device()] = seq;
    auto p = push(w.a, w.ra, heads);
    if (k.error) {
      ASSERT_FALSE(p.outcome);
      EXPECT_TRUE(p.outcome.error().is(SyncErrorKind::Refused));
      EXPECT_EQ(p.outcome.error().text(), *k.error);
    } else {
      ASSERT_TRUE(p.outcome) << describe(p.outcome.error());
    }
    EXPECT_EQ(w.box->count("push"), k.pushes);
  }
}

TEST(CloudPush, AQuarantinedAnswerLeavesItsOriginAndEndsThePasses) {
  RelayWorld w;
  write_patients(w.c, 10, 1);
  auto from_c = extract(w.c.db(), BatchKind::Delta);
  ASSERT_TRUE(from_c);
  ASSERT_TRUE(apply_batch(w.a.db(), *from_c).result);
  write_patients(w.a, 1, 2);
  // Origins are pushed in byte order of their ids, and the ids differ from run to run, so the test
  // sorts them to know which one meets the first answer.
  const std::string first = std::min(w.a.device(), w.c.device());
  const std::string second = std::max(w.a.device(), w.c.device());
  {
    std::lock_guard lock(w.box->mu);
    // The first origin in byte order is held back; the second meets a gap that would ask for another pass.
    w.box->push_answers = {{PushKind::Quarantined, 0}, {PushKind::Gap, 0}};
  }
  CloudSyncSettings settings;
  // Five days after the real clock. The changes are stamped with the present, so a distance above
  // four days can come only from the run's start.
  settings.run_at_ms = vx::platform::now_unix_ms() + 5 * 86'400'000LL;
  auto p = push(w.a, w.ra, {}, settings);
  ASSERT_TRUE(p.outcome) << describe(p.outcome.error());
  ASSERT_TRUE(p.outcome->quarantined);
  // Measured from the run's start, the later of it and the newest clock.
  EXPECT_GT(p.outcome->ahead_ms, 4 * 86'400'000LL);
  // One push for each origin. The second one's gap would ask for another pass, but a quarantined
  // answer ends them all.
  EXPECT_EQ(w.box->count("push"), 2);
  EXPECT_EQ(p.heads[first], 0);
  EXPECT_EQ(p.report.batches_pushed, 0u);
  (void)second;
}

TEST(CloudPush, AnAnswerLostOnTheWayIsNotSentTwice) {
  RelayWorld w;
  write_patients(w.a, 1, 2);
  // The relay stores the batch and then drops the connection, so the sender sees an offline error
  // for changes that did arrive.
  w.box->pushes_cut_after_store = 1;
  auto lost = push(w.a, w.ra, {});
  ASSERT_FALSE(lost.outcome);
  EXPECT_TRUE(lost.outcome.error().is(SyncErrorKind::Offline));
  // The next run starts from the heads the relay lists.
  auto list = w.ra.relay_list(local_vv(w.a.db()));
  ASSERT_TRUE(list);
  // Starts from the listed heads, which already count the stored batch; the relay ends up with the
  // range once.
  auto again = push(w.a, w.ra, list->heads);
  ASSERT_TRUE(again.outcome);
  EXPECT_EQ(ranges_of(*w.box, w.a.device()), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}}));
}

// A clock text counts only as 32 lower-case hex digits. Either malformed one, if it were read,
// would give a time far above 5000, so the result shows that both are passed over. With no batch
// the answer is 0.
TEST(CloudPush, NewestClockOnlyFromExactClockTexts) {
  BatchPayload body;
  body.rows.push_back(RowChange{"patients", "p", {}, {}});
  auto& cols = body.rows[0].cols;
  cols.push_back(ColChange{"a", {}, hlc_at(1000), "d", 1});
  cols.push_back(ColChange{"b", {}, hlc_at(5000), "d", 1});
  cols.push_back(ColChange{"c", {}, "FFFFFFFFFFFF00000000000000000000", "d", 1});  // upper case
  cols.push_back(ColChange{"d", {}, "ffffffffffff0000000000000000000", "d", 1});   // 31 digits
  EXPECT_EQ(batch_max_hlc_ms({body}), 5000);
  EXPECT_EQ(batch_max_hlc_ms({}), 0);
}

std::string stored_guard(vx::db::Db& db) {
  return query_text(db, "SELECT value FROM app_kv WHERE key = 'sync.own_quarantine'");
}

TEST(OwnClockGuard, WrittenOnAQuarantinedAnswerAndClearedByTheNextCleanPush) {
  CloudStore s;
  CloudSyncSettings settings;
  settings.run_at_ms = 1234;
  SyncReport held;
  // The record takes its time from the run's start and its distance from the push outcome; the
  // report gets both the flag and a warning.
  ASSERT_TRUE(keep_own_clock_guard(s.db(), PushOutcomeOfRun{true, 90'000}, settings, held));
  EXPECT_EQ(stored_guard(s.db()), R"(t'{"at":1234,"aheadMs":90000}')");
  EXPECT_TRUE(held.own_clock_ahead);
  EXPECT_EQ(held.warnings, (std::vector<SyncWarning>{OwnClockAheadWarning{90'000}}));
  auto back = load_own_clock_quarantine(s.db());
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, (OwnQuarantine{1234, 90'000}));

  SyncReport clean;
  ASSERT_TRUE(keep_own_clock_guard(s.db(), PushOutcomeOfRun{}, settings, clean));
  // The row is deleted, not emptied, so a clean push leaves no trace of the guard.
  EXPECT_EQ(stored_guard(s.db()), "NOROW");
  EXPECT_FALSE(clean.own_clock_ahead);
  EXPECT_TRUE(clean.warnings.empty());

  // A damaged record reads as none and stays where it is.
  {
    auto c = s.db().lock_writer();
    // The record lacks aheadMs, so it reads as none. The guard then sees nothing to clear, and the
    // text stays as it was.
    ASSERT_TRUE(c->exec(R"(INSERT INTO app_kv (key, value) VALUES ('sync.own_quarantine', '{"at":1}'))"));
  }
  ASSERT_TRUE(keep_own_clock_guard(s.db(), PushOutcomeOfRun{}, settings, clean));
  EXPECT_EQ(stored_guard(s.db()), R"(t'{"at":1}')");

  // A push with nothing to send clears a record too.
  RelayWorld w;
  // Nothing has been written at A, so the push sends nothing and its outcome is not quarantined,
  // which is enough to clear the record.
  ASSERT_TRUE(store_own_quarantine(w.a.db(), OwnQuarantine{1, 2}));
  auto p = push(w.a, w.ra, {});
  ASSERT_TRUE(p.outcome);
  ASSERT_TRUE(keep_own_clock_guard(w.a.db(), *p.outcome, settings, p.report));
  EXPECT_EQ(stored_guard(w.a.db()), "NOROW");
}

TEST(OwnClockGuard, TheStoredTextReadsOnlyWhenExact) {
  // Key order and unknown keys do not matter, and a negative distance is allowed. A key missing or
  // given twice, a number as text, a fraction or anything but an object reads as no record.
  const std::pair<const char*, std::optional<OwnQuarantine>> cases[] = {
      {R"({"at":5,"aheadMs":-7})", OwnQuarantine{5, -7}},
      {R"({"aheadMs":-7,"at":5,"other":[1]})", OwnQuarantine{5, -7}},
      {R"({"at":5})", std::nullopt},
      {R"({"at":5,"at":6,"aheadMs":1})", std::nullopt},
      {R"({"at":"5","aheadMs":1})", std::nullopt},
      {R"({"at":5,"aheadMs":1.5})", std::nullopt},
      {"[5,1]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_own_quarantine(text), expected);
  }
  EXPECT_EQ(own_quarantine_text({5, -7}), R"({"at":5,"aheadMs":-7})");
}

}  // namespace
}  // namespace vx::sync::testing
