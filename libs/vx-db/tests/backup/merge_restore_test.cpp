// Merging a backup of this clinic into the live store: which value of each
// column wins, what the merge stamps and records for sync, what it counts,
// and what a failure leaves.

#include "vx/db/backup/merge_restore.hpp"

#include <gtest/gtest.h>

#include "patients/varied_clinic.hpp"
#include "restore_fixture.hpp"
#include "store/derived_tables.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/join.hpp"
#include "vx/db/store/registry.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// Each test fills the live store, writes a backup of it, then changes the store so that it differs
// from the backup in one chosen way, merges, and reads the outcome back with plain SQL. The order
// matters: whatever is changed before the backup is what the merge can bring in, and whatever is
// changed after it is what the merge has to weigh it against. The helpers therefore set a value
// together with its clock entry, or take rows out together with theirs. Progress reports gather in
// one list across all merges of a test.
class MergeRestore : public RestoreFixture {
 protected:
  // A backup that doesn't open is recorded as a failure and comes back as an empty OpenedBackup,
  // because a helper that returns a value can't use ASSERT. The test runs on from there.
  OpenedBackup opened(const fs::path& file) {
    auto o = read_backup_with_key_text(file, db_.get(), std::nullopt);
    EXPECT_TRUE(o) << outcome(o);
    return o ? std::move(*o) : OpenedBackup{};
  }

  DbResult<MergeSummary> merge(const OpenedBackup& b) {
    return merge_restore(*db_, b, blobs_, [this](std::uint32_t done, std::uint32_t total) {
      progress_.emplace_back(done, total);
    });
  }

  // NULL reads as <null>, so a column that was never set can be told from one holding an empty
  // string.
  std::string patient(const std::string& id, const std::string& col) {
    return q("SELECT coalesce(" + col + ", '<null>') FROM patients WHERE id = '" + id + "'");
  }
  // Sets a column as if written at `hlc`, with the column's clock entry.
  void set_remotely(const std::string& id, const std::string& col, const std::string& value, const std::string& hlc) {
    // The value is put between quotes as it stands, so it must not hold a single quote itself.
    set_remotely_table("patients", id, col, "'" + value + "'", hlc);
  }
  // Takes an SQL expression, so text arrives with its own quotes, as 'peer' does below. The row's
  // own hlc column stays as it was; a test that needs it older too sets it separately.
  void set_remotely_table(const std::string& table, const std::string& id, const std::string& col,
                          const std::string& sql_value, const std::string& hlc) {
    apply_as_remote("UPDATE " + table + " SET " + col + " = " + sql_value + " WHERE id = '" + id + "';" +
                    "INSERT OR REPLACE INTO sync_clock (tbl, row_id, col, hlc, origin_device, origin_seq) VALUES ('" +
                    table + "', '" + id + "', '" + col + "', '" + hlc + "', 'remote-device', 1)");
  }
  // Removes rows outright (the store forbids it; a row missing here is what
  // a backup taken elsewhere brings), with their clock entries.
  void hard_delete(const std::string& table, const std::string& where) {
    std::vector<std::pair<std::string, std::string>> triggers;
    {
      // The block ends the statement and gives up the writer before the SQL gathered below is run.
      auto c = db_->lock_writer();
      // The guarding triggers are found by the words in their definition. One that words its
      // refusal differently would stay in place and stop the delete.
      auto st = c->prepare("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '" + table +
                           "' AND sql LIKE '%hard delete%'");
      ASSERT_TRUE(st);
      while (*st->step()) triggers.emplace_back(st->column_text(0), st->column_text(1));
    }
    std::string sql;
    for (const auto& t : triggers) sql += "DROP TRIGGER \"" + t.first + "\";";
    // Clock entries go first: their row ids are looked up through the rows, which the next
    // statement removes.
    sql += "DELETE FROM sync_clock WHERE tbl = '" + table + "' AND row_id IN (SELECT id FROM " + table + " WHERE " +
           where + ");";
    sql += "DELETE FROM " + table + " WHERE " + where + ";";
    // SQLite keeps a trigger's definition without its closing semicolon, so one is added before it
    // is run again.
    for (const auto& t : triggers) sql += t.second + ";";
    apply_as_remote(sql);
  }
  // Joins stamp, device and sequence into one string, so a single comparison shows whether any
  // part of the entry changed.
  std::string entry(const std::string& table, const std::string& id, const std::string& col) {
    return q("SELECT hlc || '|' || origin_device || '|' || origin_seq FROM sync_clock WHERE tbl = '" + table +
             "' AND row_id = '" + id + "' AND col = '" + col + "'");
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress_;
};

TEST_F(MergeRestore, ABackupTakenAMomentAgoKeepsEveryRow) {
  add_patient("Mona");
  add_patient("Omar");
  const std::string blob = put_blob(blobs_, *db_, span_of("x-ray"), "image/png").value();
  const fs::path file = backup();
  OpenedBackup b = opened(file);
  std::int64_t rows = 0;
  for (const auto& [table, n] : b.manifest.counts) rows += n;
  const std::string before = q("SELECT group_concat(id || hlc || coalesce(name_en, ''), ',') FROM patients");
  // Forgets what the writes above announced, so the last note checked below is the merge's own.
  notes_.clear();

  auto s = merge(b);
  ASSERT_TRUE(s) << outcome(s);
  EXPECT_EQ(s->kept, static_cast<std::uint64_t>(rows));
  // The counts are unsigned, so a zero sum means each is zero; the blob is already here and isn't
  // copied again.
  EXPECT_EQ(s->added + s->updated + s->conflicts + s->blobs_copied, 0u);
  EXPECT_TRUE(s->added_by_table.empty());
  EXPECT_EQ(q("SELECT group_concat(id || hlc || coalesce(name_en, ''), ',') FROM patients"), before);

  const auto total = static_cast<std::uint32_t>(TABLES.size());
  // One report comes before the first table and one after each: three tables would give 0/3, 1/3,
  // 2/3, 3/3.
  ASSERT_EQ(progress_.size(), total + 1);
  for (std::uint32_t i = 0; i <= total; ++i) EXPECT_EQ(progress_[i], std::make_pair(std::min(i, total), total));
  // Every registered table is announced even though no row changed.
  EXPECT_EQ(notes().back(), registry_table_names());
  EXPECT_FALSE(fs::exists(merge_temp_path(blobs_)));
  EXPECT_EQ(q("SELECT count(*) FROM _write_ctx"), "0");
}

TEST_F(MergeRestore, EachColumnKeepsItsNewerValue) {
  const std::string id = add_patient("Mona", "Old street", "first note");
  // Read before the next edit replaces it; this stamp later makes the live address older than the
  // backup's.
  const std::string old_address_hlc = q("SELECT hlc FROM sync_clock WHERE row_id = '" + id + "' AND col = 'address'");
  set_patient(id, "address", "New street");
  const fs::path file = backup();
  // Here: the address back at its old value and clock, the notes edited later.
  set_remotely(id, "address", "Old street", old_address_hlc);
  set_patient(id, "notes", "newer note");
  const std::string row_hlc = patient(id, "hlc");

  auto s = merge(opened(file));
  ASSERT_TRUE(s) << outcome(s);
  EXPECT_EQ(patient(id, "address"), "New street");
  EXPECT_EQ(patient(id, "notes"), "newer note");
  // The row's own clock stays the greater one, here.
  EXPECT_EQ(patient(id, "hlc"), row_hlc);
  // The address alone comes from the backup. The notes there are older and lose, so one update is
  // counted.
  EXPECT_EQ(s->updated, 1u);
}

TEST_F(MergeRestore, MergedValuesTravelUnderOneSequenceOfThisDevice) {
  add_patient("Mona");
  const std::string gone_id = add_patient("Omar", "Nile road");
  const fs::path file = backup();
  hard_delete("patients", "id = '" + gone_id + "'");
  const std::int64_t seq_before = qi("SELECT next_origin_seq FROM local_device");

  auto s = merge(opened(file));
  ASSERT_TRUE(s) << outcome(s);
  EXPECT_EQ(s->added, 1u);
  EXPECT_EQ(s->added_by_table, (std::map<std::string, std::uint64_t>{{"patients", 1}}));
  EXPECT_EQ(patient(gone_id, "address"), "Nile road");
  EXPECT_EQ(qi("SELECT next_origin_seq FROM local_device"), seq_before + 1);
  EXPECT_EQ(qi("SELECT count(*) FROM sync_clock WHERE origin_seq = 0"), 0);
  // DISTINCT leaves one pair only if all of the row's entries share it; a second would be joined
  // on with a comma and fail the comparison. With a next sequence of 7 before the merge, the
  // entries carry 7 and the next becomes 8.
  EXPECT_EQ(q("SELECT group_concat(DISTINCT origin_device || '|' || origin_seq) FROM sync_clock WHERE row_id = '" +
              gone_id + "'"),
            db_->device_id() + "|" + std::to_string(seq_before));
  EXPECT_EQ(qi("SELECT count(*) FROM sync_tx WHERE origin_device = '" + db_->device_id() +
               "' AND origin_seq = " + std::to_string(seq_before)),
            1);
}

TEST_F(MergeRestore, TheClockLearnsTheMergedStamps) {
  const std::string id = add_patient("Mona");
  const ClockState before = db_->clock_snapshot();
  const std::string old_hlc = q("SELECT hlc FROM sync_clock WHERE row_id = '" + id + "' AND col = 'notes'");
  // Edited on a computer whose clock ran an hour ahead.
  db_->set_clock_offset_ms(3'600'000);
  set_patient(id, "notes", "from the future");
  const std::string ahead = q("SELECT hlc FROM sync_clock WHERE row_id = '" + id + "' AND col = 'notes'");
  const fs::path file = backup();
  db_->set_clock_offset_ms(0);
  set_remotely(id, "notes", "", old_hlc);
  apply_as_remote("UPDATE patients SET hlc = '" + old_hlc + "' WHERE id = '" + id + "'");
  // Without this the store's clock would still know the stamp it gave an hour ahead, and the last
  // check would pass even if the merge taught it nothing.
  db_->restore_clock(before);

  ASSERT_TRUE(merge(opened(file)));
  EXPECT_EQ(patient(id, "notes"), "from the future");
  set_patient(id, "address", "edited after the merge");
  // Stamps are compared as text. The offset is back at zero, so a later stamp can only come from
  // the clock having moved past the merged one.
  EXPECT_GT(q("SELECT hlc FROM sync_clock WHERE row_id = '" + id + "' AND col = 'address'"), ahead);
}

TEST_F(MergeRestore, ARefusedRowIsCountedAndTheOthersMerge) {
  add_patient("A");
  const std::string b = add_patient("B");
  add_patient("C");
  const fs::path file = backup();
  // The condition 1 is true for every row, so all patients go.
  hard_delete("patients", "1");
  {
    auto w = db_->lock_writer();
    // A temporary trigger exists only on the connection that made it, here the writer. ABORT
    // undoes the refused statement but leaves the transaction open, so A and C can still go in.
    ASSERT_TRUE(w->exec("CREATE TEMP TRIGGER refuse_b BEFORE INSERT ON patients WHEN NEW.name_en = 'B' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  auto s = merge(opened(file));
  ASSERT_TRUE(s) << outcome(s);
  EXPECT_EQ(s->conflicts, 1u);
  EXPECT_EQ(s->added_by_table.at("patients"), 2u);
  EXPECT_EQ(q("SELECT group_concat(name_en, '') FROM (SELECT name_en FROM patients ORDER BY name_en)"), "AC");
  // A refused row must leave no clock entries behind for a row that isn't there.
  EXPECT_EQ(qi("SELECT count(*) FROM sync_clock WHERE row_id = '" + b + "'"), 0);
}

TEST_F(MergeRestore, AFailureAfterTheExtractionLeavesTheStoreAndTheCopiedBlobs) {
  add_patient("A");
  const std::string blob = put_blob(blobs_, *db_, span_of("scan"), "image/png").value();
  const fs::path file = backup();
  hard_delete("patients", "1");
  // With its file gone, the blob has to be copied out of the backup, which shows below that the
  // copy outlives the failed merge.
  fs::remove(blob_file_path(blobs_, blob));
  const std::string vv_before = q("SELECT count(*) FROM sync_tx");
  {
    auto w = db_->lock_writer();
    // Refusing a patient's clock entry fails the whole merge, unlike a refused patient row, which
    // is only counted as a conflict.
    ASSERT_TRUE(w->exec("CREATE TEMP TRIGGER refuse_clock BEFORE INSERT ON sync_clock WHEN NEW.tbl = 'patients' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  progress_.clear();
  EXPECT_FALSE(merge(opened(file)));
  EXPECT_EQ(qi("SELECT count(*) FROM patients"), 0);
  EXPECT_EQ(q("SELECT count(*) FROM sync_tx"), vv_before);
  EXPECT_TRUE(fs::exists(blob_file_path(blobs_, blob)));
  EXPECT_FALSE(fs::exists(merge_temp_path(blobs_)));
  ASSERT_FALSE(progress_.empty());
  // The final report, done equal to total, must not come from a merge that failed.
  EXPECT_NE(progress_.back().first, progress_.back().second);
}

TEST_F(MergeRestore, CountersOnlyRiseAndKeepTheirOtherClocks) {
  const std::string id = q("SELECT id FROM file_number_state");
  ASSERT_NE(id, "<no row>");
  apply_as_remote("UPDATE file_number_state SET last_issued = 55");
  const fs::path high = backup("high.qlbak");
  // The backup holds 55 and the store now 40, so the merge has to raise it; further down the store
  // holds 70 and the same backup must not lower it.
  apply_as_remote("UPDATE file_number_state SET last_issued = 40");
  // A hand-off decided here after the backup.
  set_remotely_table("file_number_state", id, "handoff_to_device_id", "'peer'", "ffff00000000000000000000000000ff");
  const std::string handoff = entry("file_number_state", id, "handoff_to_device_id");

  auto s = merge(opened(high));
  ASSERT_TRUE(s) << outcome(s);
  EXPECT_EQ(q("SELECT last_issued FROM file_number_state"), "55");
  EXPECT_EQ(q("SELECT handoff_to_device_id FROM file_number_state"), "peer");
  // Raising the counter must not restamp the other columns of its row.
  EXPECT_EQ(entry("file_number_state", id, "handoff_to_device_id"), handoff);
  EXPECT_GE(s->updated, 1u);

  apply_as_remote("UPDATE file_number_state SET last_issued = 70");
  auto again = merge(opened(high));
  ASSERT_TRUE(again);
  EXPECT_EQ(q("SELECT last_issued FROM file_number_state"), "70");
}

TEST_F(MergeRestore, AnotherClinicsBackupTouchesNothing) {
  OpenedBackup b = opened(backup());
  // Changes only the manifest in memory. The refusal comes before any progress report or temporary
  // file.
  b.manifest.org_id = "0194a000-0000-7000-8000-0000000000cc";
  EXPECT_EQ(outcome(merge(b)), "backup_other_org");
  EXPECT_TRUE(progress_.empty());
  EXPECT_FALSE(fs::exists(merge_temp_path(blobs_)));
}

// A new computer of the clinic that takes its patients from this one's backup
// by a merge derives from them what this one does, patient by patient.
TEST_F(MergeRestore, ANewComputerDerivesWhatThisOneDoesFromTheMergedPatients) {
  const VariedClinic clinic = write_varied_clinic(*db_, std::string(kOwnerId));
  // A fatal failure inside a helper returns only from that helper, so the test has to stop itself
  // here.
  ASSERT_FALSE(HasFatalFailure());
  const fs::path file = backup();

  use_machine_key("machine-b.key");
  fs::create_directories(root_ / "second" / "db");
  auto second = open_database((root_ / "second" / "db" / "dental.db").string(), key_.span(), "1.0.0-test");
  use_machine_key("machine-a.key");
  ASSERT_TRUE(second) << outcome(second);
  Db& b = **second;
  const vx::core::SecretBytes odk = test_odk();
  // Joining comes before reading and merging: no key text is given, and a backup of another
  // organisation is refused.
  ASSERT_TRUE(join_organization(b, std::string(kOrgId), odk.span(), std::vector<std::uint8_t>{1, 2, 3}));
  auto opened_there = read_backup_with_key_text(file, &b, std::nullopt);
  ASSERT_TRUE(opened_there) << outcome(opened_there);
  auto merged = merge_restore(b, *opened_there, root_ / "second" / "blobs", {});
  ASSERT_TRUE(merged) << outcome(merged);

  EXPECT_EQ(q("SELECT count(*) FROM patient_phones"),
            query_text(*b.lock_reader(), "SELECT count(*) FROM patient_phones"));
  // Ties this store's derived tables to its own rows first, so that the next check can't pass on
  // two stores that are wrong in the same way.
  EXPECT_TRUE(same_derived_tables(derived_tables(*db_), derived_tables_from_rows(*db_)));
  EXPECT_TRUE(same_derived_tables(derived_tables(*db_), derived_tables(b)));
  for (const std::string& query : varied_clinic_queries())
    EXPECT_EQ(found_ids(b, query), found_ids(*db_, query)) << "searching " << query;
  EXPECT_EQ(found_ids(b, "112233"), std::vector<std::string>{clinic.survivor});
}

}  // namespace
}  // namespace vx::db
