// Reviewing what merges left: the open number conflicts with their record
// labels, the overwritten values beside the record's value now, the note
// check, and closing number and schedule conflicts.

#include "vx/db/admin/conflict_reviews.hpp"

#include <gtest/gtest.h>

#include "conflicts_fixture.hpp"
#include "patients/patient_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// Wraps the listings in a reader lock and the closing calls in an owner's write transaction. The
// write helpers turn their results into text, so a test compares "ok", "not found" or an error
// code directly.
class ConflictReviewsTest : public ConflictsFixture {
 protected:
  // A failed listing marks the test as failed and gives an empty list, so the comparison that
  // follows still runs. The error is read only on failure, as the message after EXPECT_TRUE is not
  // evaluated otherwise.
  std::vector<NumberConflict> numbers() {
    auto c = db_->lock_reader();
    auto list = list_number_conflicts(*c);
    EXPECT_TRUE(list) << db_error_display(list.error());
    return list ? *list : std::vector<NumberConflict>{};
  }

  std::vector<OverwrittenValue> overwritten() {
    auto c = db_->lock_reader();
    auto list = list_overwritten_values(*c);
    EXPECT_TRUE(list) << db_error_display(list.error());
    return list ? *list : std::vector<OverwrittenValue>{};
  }

  // A number conflict as sync brings it, made at `created_at`; columns as SQL.
  void number_conflict(const std::string& id, std::int64_t created_at, const std::string& series,
                       const std::string& number, const std::string& record_ids,
                       const std::string& status = "'open'", const std::string& deleted_at = "NULL") {
    // The id is quoted here, but series, number, record_ids, status and deleted_at go in as given:
    // text needs its own single quotes, and NULL can be passed. The row comes from 'dev-b' and
    // takes its org_id from local_device.
    apply_as_remote("INSERT INTO number_conflicts (id, org_id, created_at, created_by_device, updated_at, "
                    "updated_by_device, hlc, deleted_at, series, number, record_ids, status) SELECT '" + id +
                    "', org_id, " + std::to_string(created_at) + ", 'dev-b', 0, 'dev-b', 'h', " + deleted_at +
                    ", " + series + ", " + number + ", " + record_ids + ", " + status + " FROM local_device");
  }

  // The note is checked inside the transaction and its trimmed form is what gets stored. A refused
  // note returns before the conflict is touched, and its code comes out through the same outcome
  // text as other errors.
  std::string resolve(const std::string& id, const std::string& note) {
    return outcome(as_owner([&](WriteTx& tx) -> DbResult<void> {
      auto checked = check_resolution_note(note);
      if (!checked) return std::unexpected(checked.error());
      return resolve_number_conflict(tx, id, *checked);
    }));
  }

  // With ignored set the conflict ends as "ignored", otherwise as "resolved".
  std::string close(const std::string& id, bool ignored) {
    return outcome(as_owner([&](WriteTx& tx) { return close_schedule_conflict(tx, id, ignored); }));
  }

  // Meant for comparing before and after a call, so that tests need not know how many audit rows
  // one change makes.
  std::int64_t audit_rows(const std::string& id) {
    return qi("SELECT count(*) FROM audit_log WHERE row_id = '" + id + "'");
  }
};

// Expects the order to be created_at and then id, which is why c-tie-a comes before c-tie-b
// although it is inserted later. Rows are inserted out of order so that insertion order cannot
// pass for it.
TEST_F(ConflictReviewsTest, NumberConflictsListOldestFirstWithTheirRecordsLabelled) {
  EXPECT_EQ(numbers(), std::vector<NumberConflict>{});
  const std::string patient = add_patient({.name_ar = "مريم", .file_number = 12});
  const std::string invoice = insert("invoices", {{"patient_id", patient}, {"invoice_number", std::string("INV-7")}});
  const std::string q_patient = "'[\"" + patient + "\"]'";

  // The first id exists and is labelled with its invoice number. The second has no row, so its
  // label is the table name and the short id, "invoices missing", which also shows that this
  // series is looked up in invoices.
  number_conflict("c-late", 300, "'invoice'", "'INV-7'", "'[\"" + invoice + "\",\"missing\"]'");
  // A NULL series and number are listed as empty strings, and the ids are still labelled as
  // patients.
  number_conflict("c-tie-b", 200, "NULL", "NULL", q_patient);
  // Valid JSON but an object, not an array, so the conflict is listed with no records.
  number_conflict("c-tie-a", 200, "'file_number'", "'12'", "'{\"a\":1}'");
  number_conflict("c-receipt", 400, "'receipt'", "'R-1'", "'[1,2]'");
  // A series with no table of its own also has its ids labelled as patients.
  number_conflict("c-other", 500, "'other'", "'5'", q_patient);
  number_conflict("c-null-ids", 600, "'invoice'", "'INV-9'", "NULL");
  // One element that is not a string empties the whole list; "p-1" is not kept on its own.
  number_conflict("c-mixed", 700, "'receipt'", "'R-2'", "'[\"p-1\",2]'");
  // The resolved, deleted and NULL-status rows must stay hidden. At created_at 100 they would head
  // the list if one slipped through.
  number_conflict("c-resolved", 100, "'invoice'", "'INV-1'", "NULL", "'resolved'");
  number_conflict("c-deleted", 100, "'invoice'", "'INV-2'", "NULL", "'open'", "5");
  number_conflict("c-unset", 100, "'invoice'", "'INV-3'", "NULL", "NULL");

  const std::string p_label = "12 - مريم";
  const std::vector<NumberConflict> want = {
      {"c-tie-a", "file_number", "12", {}, std::nullopt},
      {"c-tie-b", "", "", {{patient, p_label}}, std::nullopt},
      {"c-late", "invoice", "INV-7", {{invoice, "INV-7"}, {"missing", "invoices missing"}}, std::nullopt},
      {"c-receipt", "receipt", "R-1", {}, std::nullopt},
      {"c-other", "other", "5", {{patient, p_label}}, std::nullopt},
      {"c-null-ids", "invoice", "INV-9", {}, std::nullopt},
      {"c-mixed", "receipt", "R-2", {}, std::nullopt},
  };
  EXPECT_EQ(numbers(), want);
}

TEST_F(ConflictReviewsTest, ResolutionNotesAreTrimmedAndBoundedInBytes) {
  // In UTF-8 the no-break space and the alef take two bytes each and the ideographic space three,
  // so the cases below can tell a byte limit from a character limit.
  const std::string nbsp = "\u00A0", ideographic = "\u3000", alef = "\u0627";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string note, want, why;
  };
  // The limit is 500 bytes after trimming, inclusive. A note that is too long gives the same code
  // as an empty one, so want holds either the trimmed note or that code.
  const Case cases[] = {
      {"", "resolution_required", "empty"},
      {"   \t\n", "resolution_required", "only ASCII white space"},
      {nbsp + nbsp + ideographic, "resolution_required", "only no-break and ideographic spaces"},
      {nbsp + " renumbered " + ideographic, "renumbered", "Unicode white space trimmed at both ends"},
      {"a  b", "a  b", "inner spaces kept"},
      {times("x", 500), times("x", 500), "500 bytes"},
      {times("x", 501), "resolution_required", "501 bytes"},
      {"  " + times("x", 500) + nbsp, times("x", 500), "the limit counts the trimmed note"},
      {times(alef, 250), times(alef, 250), "250 Arabic letters are 500 bytes"},
      {times(alef, 251), "resolution_required", "251 Arabic letters are 502 bytes"},
  };
  for (const auto& c : cases) {
    auto r = check_resolution_note(c.note);
    EXPECT_EQ(r ? *r : r.error().text(), c.want) << c.why;
  }
}

TEST_F(ConflictReviewsTest, ResolvingANumberConflictStoresTheNoteOnce) {
  number_conflict("c-1", 100, "'invoice'", "'INV-7'", "NULL");
  // Deleted but still open, for the last checks of this test.
  number_conflict("c-gone", 100, "'invoice'", "'INV-8'", "NULL", "'open'", "5");

  EXPECT_EQ(resolve("c-1", "  renumbered the second  "), "ok");
  EXPECT_EQ(q("SELECT status || '|' || resolution FROM number_conflicts WHERE id = 'c-1'"),
            "resolved|renumbered the second");
  EXPECT_EQ(numbers(), std::vector<NumberConflict>{});
  // Taken after the first resolve, so the repeat below can be shown to add no audit row and to
  // leave the row's hlc alone.
  const std::int64_t audited = audit_rows("c-1");
  const std::string stamp = q("SELECT hlc FROM number_conflicts WHERE id = 'c-1'");

  // Trimming makes this equal to the stored note, though the first call had blanks around it.
  EXPECT_EQ(resolve("c-1", "renumbered the second"), "ok");
  EXPECT_EQ(audit_rows("c-1"), audited) << "the same note writes nothing";
  EXPECT_EQ(q("SELECT hlc FROM number_conflicts WHERE id = 'c-1'"), stamp);

  // A resolved conflict can still take a different note, which replaces the old one.
  EXPECT_EQ(resolve("c-1", "merged the files"), "ok");
  EXPECT_EQ(q("SELECT status || '|' || resolution FROM number_conflicts WHERE id = 'c-1'"),
            "resolved|merged the files");

  EXPECT_EQ(resolve("c-1", " "), "resolution_required");
  EXPECT_EQ(q("SELECT resolution FROM number_conflicts WHERE id = 'c-1'"), "merged the files");
  EXPECT_EQ(resolve("no-such", "note"), "not found");
  EXPECT_EQ(resolve("c-gone", "note"), "not found");
  // In SQL, joining text with NULL gives NULL, so coalesce puts "-" for the missing note. "open-"
  // means that neither column was changed.
  EXPECT_EQ(q("SELECT status || coalesce(resolution, '-') FROM number_conflicts WHERE id = 'c-gone'"), "open-");
}

// Both closing choices can be made in any order, and the appointments themselves stay as they
// were.
TEST_F(ConflictReviewsTest, ClosingAScheduleConflictSetsOnlyItsStatus) {
  const std::string a = book(doctor_, kMonday10), b = book(doctor_, kMonday10);
  const std::string id = conflict(a, b);
  // The same pair the other way round gives a second conflict, which is then deleted to show that
  // a deleted row is refused and keeps its status.
  const std::string gone = conflict(b, a);
  remove("schedule_conflicts", gone);

  EXPECT_EQ(close(id, true), "ok");
  EXPECT_EQ(col("schedule_conflicts", id, "status"), "ignored");
  EXPECT_EQ(close(id, false), "ok");
  EXPECT_EQ(col("schedule_conflicts", id, "status"), "resolved") << "the current status is not looked at";
  const std::int64_t audited = audit_rows(id);
  EXPECT_EQ(close(id, false), "ok");
  EXPECT_EQ(audit_rows(id), audited) << "the same choice writes nothing";
  EXPECT_EQ(close("no-such", true), "not found");
  EXPECT_EQ(close(gone, true), "not found");
  EXPECT_EQ(col("schedule_conflicts", gone, "status"), "open");
  EXPECT_EQ(col("appointments", a, "status"), "booked");
}

// Each lost row covers one way the current value can be shown or withheld. Their created_at values
// fall from 900 to 100, so the expected list, newest first, has the order in which they are
// written.
TEST_F(ConflictReviewsTest, OverwrittenValuesShowTheRecordNowOnlyForDeclaredColumns) {
  const std::string live = add_patient({.name_ar = std::nullopt, .name_en = "Mariam", .file_number = 3});
  const std::string gone = add_patient({.name_ar = "حذف", .file_number = 4, .deleted = true});
  const std::string here = "'" + db_->device_id() + "'";
  // A two-byte blob; the listing is expected to show it as lower-case hex in JSON quotes, "0aff".
  apply_as_remote("UPDATE devices SET device_pubkey = x'0AFF' WHERE id = " + here);
  const std::string owner = "'" + std::string(kOwnerId) + "'";
  auto quoted = [](const std::string& id) { return "'" + id + "'"; };

  // Only the rows made by this device are expected to carry the device name "Reception"; those
  // from 'dev-b' have none.
  lost({.id = "name", .created_at = "900", .row_id = quoted(live), .device = here});
  lost({.id = "name-again", .created_at = "800", .row_id = quoted(live), .old_value = "'\"Older\"'"});
  // The live record's deleted_at is NULL and is shown as the JSON text null. That differs from
  // nullopt, which stands for no value to show.
  lost({.id = "live-deleted", .created_at = "700", .row_id = quoted(live), .field = "'deleted_at'",
        .old_value = "'5'"});
  lost({.id = "gone-deleted", .created_at = "600", .row_id = quoted(gone), .field = "'deleted_at'",
        .old_value = "'null'"});
  // The field name is still listed, but the current value is left out.
  lost({.id = "undeclared", .created_at = "500", .row_id = quoted(live), .field = "'secret_column'"});
  // The row id belongs to a real patient, yet the unknown table name gives no lookup: the label
  // falls back to that name and the first eight characters of the id.
  lost({.id = "quote", .created_at = "400", .table = "'pat\"ients'", .row_id = quoted(live)});
  lost({.id = "removed", .created_at = "300", .row_id = "'0194b000-removed'"});
  lost({.id = "no-field", .created_at = "200", .row_id = quoted(live), .field = "NULL", .old_value = "NULL"});
  // Here old_value keeps its default, so a value is stored, and the listing must withhold it along
  // with the current one.
  lost({.id = "secret", .created_at = "150", .table = "'users'", .row_id = owner, .field = "'secret_hash'"});
  lost({.id = "bytes", .created_at = "100", .table = "'devices'", .row_id = here, .field = "'device_pubkey'",
        .old_value = "'\"0b\"'", .device = here});

  // Started after the rows are written, since those INSERT statements contain the very names that
  // must not turn up in the trace.
  StatementTrace trace(*db_->lock_reader());  // only hooks the connection; the listing locks it itself
  const auto list = overwritten();
  const std::string live_label = "3 - Mariam";
  const std::string this_device = db_->device_id();
  // Old and current values are JSON text, so strings keep their inner quotes. A NULL field is
  // listed as an empty string.
  const std::vector<OverwrittenValue> want = {
      {"name", "patients", "name_en", live, live_label, "\"Old\"", "\"Mariam\"", 900, "Reception"},
      {"name-again", "patients", "name_en", live, live_label, "\"Older\"", "\"Mariam\"", 800, std::nullopt},
      {"live-deleted", "patients", "deleted_at", live, live_label, "5", "null", 700, std::nullopt},
      {"gone-deleted", "patients", "deleted_at", gone, "4 - حذف", "null", col("patients", gone, "deleted_at"), 600,
       std::nullopt},
      {"undeclared", "patients", "secret_column", live, live_label, "\"Old\"", std::nullopt, 500, std::nullopt},
      {"quote", "pat\"ients", "name_en", live, "pat\"ients " + live.substr(0, 8), "\"Old\"", std::nullopt, 400,
       std::nullopt},
      {"removed", "patients", "name_en", "0194b000-removed", "patients 0194b000", "\"Old\"", std::nullopt, 300,
       std::nullopt},
      {"no-field", "patients", "", live, live_label, std::nullopt, std::nullopt, 200, std::nullopt},
      {"secret", "users", "secret_hash", std::string(kOwnerId), "users 0194a000", std::nullopt, std::nullopt, 150,
       std::nullopt},
      {"bytes", "devices", "device_pubkey", this_device, "devices " + this_device.substr(0, 8), "\"0b\"", "\"0aff\"",
       100, "Reception"},
  };
  EXPECT_EQ(list, want);
  EXPECT_TRUE(trace.containing("secret_column").empty()) << "an undeclared column reaches no SQL";
  // The second spelling is the name with its quote doubled, as an SQL identifier would escape it.
  EXPECT_TRUE(trace.containing("pat\"").empty() && trace.containing("pat\"\"").empty());
  EXPECT_TRUE(trace.containing("secret_hash").empty()) << "a secret column is not read";
}

TEST_F(ConflictReviewsTest, OverwrittenValuesKeepTheNewestThreeHundred) {
  // Makes 305 rows with created_at at i * 10, so the newest 300 are 305 down to 6. CASE without
  // ELSE gives NULL for odd i, which leaves every even row deleted. The times all lie within about
  // three seconds of 1970, so a window of recent days would hide them all.
  apply_as_remote(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 305) "
      "INSERT INTO audit_log (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
      "deleted_at, tbl, row_id, op, field, old_value, source) "
      "SELECT 'lost-' || i, (SELECT org_id FROM local_device), i * 10, 'dev-b', 0, 'dev-b', 'h', "
      "CASE WHEN i % 2 = 0 THEN i END, 'patients', 'row', 'conflict_lost', 'name_en', 'null', 'sync' FROM n");
  const auto list = overwritten();
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front().id, "lost-305");
  EXPECT_EQ(list.back().id, "lost-6") << "newest first, deleted rows included, no time window";
}

}  // namespace
}  // namespace vx::db
