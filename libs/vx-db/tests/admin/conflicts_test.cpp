// Review of what merges left: record labels, the open schedule conflicts with
// whether they still clash, the four counts, and the rows of the overwritten
// and number-conflict queries.

#include "vx/db/admin/conflicts.hpp"

#include <gtest/gtest.h>

#include "conflicts_fixture.hpp"
#include "patients/patient_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// 2024-03-04 08:00:00 UTC.
constexpr std::int64_t kAt = kMonday10;

class ConflictsTest : public ConflictsFixture {};

// Covers the label rule of each table and the fallback, which is the table name as given and the
// first eight characters of the id.
TEST_F(ConflictsTest, LabelsNameTheRecordOrFallBackToTableAndShortId) {
  const std::string twelve = add_patient({.name_ar = "", .name_en = "Omar", .file_number = 12});
  const std::string named = add_patient({.name_ar = "مريم", .name_en = "Mariam", .file_number = 7});
  const std::string english = add_patient({.name_ar = std::nullopt, .name_en = "Mariam"});
  const std::string gone = add_patient({.name_ar = "حذف", .file_number = 9, .deleted = true});
  const std::string nameless = add_patient({.name_ar = std::nullopt, .name_en = std::nullopt});
  const std::string phone = add_phone(named, "+201001234567", 0);
  // Has a doctor but no patient and no walk-in name, so only the start time is left to show.
  const std::string no_name_appt = add_appointment({{"doctor_id", doctor_}, {"start_at", kAt}});
  // 1999 ms past the start divides to 1 whole second, which gives 08:00:01 and not 08:00:02.
  const std::string named_appt = add_appointment({{"patient_id", named}, {"start_at", kAt + 1999}});
  // With a blank name and no start the text is nothing but blanks, which counts as no label and
  // brings the fallback. The appointment above keeps its leading blank because its start time
  // follows it.
  const std::string walk_in = add_appointment({{"kind", std::string("walk_in")},
                                               {"walkin_name", std::string("  ")},
                                               {"status", std::string("arrived")}});
  // The key that sorts first, so the expected label can be taken as min(key) without naming a
  // setting.
  const std::string key_id = q("SELECT id FROM org_settings ORDER BY key LIMIT 1");
  const std::string invoice = insert("invoices", {{"patient_id", named}, {"invoice_number", std::string("INV-0042")}});
  const std::string draft = insert("invoices", {{"patient_id", named}});

  struct Case {
    std::string table, id, want, why;
  };
  // The "payments" rows reuse an invoice id or made-up ids: with no rule for that table, the label
  // comes from the arguments alone.
  const Case cases[] = {
      {"patients", twelve, "12 - ", "an empty Arabic name is kept by coalesce"},
      {"patients", named, "7 - مريم", "file number, hyphen, Arabic name"},
      {"patients", english, "Mariam", "no file number: the name alone"},
      {"patients", gone, "9 - حذف", "a deleted record keeps its label"},
      {"patients", nameless, "patients " + nameless.substr(0, 8), "nothing to show"},
      {"patients", "missing-row-id", "patients missing-", "no such row"},
      {"patient_phones", phone, "+201001234567", "the phone"},
      {"appointments", no_name_appt, " 2024-03-04 08:00:00", "no name: a leading blank, UTC start"},
      {"appointments", named_appt, "مريم 2024-03-04 08:00:01", "milliseconds cut by integer division"},
      {"appointments", walk_in, "appointments " + walk_in.substr(0, 8), "a blank name and no start"},
      {"org_settings", key_id, q("SELECT min(key) FROM org_settings"), "the setting's key"},
      {"invoices", invoice, "INV-0042", "the invoice number"},
      {"invoices", draft, "invoices " + draft.substr(0, 8), "a draft has no number"},
      {"payments", invoice, "payments " + invoice.substr(0, 8), "payments have no rule"},
      {"Patients", named, "Patients " + named.substr(0, 8), "the table name is compared exactly"},
      {"payments", "abc", "payments abc", "a short id is used whole"},
      {"payments", "ééééééééé", "payments éééééééé", "whole characters, not bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(label(c.table, c.id), c.want) << c.why;
}

// An open conflict stays listed even when its appointments no longer clash; still_overlapping
// tells the two apart, and the schedule count takes in only those that do.
TEST_F(ConflictsTest, ListingTellsWhichOpenPairsStillClash) {
  const std::string p = add_patient();
  // Every pair shares a patient and a chair, and by default a doctor, so the time and the status
  // alone decide each case.
  auto appt = [&](std::int64_t start, std::int64_t minutes, const std::string& status = "booked",
                  const std::string& doctor = "") {
    return book(doctor.empty() ? doctor_ : doctor, start, minutes,
                {{"status", status}, {"patient_id", p}, {"chair_id", chair_}});
  };
  const std::int64_t h = 60 * kMinute;
  struct Case {
    std::string a, b, why;
    bool overlapping;
  };
  // Each pair sits an hour after the one before, so the listing keeps this order.
  const std::vector<Case> cases = {
      {appt(kAt, 30), appt(kAt + 15 * kMinute, 30), "overlapping", true},
      {appt(kAt + h, 30), appt(kAt + h + 30 * kMinute, 30), "touching is not overlapping", false},
      {appt(kAt + 2 * h, 30, "done"), appt(kAt + 2 * h, 30), "done still counts", true},
      {appt(kAt + 3 * h, 30, "cancelled"), appt(kAt + 3 * h, 30), "cancelled never overlaps", false},
      {appt(kAt + 4 * h, 30), appt(kAt + 4 * h, 30, "no_show"), "no_show never overlaps", false},
      {appt(kAt + 5 * h, 30, "in_chair"), appt(kAt + 5 * h + 29 * kMinute, 30, "arrived"), "one minute shared", true},
  };
  std::vector<std::string> ids;
  // Inserted in the order of the cases, so ids[i] belongs to cases[i] in the checks below.
  for (const auto& c : cases) ids.push_back(conflict(c.a, c.b));

  // Moved apart after the clash was found: listed, not counted.
  const std::string apart_a = appt(kAt + 6 * h, 30), apart_b = appt(kAt + 6 * h, 30);
  const std::string apart = conflict(apart_a, apart_b);
  // The first appointment runs to minute 30 and this one now starts at minute 40, which leaves a
  // gap of ten minutes.
  update("appointments", apart_b, {{"start_at", kAt + 6 * h + 40 * kMinute}, {"end_at", kAt + 6 * h + 70 * kMinute}});
  // Moved to other doctors but still at one time: doctor and chair are not checked again.
  const std::string moved_a = appt(kAt + 7 * h, 30), moved_b = appt(kAt + 7 * h, 30);
  const std::string moved = conflict(moved_a, moved_b);
  // The empty SqlValue clears the chair, so the two now share only the patient and the time.
  update("appointments", moved_b, {{"doctor_id", other_doctor_}, {"chair_id", SqlValue{}}});

  // Closed, unset or deleted conflicts are hidden.
  const std::string x = appt(kAt + 8 * h, 30), y = appt(kAt + 8 * h, 30);
  // These two appointments do overlap, so each hidden row would be listed and counted if its
  // status or deletion were not looked at.
  conflict(x, y, std::string("resolved"));
  conflict(x, y, std::string("ignored"));
  conflict(x, y, SqlValue{});
  const std::string deleted = conflict(x, y);
  remove("schedule_conflicts", deleted);

  const auto list = listing();
  // Six cases, the pair moved apart and the pair with a changed doctor: eight rows. Stopping here
  // on a wrong size keeps the indexes below in range.
  ASSERT_EQ(list.size(), cases.size() + 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(list[i].id, ids[i]) << cases[i].why;
    EXPECT_EQ(list[i].still_overlapping, cases[i].overlapping) << cases[i].why;
  }
  EXPECT_EQ(list[6].id, apart);
  EXPECT_FALSE(list[6].still_overlapping);
  EXPECT_EQ(list[7].id, moved);
  EXPECT_TRUE(list[7].still_overlapping);

  // Three of the cases overlap and so does the moved pair, which makes 4. The other counts must
  // keep their default.
  EXPECT_EQ(counts(), (ConflictCounts{.schedule = 4}));
}

// The home screen polls this count; on a month of imported audit entries a
// walk of the time index read every one of them.
TEST_F(ConflictsTest, TheRecentLostCountReadsOneRangeOfTheOperationIndex) {
  auto c = db_->lock_reader();
  // strftime gives seconds, so 30 days are taken off as 30 * 86400 = 2592000 seconds before the
  // change to milliseconds. The query is spelled out here, so a change to the one in use has to be
  // copied to keep this check meaningful.
  const auto plan = query_plan(*c,
                               "SELECT count(*) FROM audit_log WHERE op = 'conflict_lost' AND "
                               "created_at > (strftime('%s','now') - 30*86400) * 1000");
  ASSERT_EQ(plan.size(), 1u);
  // COVERING means that the index alone answers the query, with no visit to the table. Both terms
  // in the brackets matter: op fixes the group, and created_at bounds the range inside it.
  EXPECT_NE(plan[0].find("COVERING INDEX audit_op_time (op=? AND created_at>?)"), std::string::npos) << plan[0];
}

// A reader returns a result around an optional: an error, a row, or success with no row at the
// end. The checks test both layers before using the row.
TEST_F(ConflictsTest, RowReadersReadTheirQueriesAndRefuseBadColumns) {
  lost({.id = "lost-1", .created_at = "2000"});
  // Newer than lost-1, so it has to come out first although it is inserted second. Its NULL field
  // must be read as nullopt.
  lost({.id = "lost-2", .created_at = "3000", .field = "NULL"});
  const std::string open = insert("number_conflicts", {{"series", std::string("invoice")},
                                                       {"number", std::string("INV-1")},
                                                       {"record_ids", std::string(R"(["a","b"])")}});
  {
    // The reader lock and both statements end with this block, before another row is written
    // below.
    auto c = db_->lock_reader();
    auto st = c->prepare(OVERWRITTEN_QUERY);
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_int64(1, 300));
    auto first = next_overwritten_row(*st);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->id, "lost-2");
    EXPECT_EQ((*first)->field, std::nullopt);
    EXPECT_EQ((*first)->old_value, R"("Old")");
    EXPECT_EQ((*first)->created_at, 3000);
    EXPECT_EQ((*first)->created_by_device, "dev-b");
    EXPECT_EQ((*first)->table, "patients");
    EXPECT_EQ((*first)->row_id, "row-1");
    auto second = next_overwritten_row(*st);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->field, "name_en");
    auto end = next_overwritten_row(*st);
    ASSERT_TRUE(end);
    // The end of the rows is a success without a row, not an error.
    EXPECT_FALSE(*end);

    auto nst = c->prepare(NUMBER_CONFLICTS_QUERY);
    ASSERT_TRUE(nst);
    auto row = next_number_conflict_row(*nst);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->id, open);
    EXPECT_EQ((*row)->series, "invoice");
    EXPECT_EQ((*row)->number, "INV-1");
    // The reader hands over the stored JSON text as it is and does not parse it.
    EXPECT_EQ((*row)->record_ids, R"(["a","b"])");
    EXPECT_EQ((*row)->resolution, std::nullopt);
  }

  // A created_at that is not an integer is a column error, not a row.
  lost({.id = "lost-bad", .created_at = "'soon'"});
  auto c = db_->lock_reader();
  auto st = c->prepare(OVERWRITTEN_QUERY);
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_int64(1, 300));
  // The rows come newest first, and SQLite sorts text above integers, so the damaged row is met on
  // the first call, ahead of the two good ones.
  auto bad = next_overwritten_row(*st);
  EXPECT_FALSE(bad);
}

// One unreadable row must make the call fail instead of being skipped, so that nobody takes a
// short list for the full one.
TEST_F(ConflictsTest, ListingAndCountsFailWholeOnADamagedRow) {
  const std::string a = book(doctor_, kAt), b = book(doctor_, kAt);
  // A good conflict beside the damaged one: code that skipped bad rows would still return this
  // one, and the checks would catch it.
  conflict(a, b);
  // The damage is the NULL appointment_a_id in a row that is otherwise open and not deleted, so
  // the listing has to read it.
  apply_as_remote("INSERT INTO schedule_conflicts (id, org_id, created_at, created_by_device, updated_at, "
                  "updated_by_device, hlc, appointment_a_id, appointment_b_id, status) "
                  "SELECT 'damaged', org_id, 0, 'dev-b', 0, 'dev-b', 'h', NULL, '" + b + "', 'open' FROM local_device");
  EXPECT_FALSE(list_schedule_conflicts(*db_)) << "no partial list";
  EXPECT_FALSE(conflict_counts(*db_)) << "no partial counts";
}

}  // namespace
}  // namespace vx::db
