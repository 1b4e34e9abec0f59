// What a batch apply reconciles after the rows are merged: rows of a patient
// merged on another store moved to the survivor, clashing numbers, overlapping
// bookings and new duplicate patients recorded; the local write each runs as,
// and the whole apply undone when one fails.

#include <gtest/gtest.h>

#include "clinic_rows.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;
using vx::db::HookCounts;
using vx::db::TouchedRow;
using vx::db::TouchedRowsByTable;

// gtest builds a new fixture for each test, so both stores start without rows from another test.
// Mostly a plays the peer that sends and b the store whose reconciliation is watched; a test that
// needs a third store declares it locally.
class Hooks : public ::testing::Test {
 protected:
  SyncStore a_, b_;
  vx::db::Db& a() { return a_.db(); }
  vx::db::Db& b() { return b_.db(); }

  // Yields one value with its type in front: a count of one reads "i1", a text reads t'...', and a
  // query without rows reads "NOROW". That is why ids are cut out below with substr(2, 36), which
  // drops the leading t' and keeps the 36 characters of the UUID.
  std::string txt(vx::db::Db& db, const std::string& sql) { return query_text(db, sql); }
  std::int64_t num(vx::db::Db& db, const std::string& sql) { return query_int(db, sql); }
  std::string rows(vx::db::Db& db, const std::string& sql) {
    // The reader stays locked until the dump has been built, because dump_query works on the
    // connection behind it.
    auto c = db.lock_reader();
    return dump_query(*c, sql);
  }
  // No sync_tx row carries the origin sequence `seq` of `db`.
  bool unrecorded(vx::db::Db& db, std::int64_t seq) {
    // Sequences are counted per device, so the number alone could match a transaction received
    // from another store. Both the device and the sequence are compared.
    return num(db, "SELECT count(*) FROM sync_tx WHERE origin_device = '" + db.device_id() +
                       "' AND origin_seq = " + std::to_string(seq)) == 0;
  }
};

// ---- the reconciliation and its write scope ----

TEST_F(Hooks, NothingRunsForAnEmptyMapAndNothingFoundTakesNoStamp) {
  // Reading the next sequence does not spend it, so it can be taken before and after a step and
  // compared. An unchanged value at the end shows that neither the empty map nor the apply without
  // findings used one.
  const std::int64_t before = next_origin_seq(b());
  auto r = run_hooks(b(), {}, [](vx::db::Connection&, vx::db::WriteTx&) {});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, HookCounts{});
  // A batch of rows none of the steps has anything to say about.
  book(a(), aid(1), {std::string("d1"), std::string("c1"), kDay0, kDay0 + kHour});
  // One invoice under its number, one booking and one patient: each lacks the second row that a
  // clash, an overlap or a duplicate needs.
  issue_invoice(a(), rid(1), "INV-1");
  add_patient(a(), pid(1), "Lone Patient");
  const ApplyReport report = send(a(), b());
  // Shows that the batch really delivered its rows, so the zero counts that follow come from steps
  // that found nothing and not from an empty batch.
  EXPECT_EQ(report.by_table.at("appointments"), 1u);
  EXPECT_EQ(report.hooks, HookCounts{});
  EXPECT_EQ(next_origin_seq(b()), before);
}

TEST_F(Hooks, AStepThatWroteEndsInTheRemoteContextWithItsTablesTouched) {
  // Doctor d1 is booked from 0:00 to 1:00 and again from 0:30 to 2:00, in different chairs, which
  // makes one overlap. Both bookings are plain local writes, so no conflict row exists until
  // run_hooks is told that the second one was touched.
  book(b(), aid(1), {std::string("d1"), std::string("c1"), kDay0, kDay0 + kHour});
  book(b(), aid(2), {std::string("d1"), std::string("c2"), kDay0 + kHour / 2, kDay0 + 2 * kHour});
  const std::int64_t seq = next_origin_seq(b());
  TouchedRowsByTable touched{{"appointments", {TouchedRow{aid(2), {"start_at"}, {"x"}, false}}}};
  std::string ctx;
  std::set<std::string> tables;
  // The callback receives the connection and the write transaction of the run, so it can read
  // _write_ctx and the touched tables as the steps left them. Both are copied out, because the
  // checks happen after run_hooks has returned.
  auto r = run_hooks(b(), touched, [&](vx::db::Connection& c, vx::db::WriteTx& tx) {
    ctx = dump_query(c, "SELECT user_id, origin_seq, applying_remote, source FROM _write_ctx");
    tables = tx.touched;
  });
  ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
  EXPECT_EQ(r->schedule_conflicts, 1u);
  // The context still carries the sequence the schedule step took, has no user, and is marked as
  // remote with source sync. The step used exactly one sequence, and sync_tx holds it because a
  // row was written.
  EXPECT_EQ(ctx, "user_id=NULL origin_seq=i" + std::to_string(seq) + " applying_remote=i1 source=t'sync' \n");
  EXPECT_TRUE(tables.contains("schedule_conflicts"));
  EXPECT_EQ(next_origin_seq(b()), seq + 1);
  EXPECT_FALSE(unrecorded(b(), seq));
  EXPECT_EQ(txt(b(), "SELECT count(*) FROM audit_log WHERE tbl = 'schedule_conflicts' AND source = 'sync' "
                     "AND created_by_user IS NULL"),
            "i1");

  // The same pair again: the stamp is spent, nothing is written or recorded,
  // and the table is still reported.
  r = run_hooks(b(), touched, [&](vx::db::Connection&, vx::db::WriteTx& tx) { tables = tx.touched; });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->schedule_conflicts, 0u);
  EXPECT_TRUE(tables.contains("schedule_conflicts"));
  // The second run spends seq + 1 although the pair is already recorded: the stamp is taken before
  // the step knows whether it will write. Such a sequence leaves a gap in the numbering without a
  // sync_tx row, which is allowed.
  EXPECT_EQ(next_origin_seq(b()), seq + 2);
  EXPECT_TRUE(unrecorded(b(), seq + 1));
}

// The rows give each step exactly one finding: a booking of a merged patient, two invoices
// numbered INV-3, two bookings of d1 at the same hour, and two patients with one national id. All
// are written locally, so the touched map alone decides what is examined.
TEST_F(Hooks, TheFourStepsWriteInTheirOrderEachAsItsOwnTransaction) {
  add_patient(b(), pid(1), "Survivor");
  add_patient(b(), pid(2), "Merged", {{"merged_into_id", pid(1)}});
  book(b(), aid(1), {std::string("d1"), std::string("c1"), kDay0, kDay0 + kHour}, pid(2));
  book(b(), aid(2), {std::string("d1"), std::string("c2"), kDay0, kDay0 + kHour});
  issue_invoice(b(), rid(1), "INV-3");
  issue_invoice(b(), rid(2), "INV-3");
  add_patient(b(), pid(3), "Lina Samir", {{"national_id", std::string("29001015555555")}});
  add_patient(b(), pid(4), "Lina S", {{"national_id", std::string("29001015555555")}});
  // The booking lists patient_id for the redirect and start_at for the overlap search. The device
  // "peer" matters for the patient: a duplicate probe needs a write by a device other than the one
  // that created the row, and b created pid(3).
  const TouchedRowsByTable touched{
      {"appointments", {TouchedRow{aid(1), {"patient_id", "start_at"}, {"peer"}, false}}},
      {"invoices", {TouchedRow{rid(1), {"invoice_number"}, {"peer"}, false}}},
      {"patients", {TouchedRow{pid(3), {"national_id"}, {"peer"}, false}}}};
  const std::int64_t seq = next_origin_seq(b());
  std::string ctx, stamps;
  // Each table's lowest new origin sequence, less the starting one, gives the position of the step
  // that wrote it, so 0, 1, 2, 3 is the order of the steps. The condition origin_seq >= seq keeps
  // out the clocks of the setup writes.
  auto r = run_hooks(b(), touched, [&](vx::db::Connection& c, vx::db::WriteTx&) {
    ctx = dump_query(c, "SELECT applying_remote, source FROM _write_ctx");
    stamps = dump_query(c, "SELECT tbl, min(origin_seq) - " + std::to_string(seq) + " AS step FROM sync_clock "
                           "WHERE tbl IN ('appointments', 'number_conflicts', 'schedule_conflicts', "
                           "'duplicate_candidates') AND origin_seq >= " + std::to_string(seq) +
                           " GROUP BY tbl ORDER BY step");
  });
  ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
  EXPECT_EQ(*r, (HookCounts{1, 1, 1, 1}));
  EXPECT_EQ(ctx, "applying_remote=i1 source=t'sync' \n");
  EXPECT_EQ(stamps, "tbl=t'appointments' step=i0 \ntbl=t'number_conflicts' step=i1 \n"
                    "tbl=t'schedule_conflicts' step=i2 \ntbl=t'duplicate_candidates' step=i3 \n");
  // Four sync_tx rows from the starting sequence on: one transaction for each step, not one shared
  // by the whole run.
  EXPECT_EQ(num(b(), "SELECT count(*) FROM sync_tx WHERE origin_device = '" + b().device_id() +
                         "' AND origin_seq >= " + std::to_string(seq)),
            4);
}

// The batch is built so that two steps succeed before the third fails. Only then does the
// comparison at the end prove that finished steps are undone too, along with the merged rows.
TEST_F(Hooks, AFailingStepRollsTheWholeBatchBack) {
  // Ids that are not UUIDs cannot name a conflict row: the schedule step fails
  // after the redirect and the number step have written theirs.
  add_patient(b(), pid(1), "Survivor");
  // Both patients must be known on a before it can merge them, and b must not hear of the merge
  // yet, or its booking for pid(2) would not be waiting for the redirect. That booking uses doctor
  // d9 to stay out of the d1 overlap.
  add_patient(b(), pid(2), "Merged");
  send(b(), a());
  merge_patients(a(), pid(1), pid(2));
  book(b(), aid(1), {std::string("d9"), {}, kDay0, kDay0 + kHour}, pid(2));
  book(a(), "walk-in-1", {std::string("d1"), {}, kDay0, kDay0 + kHour});
  book(b(), "walk-in-2", {std::string("d1"), {}, kDay0, kDay0 + kHour});
  issue_invoice(a(), rid(1), "INV-7");
  issue_invoice(b(), rid(2), "INV-7");
  // The batch is extracted and applied by hand because the test needs the outcome of a failed
  // apply, including its detail, where send hands back a report.
  auto batch = extract(a(), BatchKind::Delta, local_vv(b()));
  ASSERT_TRUE(batch);
  // Taken directly before the apply, so the equality at the end covers the batch's own rows, the
  // moved booking, the INV-7 clash and the bookkeeping tables in one comparison.
  const std::string before = dump_everything(b());
  auto o = apply_batch(b(), *batch);
  ASSERT_FALSE(o.result);
  ASSERT_TRUE(o.detail && o.detail->db_error()) << describe(o);
  EXPECT_EQ(o.detail->db_error()->kind(), vx::db::DbErrorKind::NotFound);
  EXPECT_EQ(dump_everything(b()), before);
}

// The organisation id takes part in deriving the id of a conflict row, so every spelling of one
// UUID has to give the same id. The forms are the usual one, upper case, braces, the urn prefix
// and plain digits without hyphens.
TEST_F(Hooks, TheOrganisationIdIsReadInAnyOfItsTextFormsAndOtherTextWritesNothing) {
  book(b(), aid(1), {std::string("d1"), std::string("c1"), kDay0, kDay0 + kHour});
  book(b(), aid(2), {std::string("d1"), std::string("c1"), kDay0, kDay0 + kHour});
  const TouchedRowsByTable touched{{"appointments", {TouchedRow{aid(2), {}, {"x"}, true}}}};
  const std::vector<std::string> forms = {kOrgId, "0194A000-0000-7000-8000-000000000001",
                                          "{0194a000-0000-7000-8000-000000000001}",
                                          "urn:uuid:0194a000-0000-7000-8000-000000000001",
                                          "0194a000000070008000000000000001"};
  // The first form records the pair; a form read as another namespace would
  // derive another id and record it again.
  for (const std::string& org : forms) {
    SCOPED_TRACE(org);
    auto r = run_hooks(b(), touched, [](vx::db::Connection&, vx::db::WriteTx&) {}, org);
    ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
    // The loop runs on one store, so the forms build on each other: the first writes the pair and
    // counts 1, the later ones meet the existing row and count 0.
    EXPECT_EQ(r->schedule_conflicts, org == forms[0] ? 1u : 0u);
  }
  EXPECT_EQ(num(b(), "SELECT count(*) FROM schedule_conflicts"), 1);
  const std::int64_t seq = next_origin_seq(b());
  auto r = run_hooks(b(), touched, [](vx::db::Connection&, vx::db::WriteTx&) {}, "not-an-organisation");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), vx::db::DbErrorKind::NotFound);
  // After the refusal the next sequence is the same as before, so the failed run has not left a
  // spent number behind.
  EXPECT_EQ(next_origin_seq(b()), seq);
}

// ---- merged-patient redirect ----

TEST_F(Hooks, RowsRecordedHereForAPatientMergedThereMoveToTheSurvivor) {
  add_patient(a(), pid(1), "Survivor");
  add_patient(a(), pid(2), "Merged");
  // This phone is known to both stores before the merge. It is the number that b later records
  // again under the merged patient as rid(4).
  add_phone(a(), rid(1), pid(1), std::string("+201000000001"), 1, 0);
  send(a(), b());
  // The merge happens after the exchange, so b goes on writing for pid(2) without knowing that
  // pid(1) has taken its place.
  merge_patients(a(), pid(1), pid(2));

  // Meanwhile on b, for the patient a merged away: a booking, an issued
  // invoice, a note written two days ago, a phone the survivor already has
  // (as primary), a new phone marked primary, and a phone without a number.
  book(b(), aid(1), {std::string("d1"), std::string("c1"), kDay0, kDay0 + kHour}, pid(2));
  issue_invoice(b(), rid(2), "INV-1", pid(2));
  // Only the note is written with the clock set back two days; the offset is cleared before the
  // phones. The redirect has to move rows whatever their age, and its correction must win over the
  // old value on the other stores.
  b().set_clock_offset_ms(-2 * 24 * kHour);
  add_row(b(), "clinical_notes", rid(3), {{"patient_id", pid(2)}, {"body", std::string("old note")}});
  b().set_clock_offset_ms(0);
  add_phone(b(), rid(4), pid(2), std::string("+201000000001"), 1, 0);
  add_phone(b(), rid(5), pid(2), std::string("+201000000005"), 1, 1);
  add_phone(b(), rid(6), pid(2), SqlValue{}, 0, 2);

  const std::int64_t seq = next_origin_seq(b());
  ApplyReport report = send(a(), b());
  // A phone counts as reparented in two ways. rid(4) repeats a number the survivor has, so it is
  // deleted in place, and rid(5) is moved. rid(6) has no number, stays with pid(2) and is not
  // counted.
  EXPECT_EQ(report.hooks.reparented, 5u);  // booking, invoice, note, two phones
  for (const char* t : {"appointments", "invoices", "clinical_notes"})
    EXPECT_EQ(txt(b(), std::string("SELECT count(*) FROM ") + t + " WHERE patient_id = '" + pid(1) + "'"), "i1") << t;
  // The survivor's own phone remains primary, so rid(5) loses its flag on the move. The deleted
  // rid(4) keeps both its patient and its flag; only deleted_at changes.
  EXPECT_EQ(rows(b(), "SELECT id, patient_id, is_primary, deleted_at IS NOT NULL AS gone FROM patient_phones ORDER BY id"),
            "id=t'" + rid(1) + "' patient_id=t'" + pid(1) + "' is_primary=i1 gone=i0 \n" +
            "id=t'" + rid(4) + "' patient_id=t'" + pid(2) + "' is_primary=i1 gone=i1 \n" +
            "id=t'" + rid(5) + "' patient_id=t'" + pid(1) + "' is_primary=i0 gone=i0 \n" +
            "id=t'" + rid(6) + "' patient_id=t'" + pid(2) + "' is_primary=i0 gone=i0 \n");
  EXPECT_FALSE(unrecorded(b(), seq));
  // The redirect's audit rows carry the source merge and b's device. Filtering by device leaves
  // out audit rows that came from a, and counting distinct row ids allows for several audit rows
  // per moved row.
  EXPECT_EQ(txt(b(), "SELECT count(DISTINCT row_id) FROM audit_log WHERE source = 'merge' AND created_by_device = '" +
                         b().device_id() + "'"),
            "i5");

  // The corrections travel: a, and a third store that only hears from b,
  // end with the same rows.
  report = send(b(), a());
  // The corrected rows arrive already under the survivor, so a has nothing left to move and does
  // not answer with corrections of its own.
  EXPECT_EQ(report.hooks.reparented, 0u);
  SyncStore c;
  send(b(), c.db());
  // Patient and primary flag of a phone are joined into one column so that all four tables fit one
  // UNION and a difference in either still shows.
  const std::string tables =
      "SELECT 'a' AS t, id, patient_id, deleted_at FROM appointments UNION ALL SELECT 'i', id, patient_id, deleted_at "
      "FROM invoices UNION ALL SELECT 'n', id, patient_id, deleted_at FROM clinical_notes UNION ALL "
      "SELECT 'p', id, patient_id || is_primary, deleted_at FROM patient_phones ORDER BY 1, 2";
  EXPECT_EQ(rows(a(), tables), rows(b(), tables));
  EXPECT_EQ(rows(c.db(), tables), rows(b(), tables));
  EXPECT_EQ(dump_registry(a()), dump_registry(b()));
}

// Each case books on a for the first patient of a chain that only b knows, so b must follow the
// chain when the booking arrives. Where no survivor is found, the booking stays with the patient
// it was made for.
TEST_F(Hooks, MergeChainsAreFollowedSixteenHopsWithoutDeletedStopsOrCycles) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> merges;  // patient n merged into m, written on b
    bool deleted_link;                        // the middle link is a deleted patient
    int expected;                             // the booking's patient on b afterwards
  };
  std::vector<std::pair<int, int>> chain16, chain17;
  // The pairs lead from 1 to 2, 2 to 3 and so on. Sixteen pairs end at patient 17, which is the
  // longest chain followed; with seventeen pairs the walk would end at 18, and the booking stays
  // at 1.
  for (int i = 1; i <= 16; ++i) chain16.push_back({i, i + 1});
  for (int i = 1; i <= 17; ++i) chain17.push_back({i, i + 1});
  const std::vector<Case> cases = {
      {"16 hops reach the end", chain16, false, 17},
      {"17 hops give no survivor", chain17, false, 1},
      {"a deleted patient is walked through", {{1, 2}, {2, 3}}, true, 3},
      {"a cycle gives no survivor", {{1, 2}, {2, 1}}, false, 1},
      {"a self-merge gives no survivor", {{1, 1}}, false, 1},
      {"a survivor without a row counts", {{1, 99}}, false, 99},
  };
  // Each case on patients of its own (ids offset by 100 per case).
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int base = 100 * ++n;
    // Only patients that are merged away get a row. Outside the cycle and the self-merge, the last
    // patient of a chain therefore has none on b, and the redirect has to accept its id from
    // merged_into_id alone.
    for (auto [from, to] : k.merges) {
      ColumnValues cols{{"merged_into_id", pid(base + to)}};
      if (k.deleted_link && from == 2) cols.push_back({"deleted_at", kDay0});
      add_patient(b(), pid(base + from), "P" + std::to_string(from), cols);
    }
    // The bookings share doctor d1 but lie 48 hours apart, so no case overlaps another and adds a
    // schedule conflict.
    book(a(), aid(n), {std::string("d1"), {}, kDay0 + n * 48 * kHour, kDay0 + n * 48 * kHour + kHour},
         pid(base + 1));
    const ApplyReport report = send(a(), b());
    EXPECT_EQ(query_text(b(), "SELECT patient_id FROM appointments WHERE id = '" + aid(n) + "'"),
              "t'" + pid(base + k.expected) + "'");
    EXPECT_EQ(report.hooks.reparented, k.expected == 1 ? 0u : 1u);
  }
}

// The cases run in order on the same two bookings, so each starts from what the one before left.
// The different doctors keep the schedule step quiet.
TEST_F(Hooks, ARowIsExaminedWhenItsPatientOrThatPatientsMergeWasWritten) {
  add_patient(b(), pid(1), "Survivor");
  add_patient(b(), pid(2), "Merged", {{"merged_into_id", pid(1)}});
  book(b(), aid(1), {std::string("d1"), {}, kDay0, kDay0 + kHour}, pid(2));
  book(b(), aid(2), {std::string("d2"), {}, kDay0, kDay0 + kHour}, pid(2));
  struct Case {
    const char* name;
    TouchedRowsByTable touched;
    std::uint32_t moved;
  };
  // In the second case aid(1) is reached twice, as a created row and through its patient's merge,
  // while aid(2) is reached only through the merge. The count is 2 and not 3, because a row
  // already moved is not moved again.
  const std::vector<Case> cases = {
      {"only its notes written", {{"appointments", {TouchedRow{aid(1), {"notes"}, {"x"}, false}}}}, 0},
      {"created, and its patient's merge written: moved once",
       {{"appointments", {TouchedRow{aid(1), {}, {"x"}, true}}},
        {"patients", {TouchedRow{pid(2), {"merged_into_id"}, {"x"}, false}}}},
       2},
      {"nothing left to move", {{"patients", {TouchedRow{pid(2), {"merged_into_id"}, {"x"}, false}}}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = run_hooks(b(), k.touched, [](vx::db::Connection&, vx::db::WriteTx&) {});
    ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
    EXPECT_EQ(r->reparented, k.moved);
  }
  EXPECT_EQ(txt(b(), "SELECT group_concat(patient_id) FROM appointments"), "t'" + pid(1) + "," + pid(1) + "'");
}

TEST_F(Hooks, PhonesOfOneNumberMoveOnceAndAMoveOfNothingSpendsOnlyItsSequence) {
  add_patient(a(), pid(1), "Survivor");
  add_patient(a(), pid(2), "Merged");
  send(a(), b());
  merge_patients(a(), pid(1), pid(2));
  // Neither number is on the survivor at first. Moving rid(7) puts it there, so rid(8) then meets
  // a number the survivor has and is deleted, as in the previous redirect test. The moves must see
  // each other's result for this to work.
  add_phone(b(), rid(7), pid(2), std::string("+201000000007"));
  add_phone(b(), rid(8), pid(2), std::string("+201000000007"));
  ApplyReport report = send(a(), b());
  EXPECT_EQ(report.hooks.reparented, 2u);
  EXPECT_EQ(rows(b(), "SELECT id, patient_id, is_primary, deleted_at IS NOT NULL AS gone FROM patient_phones"),
            "id=t'" + rid(7) + "' patient_id=t'" + pid(1) + "' is_primary=i0 gone=i0 \n" +
            "id=t'" + rid(8) + "' patient_id=t'" + pid(2) + "' is_primary=i0 gone=i1 \n");

  // Only a phone without a number to move: the scope runs and records nothing.
  add_patient(a(), pid(3), "Second merged");
  send(a(), b());
  add_phone(b(), rid(9), pid(3), SqlValue{});
  merge_patients(a(), pid(1), pid(3));
  const std::int64_t seq = next_origin_seq(b());
  report = send(a(), b());
  EXPECT_EQ(report.hooks.reparented, 0u);
  // One sequence is gone, since the step had a row to look at, but sync_tx has no record of it
  // because nothing was written.
  EXPECT_EQ(next_origin_seq(b()), seq + 1);
  EXPECT_TRUE(unrecorded(b(), seq));
  EXPECT_EQ(txt(b(), "SELECT patient_id FROM patient_phones WHERE id = '" + rid(9) + "'"), "t'" + pid(3) + "'");
}

// ---- number clashes ----

TEST_F(Hooks, InvoicesIssuedOnTwoStoresUnderOneNumberAreOneOpenClash) {
  issue_invoice(a(), rid(2), "INV-1");
  issue_invoice(b(), rid(1), "INV-1");
  issue_invoice(b(), rid(9), "INV-2");
  // Both stores find the clash on their own before they hear of each other's row.
  auto to_b = extract(a(), BatchKind::Delta, local_vv(b()));
  // Both batches are extracted before either is applied. Extracting the second one later would
  // send b's conflict row along with its invoices, and a would receive the clash instead of
  // finding it.
  auto to_a = extract(b(), BatchKind::Delta, local_vv(a()));
  ASSERT_TRUE(to_b && to_a);
  auto ob = apply_batch(b(), *to_b);
  auto oa = apply_batch(a(), *to_a);
  ASSERT_TRUE(ob.result && oa.result) << describe(ob) << describe(oa);
  EXPECT_EQ(ob.result->hooks.number_conflicts, 1u);
  EXPECT_EQ(oa.result->hooks.number_conflicts, 1u);
  const std::string clash = "SELECT id, series, number, record_ids, status, resolution FROM number_conflicts";
  // The two rows agree in id as well as content, so they merge into one when the stores exchange
  // them. The record ids are listed in id order: rid(1) comes first on both stores, although a
  // issued rid(2) itself.
  EXPECT_EQ(rows(a(), clash), rows(b(), clash));
  EXPECT_EQ(txt(b(), "SELECT record_ids FROM number_conflicts"), "t'[\"" + rid(1) + "\",\"" + rid(2) + "\"]'");
  send(a(), b());
  send(b(), a());
  EXPECT_EQ(num(a(), "SELECT count(*) FROM number_conflicts"), 1);
  EXPECT_EQ(dump_registry(a()), dump_registry(b()));

  // Touched again with the same ids: nothing written, one sequence spent.
  const std::int64_t seq = next_origin_seq(b());
  const std::string kept = rows(b(), "SELECT * FROM number_conflicts");
  auto again = run_hooks(b(), {{"invoices", {TouchedRow{rid(2), {"invoice_number"}, {"x"}, false}}}},
                         [](vx::db::Connection&, vx::db::WriteTx&) {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->number_conflicts, 0u);
  // This step had an invoice number to look up, so it took a sequence before finding the clash
  // already listed with the same ids. The later edit of the notes is not examined and leaves the
  // count at seq + 1.
  EXPECT_EQ(next_origin_seq(b()), seq + 1);
  EXPECT_TRUE(unrecorded(b(), seq));
  EXPECT_EQ(rows(b(), "SELECT * FROM number_conflicts"), kept);
  // A later batch touching one of them without its number looks at nothing.
  set_cols(a(), "invoices", rid(2), {{"notes", std::string("checked")}});
  ApplyReport report = send(a(), b());
  EXPECT_EQ(report.hooks.number_conflicts, 0u);
  EXPECT_EQ(next_origin_seq(b()), seq + 1);

  // A third joins the open clash: its ids are refreshed, not counted.
  issue_invoice(a(), rid(3), "INV-1");
  report = send(a(), b());
  EXPECT_EQ(report.hooks.number_conflicts, 0u);
  EXPECT_EQ(txt(b(), "SELECT record_ids FROM number_conflicts"),
            "t'[\"" + rid(1) + "\",\"" + rid(2) + "\",\"" + rid(3) + "\"]'");

  // Resolved by a person, the clash stays as they left it when it grows.
  const std::string id = txt(b(), "SELECT id FROM number_conflicts").substr(2, 36);
  // The compared columns include record_ids, so the check below requires that rid(4) is not added
  // to a resolved row, and that its status is not set back to open.
  set_cols(b(), "number_conflicts", id, {{"status", std::string("resolved")}});
  const std::string resolved = rows(b(), clash);
  issue_invoice(a(), rid(4), "INV-1");
  report = send(a(), b());
  EXPECT_EQ(rows(b(), clash), resolved);
}

TEST_F(Hooks, FileNumbersAndReceiptsClashOnlyAmongLiveUnmergedRows) {
  // Two patients with file 42, one merged: no clash; then a deleted one with
  // 42 is restored on a: the clash appears.
  add_patient(a(), pid(1), "One", {{"file_number", std::int64_t{42}}});
  // On a these two meet the live pid(1) under number 42, but one is merged and the other deleted,
  // so pid(1) remains the only holder that counts.
  add_patient(b(), pid(2), "Two", {{"file_number", std::int64_t{42}}, {"merged_into_id", pid(1)}});
  add_patient(b(), pid(3), "Three", {{"file_number", std::int64_t{42}}, {"deleted_at", kDay0}});
  ApplyReport report = send(b(), a());
  EXPECT_EQ(report.hooks.number_conflicts, 0u);
  // A restore writes deleted_at and not the file number, yet it can bring a clash to life, so the
  // step has to examine patients on that change too. Number 42 is then held by pid(1) and pid(3),
  // with the merged pid(2) left out.
  import_write(a(), [&](vx::db::WriteTx& tx) { return vx::db::restore_row(tx, "patients", pid(3)); });
  report = send(a(), b());
  EXPECT_EQ(report.hooks.number_conflicts, 1u);
  EXPECT_EQ(rows(b(), "SELECT series, number, record_ids FROM number_conflicts"),
            "series=t'file_number' number=t'42' record_ids=t'[\"" + pid(1) + "\",\"" + pid(3) + "\"]' \n");

}

TEST_F(Hooks, OnlyTheColumnsThatCanMakeAClashAreExamined) {
  // Clashes written here, outside any apply: found only when the step looks.
  add_patient(b(), pid(1), "One", {{"file_number", std::int64_t{7}}});
  add_patient(b(), pid(2), "Two", {{"file_number", std::int64_t{7}}});
  record_payment(b(), rid(1), std::string("R-5"));
  record_payment(b(), rid(2), std::string("R-5"));
  record_payment(b(), rid(3), SqlValue{});
  struct Case {
    const char* name;
    TouchedRowsByTable touched;
    std::uint32_t clashes;
  };
  // Payments are examined whenever they are touched, even with no column listed, whereas a patient
  // needs a column that can make a clash. A payment with a null receipt number is dropped early.
  const std::vector<Case> cases = {
      {"a name edit", {{"patients", {TouchedRow{pid(1), {"name_ar"}, {"x"}, false}}}}, 0},
      {"a payment without a receipt number", {{"payments", {TouchedRow{rid(3), {}, {"x"}, false}}}}, 0},
      {"any touched payment", {{"payments", {TouchedRow{rid(2), {}, {"x"}, false}}}}, 1},
      {"a file number written", {{"patients", {TouchedRow{pid(2), {"file_number"}, {"x"}, false}}}}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::int64_t seq = next_origin_seq(b());
    auto r = run_hooks(b(), k.touched, [](vx::db::Connection&, vx::db::WriteTx&) {});
    ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
    EXPECT_EQ(r->number_conflicts, k.clashes);
    // No sequence is taken when there is no number to look up, so the counter moves only in the
    // last two cases.
    EXPECT_EQ(next_origin_seq(b()), seq + (k.clashes ? 1 : 0));
  }

  // A clash row someone deleted is left alone, like a resolved one.
  const std::string id = txt(b(), "SELECT id FROM number_conflicts WHERE series = 'receipt'").substr(2, 36);
  import_write(b(), [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "number_conflicts", id); });
  // A third payment with R-5 would normally extend the clash. The deleted row is neither restored
  // nor replaced by a second one.
  record_payment(a(), rid(4), std::string("R-5"));
  const ApplyReport report = send(a(), b());
  EXPECT_EQ(report.hooks.number_conflicts, 0u);
  EXPECT_EQ(txt(b(), "SELECT count(*) FROM number_conflicts WHERE series = 'receipt' AND deleted_at IS NOT NULL"),
            "i1");
}

// ---- schedule conflicts ----

TEST_F(Hooks, OverlapsOfOneDoctorOrChairAreRecordedByKind) {
  struct Case {
    const char* name;
    Booking here, there;
    const char* kind;  // nullptr: no conflict
  };
  const SqlValue d1 = std::string("d1"), d2 = std::string("d2"), c1 = std::string("c1"), c2 = std::string("c2");
  const SqlValue none{};
  const std::int64_t t = kDay0, half = kHour / 2, min = 60'000;
  // `here` is already on b and `there` arrives from a as the touched booking. Intervals are half
  // open: 0:00-0:30 and 0:30-1:00 do not overlap, while a start at 0:29 does. A missing doctor or
  // chair matches nothing, not even another missing one. In the last case the bookings overlap,
  // but one that started 24 hours earlier is outside the search.
  const std::vector<Case> cases = {
      {"touching intervals", {d1, c1, t, t + half}, {d1, c2, t + half, t + 2 * half}, nullptr},
      {"one minute of overlap", {d1, c1, t, t + half}, {d1, c2, t + half - min, t + 2 * half}, "doctor"},
      {"same doctor and chair", {d1, c1, t, t + half}, {d1, c1, t, t + half}, "both"},
      {"other doctor, same chair", {d1, c1, t, t + half}, {d2, c1, t, t + half}, "chair"},
      {"no doctor here, same chair", {none, c1, t, t + half}, {d1, c1, t, t + half}, "chair"},
      {"neither doctor nor chair", {none, none, t, t + half}, {none, none, t, t + half}, nullptr},
      {"the other is cancelled", {d1, c1, t, t + half, "cancelled"}, {d1, c1, t, t + half}, nullptr},
      {"the other no-show", {d1, c1, t, t + half, "no_show"}, {d1, c1, t, t + half}, nullptr},
      {"the touched one is cancelled", {d1, c1, t, t + half}, {d1, c1, t, t + half, "cancelled"}, nullptr},
      {"a finished visit counts", {d1, c1, t, t + half, "done"}, {d1, c1, t, t + half}, "both"},
      {"the other started a day before", {d1, c1, t - 24 * kHour, t + kHour}, {d1, c2, t, t + half}, nullptr},
  };
  // Each case on its own doctors, chairs and day, so the cases share two stores.
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ++n;
    // Works on a copy, so the table of cases stays as written. In case 3 doctor "d1" becomes
    // "d1-3"; a null, the variant's first alternative, is left null so the cases about missing
    // values keep their meaning.
    auto own = [&](Booking x) {
      for (SqlValue* v : {&x.doctor, &x.chair})
        if (v->index()) *v = std::get<std::string>(*v) + "-" + std::to_string(n);
      x.start += n * 48 * kHour;
      x.end += n * 48 * kHour;
      return x;
    };
    // In case 2 the local booking is aid(5) and the arriving one aid(4). The expected row names
    // the lower id first, whichever of the two was touched.
    book(b(), aid(2 * n + 1), own(k.here));
    book(a(), aid(2 * n), own(k.there));
    const ApplyReport report = send(a(), b());
    const std::string got = query_text(
        b(), "SELECT appointment_a_id || ' ' || appointment_b_id || ' ' || conflict_on || ' ' || status "
             "FROM schedule_conflicts WHERE appointment_b_id = '" + aid(2 * n + 1) + "'");
    if (!k.kind) {
      EXPECT_EQ(got, "NOROW");
      EXPECT_EQ(report.hooks.schedule_conflicts, 0u);
    } else {
      EXPECT_EQ(got, "t'" + aid(2 * n) + " " + aid(2 * n + 1) + " " + k.kind + " open'");
      EXPECT_EQ(report.hooks.schedule_conflicts, 1u);
    }
  }
}

TEST_F(Hooks, TwoStoresRecordOneOverlapUnderOneIdAndNeverReopenIt) {
  book(a(), aid(2), {std::string("d1"), std::string("c1"), kDay0, kDay0 + kHour});
  book(b(), aid(1), {std::string("d1"), std::string("c2"), kDay0 + kHour / 2, kDay0 + 2 * kHour});
  auto to_b = extract(a(), BatchKind::Delta, local_vv(b()));
  auto to_a = extract(b(), BatchKind::Delta, local_vv(a()));
  ASSERT_TRUE(to_b && to_a);
  ASSERT_TRUE(apply_batch(b(), *to_b).result);
  ASSERT_TRUE(apply_batch(a(), *to_a).result);
  const std::string conflicts = "SELECT id, appointment_a_id, appointment_b_id, conflict_on, status FROM schedule_conflicts";
  // Each store found the overlap from its own side, b through aid(2) and a through aid(1). Equal
  // ids and an equal order of the pair let the exchange end with one row.
  EXPECT_EQ(rows(a(), conflicts), rows(b(), conflicts));
  send(a(), b());
  send(b(), a());
  EXPECT_EQ(num(b(), "SELECT count(*) FROM schedule_conflicts"), 1);
  EXPECT_EQ(dump_registry(a()), dump_registry(b()));
  // Both stores wrote the row, so either device may remain as its creator; which one is left open
  // here. No user is set, since no person recorded it.
  EXPECT_EQ(txt(b(), "SELECT created_by_user IS NULL AND created_by_device IN ('" + a().device_id() + "','" +
                         b().device_id() + "') FROM schedule_conflicts"),
            "i1");

  // The row reaches a third store like any local write.
  SyncStore c;
  send(b(), c.db());
  EXPECT_EQ(rows(c.db(), conflicts), rows(b(), conflicts));

  // Both of a pair arriving in one batch: found from each side, one row.
  SyncStore d;
  book(d.db(), aid(90), {std::string("d7"), {}, kDay0, kDay0 + kHour});
  book(d.db(), aid(91), {std::string("d7"), {}, kDay0 + kHour / 2, kDay0 + kHour});
  EXPECT_EQ(send(d.db(), c.db()).hooks.schedule_conflicts, 1u);
  EXPECT_EQ(num(c.db(), "SELECT count(*) FROM schedule_conflicts WHERE appointment_a_id = '" + aid(90) + "'"), 1);

  // Ignored, resolved or deleted, the row is left as it is when the pair is
  // touched again.
  const std::string id = txt(b(), "SELECT id FROM schedule_conflicts").substr(2, 36);
  // The states are applied one after another to the same row, so the deleted round starts from a
  // resolved one.
  for (const char* state : {"ignored", "resolved", "deleted"}) {
    SCOPED_TRACE(state);
    if (std::string(state) == "deleted")
      import_write(b(), [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "schedule_conflicts", id); });
    else
      set_cols(b(), "schedule_conflicts", id, {{"status", std::string(state)}});
    const std::string kept = rows(b(), "SELECT * FROM schedule_conflicts");
    // The character code of the state's first letter gives each round another end: 'i' is 105, so
    // the booking ends 105 minutes later than at first. A repeated value could pass as no change,
    // and the pair would not be looked at.
    set_cols(a(), "appointments", aid(2), {{"end_at", kDay0 + kHour + 60'000 * (state[0])}});
    const ApplyReport report = send(a(), b());
    EXPECT_EQ(report.hooks.schedule_conflicts, 0u);
    EXPECT_EQ(rows(b(), "SELECT * FROM schedule_conflicts"), kept);
  }

  // A change of the notes alone is not looked at.
  const std::int64_t seq = next_origin_seq(b());
  set_cols(a(), "appointments", aid(2), {{"notes", std::string("bring x-rays")}});
  send(a(), b());
  EXPECT_EQ(next_origin_seq(b()), seq);
}

// ---- duplicate candidates ----

TEST_F(Hooks, IdentityWrittenByAnotherStoreThanTheCreatorIsProbed) {
  const std::string nid = "29001011234567";
  // Created on b, edited on a to carry the national id of a's own patient.
  add_patient(b(), pid(1), "Hana Adel");
  send(b(), a());
  // a created pid(2) and is its only writer, so b does not probe it. The pair is found from
  // pid(1), which b created and a edited at the end of this setup.
  add_patient(a(), pid(2), "Hana Adel Mostafa", {{"national_id", nid}});
  // A patient created on a with only a's writes is not probed on b, though it
  // shares a phone with b's patient.
  add_patient(b(), pid(3), "Omar Said");
  add_phone(b(), rid(3), pid(3), std::string("+201000000033"));
  add_patient(a(), pid(4), "Omar S");
  add_phone(a(), rid(4), pid(4), std::string("+201000000033"));
  // A name-only likeness is never recorded.
  add_patient(a(), pid(5), "Hana Adel");
  set_cols(a(), "patients", pid(1), {{"national_id", nid}});

  ApplyReport report = send(a(), b());
  EXPECT_EQ(report.hooks.duplicates, 1u);
  EXPECT_EQ(rows(b(), "SELECT patient_a_id, patient_b_id, status, detected_by FROM duplicate_candidates"),
            "patient_a_id=t'" + pid(1) + "' patient_b_id=t'" + pid(2) + "' status=t'open' detected_by=t'sync' \n");

  // A phone added on a to b's patient probes that patient.
  add_phone(a(), rid(6), pid(3), std::string("+201000000044"));
  // The number ends up on both patients, each time written by the store that did not create the
  // patient. When b's batch reaches a, pid(4) is the patient to probe there, and pid(3) already
  // has the number.
  add_phone(b(), rid(7), pid(4), std::string("+201000000044"));
  report = send(b(), a());
  send(a(), b());
  EXPECT_GE(report.hooks.duplicates, 1u);
  EXPECT_EQ(num(b(), "SELECT count(*) FROM duplicate_candidates WHERE patient_a_id = '" + pid(3) +
                         "' AND patient_b_id = '" + pid(4) + "'"),
            1);
  send(b(), a());
  EXPECT_EQ(dump_registry(a()), dump_registry(b()));

  // Two probed patients matching each other give one row, counted once.
  add_patient(b(), pid(10), "Sara Fawzy");
  add_patient(b(), pid(11), "Sara F");
  send(b(), a());
  // Both edits come from a while b created both patients, so b probes each one and finds the
  // other. The second probe has to recognise the pair recorded by the first.
  set_cols(a(), "patients", pid(10), {{"national_id", std::string("29001012222222")}});
  set_cols(a(), "patients", pid(11), {{"national_id", std::string("29001012222222")}});
  report = send(a(), b());
  EXPECT_EQ(report.hooks.duplicates, 1u);
  EXPECT_EQ(num(b(), "SELECT count(*) FROM duplicate_candidates WHERE patient_a_id = '" + pid(10) + "'"), 1);

  // Merged or deleted patients are never probed.
  add_patient(a(), pid(8), "Mona Ali", {{"national_id", std::string("29001011111111")}});
  send(a(), b());
  add_patient(b(), pid(9), "Mona", {{"national_id", std::string("29001011111111")}, {"deleted_at", kDay0}});
  set_cols(a(), "patients", pid(8), {{"name_ar", std::string("منى")}});
  const std::int64_t seq2 = next_origin_seq(b());
  report = send(a(), b());
  EXPECT_EQ(report.hooks.duplicates, 0u);
  EXPECT_EQ(next_origin_seq(b()), seq2);
}

// On b the probe starts at pid(2), because a wrote its national id; on a it starts at pid(1),
// because b wrote its name. Both must arrive at the same row for the exchange to leave only one.
TEST_F(Hooks, StoresProbingOnePairFromOppositeSidesWriteOneRow) {
  const std::string nid = "29001019999999";
  add_patient(a(), pid(1), "Karim Nabil", {{"national_id", nid}});
  add_patient(b(), pid(2), "Karim Nabil Fahmy");
  send(a(), b());
  send(b(), a());
  // a gives b's patient the national id of its own; b edits the name of a's.
  set_cols(a(), "patients", pid(2), {{"national_id", nid}});
  set_cols(b(), "patients", pid(1), {{"name_ar", std::string("كريم نبيل")}});
  auto to_b = extract(a(), BatchKind::Delta, local_vv(b()));
  auto to_a = extract(b(), BatchKind::Delta, local_vv(a()));
  ASSERT_TRUE(to_b && to_a);
  auto ob = apply_batch(b(), *to_b);
  auto oa = apply_batch(a(), *to_a);
  ASSERT_TRUE(ob.result && oa.result) << describe(ob) << describe(oa);
  EXPECT_EQ(ob.result->hooks.duplicates, 1u);
  EXPECT_EQ(oa.result->hooks.duplicates, 1u);
  const std::string pair = "SELECT id, patient_a_id, patient_b_id, status, detected_by FROM duplicate_candidates";
  EXPECT_EQ(rows(a(), pair), rows(b(), pair));
  // pid(1) is named first on a as well as on b, so the order within the pair does not depend on
  // the patient the probe began with.
  EXPECT_EQ(txt(a(), "SELECT patient_a_id FROM duplicate_candidates"), "t'" + pid(1) + "'");
  send(a(), b());
  send(b(), a());
  EXPECT_EQ(num(a(), "SELECT count(*) FROM duplicate_candidates"), 1);
  EXPECT_EQ(dump_registry(a()), dump_registry(b()));
}

}  // namespace
}  // namespace vx::sync
