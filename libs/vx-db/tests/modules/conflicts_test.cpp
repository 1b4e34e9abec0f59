// Review of what merges left: record labels, the open schedule conflicts with
// whether they still clash, the four counts, and the rows of the overwritten
// and number-conflict queries.

#include "vx/db/modules/conflicts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "conflicts_fixture.hpp"
#include "patient_fixture.hpp"
#include "vx/core/duplicates.hpp"
#include "vx/db/modules/duplicate_candidates.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// 2024-03-04 08:00:00 UTC.
constexpr std::int64_t kAt = kMonday10;

// Both helpers check the call's result and hand back a plain value, so tests compare values and a
// failed read is reported with its error text.
class ConflictsTest : public ConflictsFixture {
 protected:
  // EXPECT does not stop the test, so a failed read goes on with an empty list; dereferencing the
  // failed result would be undefined or throw.
  std::vector<ScheduleConflict> listing() {
    auto r = list_schedule_conflicts(*db_);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<ScheduleConflict>{};
  }

  ConflictCounts counts() {
    auto r = conflict_counts(*db_);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : ConflictCounts{};
  }
};

// The fallback label is the table name as given, a blank, and the first eight characters of the
// id.
TEST_F(ConflictsTest, LabelsNameTheRecordOrFallBackToTableAndShortId) {
  // Empty is not NULL: the English name Omar is not used, and the label ends after the hyphen and
  // its blank.
  const std::string twelve = add_patient({.name_ar = "", .name_en = "Omar", .file_number = 12});
  const std::string named = add_patient({.name_ar = "مريم", .name_en = "Mariam", .file_number = 7});
  const std::string english = add_patient({.name_ar = std::nullopt, .name_en = "Mariam"});
  const std::string gone = add_patient({.name_ar = "حذف", .file_number = 9, .deleted = true});
  const std::string nameless = add_patient({.name_ar = std::nullopt, .name_en = std::nullopt});
  const std::string phone = add_phone(named, "+201001234567", 0);
  const std::string no_name_appt = add_appointment({{"doctor_id", doctor_}, {"start_at", kAt}});
  // 1999 ms divided by 1000 gives 1 second, so the label ends in 08:00:01 and is not rounded up to
  // 08:00:02.
  const std::string named_appt = add_appointment({{"patient_id", named}, {"start_at", kAt + 1999}});
  // Two blanks for a name and no start leave nothing to read, which leads to the fallback. The
  // nameless appointment above still has a start, so it keeps a real label.
  const std::string walk_in = add_appointment({{"kind", std::string("walk_in")},
                                               {"walkin_name", std::string("  ")},
                                               {"status", std::string("arrived")}});
  const std::string key_id = q("SELECT id FROM org_settings ORDER BY key LIMIT 1");
  const std::string invoice = insert("invoices", {{"patient_id", named}, {"invoice_number", std::string("INV-0042")}});
  const std::string draft = insert("invoices", {{"patient_id", named}});

  struct Case {
    std::string table, id, want, why;
  };
  // The payments cases pass an invoice id or a made-up text, which is enough because that label is
  // built from the arguments alone. The last case cuts nine two-byte characters to eight; a cut at
  // eight bytes would leave four.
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

// The flag is worked out from the appointments as they are when read, not when the conflict was
// recorded. A pair that no longer clashes stays listed while its conflict is open, but the
// schedule count leaves it out.
TEST_F(ConflictsTest, ListingTellsWhichOpenPairsStillClash) {
  const std::string p = add_patient();
  // Bookings share the patient, doctor and chair by default, so within a pair the times and
  // statuses decide the flag.
  auto appt = [&](std::int64_t start, std::int64_t minutes, const std::string& status = "booked",
                  const std::string& doctor = "") {
    return book(doctor.empty() ? doctor_ : doctor, start, minutes,
                {{"status", status}, {"patient_id", p}, {"chair_id", chair_}});
  };
  const std::int64_t h = 60 * kMinute;
  // Ranges are half open. In the second pair one visit ends at minute 30 and the other starts at
  // minute 30, so they share nothing; in the last pair a start at minute 29 shares one minute.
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
  // Conflicts are recorded in case order, so ids[i] belongs to cases[i] in the comparison by
  // index.
  for (const auto& c : cases) ids.push_back(conflict(c.a, c.b));

  // Moved apart after the clash was found: listed, not counted.
  const std::string apart_a = appt(kAt + 6 * h, 30), apart_b = appt(kAt + 6 * h, 30);
  const std::string apart = conflict(apart_a, apart_b);
  // The first visit keeps minutes 0 to 30 and the second now has 40 to 70, which leaves a gap of
  // ten minutes.
  update("appointments", apart_b, {{"start_at", kAt + 6 * h + 40 * kMinute}, {"end_at", kAt + 6 * h + 70 * kMinute}});
  // Moved to other doctors but still at one time: doctor and chair are not checked again.
  const std::string moved_a = appt(kAt + 7 * h, 30), moved_b = appt(kAt + 7 * h, 30);
  const std::string moved = conflict(moved_a, moved_b);
  update("appointments", moved_b, {{"doctor_id", other_doctor_}, {"chair_id", SqlValue{}}});

  // Closed, unset or deleted conflicts are hidden.
  const std::string x = appt(kAt + 8 * h, 30), y = appt(kAt + 8 * h, 30);
  // These four conflicts use one clashing pair, so it is their status or deletion that keeps them
  // out of the list.
  conflict(x, y, std::string("resolved"));
  conflict(x, y, std::string("ignored"));
  conflict(x, y, SqlValue{});
  const std::string deleted = conflict(x, y);
  remove("schedule_conflicts", deleted);

  const auto list = listing();
  // Six cases plus the apart and moved pairs make eight. A mismatch has to stop the test, since
  // the checks below index up to 7.
  ASSERT_EQ(list.size(), cases.size() + 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(list[i].id, ids[i]) << cases[i].why;
    EXPECT_EQ(list[i].still_overlapping, cases[i].overlapping) << cases[i].why;
  }
  EXPECT_EQ(list[6].id, apart);
  EXPECT_FALSE(list[6].still_overlapping);
  EXPECT_EQ(list[7].id, moved);
  EXPECT_TRUE(list[7].still_overlapping);

  // Four of the eight clash: the overlapping pair, the done one, the one with a shared minute, and
  // the moved one. The comparison also requires the other three counts to be zero.
  EXPECT_EQ(counts(), (ConflictCounts{.schedule = 4}));
}

// Conflicts are recorded in an order unlike the expected one, so the sort has to do the work.
TEST_F(ConflictsTest, EntriesCarryBothSummariesAndSortMissingStartsLast) {
  const std::string walk_in_patient = add_patient({.name_ar = std::nullopt, .name_en = std::nullopt});
  const std::string a = book(doctor_, kAt, 30, {{"chair_id", chair_}, {"walkin_name", std::string("Walk-in")},
                                                {"patient_id", walk_in_patient}});
  const std::string b = book(other_doctor_, kAt, 30);
  const std::string waiting = add_appointment({{"kind", std::string("walk_in")}, {"status", std::string("arrived")}});
  const std::string later = book(doctor_, kAt + 90 * kMinute, 30);

  const std::string vanished = conflict("no-such-appointment", later, std::string("open"), std::string("chair"));
  const std::string no_start = conflict(waiting, later);
  const std::string first_tie = conflict(a, b, std::string("open"), SqlValue{});
  const std::string second_tie = conflict(a, later, std::string("open"), std::string("both"));
  // Recorded last but listed first: b is side a of this conflict, and the update below moves it to
  // one minute before kAt.
  const std::string early = conflict(b, a);
  update("appointments", b, {{"start_at", kAt - kMinute}, {"end_at", kAt + 29 * kMinute}});

  const auto list = listing();
  std::vector<std::string> order;
  for (const auto& c : list) order.push_back(c.id);
  EXPECT_EQ(order, (std::vector<std::string>{early, first_tie, second_tie, vanished, no_start}))
      << "by a's start; ties and missing starts keep the order read";

  const auto& tie = list[1];
  EXPECT_EQ(tie.conflict_on, "") << "a NULL conflict_on reads as empty";
  EXPECT_EQ(tie.a, (ConflictAppointment{a, "Walk-in", "د. سارة", "Chair 1", kAt, kAt + 30 * kMinute, "booked"}))
      << "no patient name: the walk-in name";
  // The times are those after the update, so summaries come from the appointment rows at reading
  // time. A missing patient or chair is an empty optional, not an empty string.
  EXPECT_EQ(tie.b, (ConflictAppointment{b, std::nullopt, "Dr Omar", std::nullopt, kAt - kMinute, kAt + 29 * kMinute,
                                        "booked"}));
  EXPECT_TRUE(tie.still_overlapping);

  EXPECT_EQ(list[3].a, (ConflictAppointment{"no-such-appointment", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt})) << "a vanished appointment is its id alone";
  EXPECT_FALSE(list[3].still_overlapping);
  // Comparing the dumped text makes key order and explicit nulls part of the contract. Side b goes
  // through its own function, so this pins its place in the object and not its fields.
  EXPECT_EQ(schedule_conflict_to_json(list[3]).dump(),
            R"({"id":")" + vanished + R"(","conflictOn":"chair","a":{"id":"no-such-appointment","patient":null,)"
            R"("doctor":null,"chair":null,"startAt":null,"endAt":null,"status":null},"b":)" +
                conflict_appointment_to_json(list[3].b).dump() + R"(,"stillOverlapping":false})");
}

TEST_F(ConflictsTest, CountsTakeRecentLostValuesOpenNumbersAndLiveDuplicates) {
  EXPECT_EQ(conflict_counts_to_json(counts()).dump(), R"({"overwritten":0,"schedule":0,"numbers":0,"duplicates":0})");

  // The boundary is the engine's own second; redo the rows if it ticked meanwhile.
  const std::string boundary = "(strftime('%s','now') - 30*86400) * 1000";
  // A round reads the engine's clock, inserts, counts, and reads the clock again. When both reads
  // agree, the count used the same second as the edge computed here; otherwise the round starts
  // over, up to five times.
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 5);
    const std::string before = q("SELECT strftime('%s','now')");
    // Rows left by an earlier round would be counted again and would repeat the ids used below.
    apply_as_remote("DELETE FROM audit_log WHERE op = 'conflict_lost'");
    // The milliseconds are appended as text. With a clock of 1700000000 the edge is 1697408000, so
    // the two rows stand at 1697408000000 and 1697408000001.
    const std::string edge = std::to_string(std::stoll(before) - 30 * 86400);
    lost({.id = "at-boundary", .created_at = edge + "000"});
    lost({.id = "just-after", .created_at = edge + "001"});
    lost({.id = "deleted-recent", .created_at = boundary + " + 5000", .deleted_at = "1"});
    lost({.id = "null-field", .created_at = boundary + " + 6000", .field = "NULL"});
    lost({.id = "long-ago", .created_at = "1000"});
    const auto c = counts();
    if (q("SELECT strftime('%s','now')") != before) continue;
    // The three are just-after, deleted-recent and null-field; at-boundary equals the limit and is
    // left out.
    EXPECT_EQ(c.overwritten, 3u) << "strictly after the boundary; deleted rows included";
    break;
  }

  // This row is counted although it names no status, so a new number conflict starts out open. A
  // status explicitly set to NULL, as below, does not count as open.
  insert("number_conflicts", {{"series", std::string("invoice")}, {"number", std::string("7")}});
  insert("number_conflicts", {{"series", std::string("receipt")}, {"number", std::string("8")},
                              {"status", std::string("open")}});
  insert("number_conflicts", {{"series", std::string("file_number")}, {"number", std::string("9")},
                              {"status", std::string("resolved")}});
  insert("number_conflicts", {{"series", std::string("file_number")}, {"status", SqlValue{}}});
  remove("number_conflicts", insert("number_conflicts", {{"series", std::string("receipt")}}));

  std::vector<std::string> p;
  for (int i = 0; i < 8; ++i) p.push_back(add_patient({.file_number = 100 + i}));
  // Returns the id of the pair just recorded. Two pairs can share a millisecond, so rowid breaks
  // the tie.
  auto pair = [&](int x, int y) {
    write([&](WriteTx& tx) {
      return record_duplicate_candidate(tx, p[x], p[y], 900, {vx::core::DuplicateReason::national_id()}, "create");
    });
    return q("SELECT id FROM duplicate_candidates ORDER BY created_at DESC, rowid DESC LIMIT 1");
  };
  pair(0, 1);
  pair(2, 3);
  const std::string dismissed = pair(4, 5);
  write([&](WriteTx& tx) { return dismiss_duplicate(tx, dismissed); });
  pair(6, 7);
  pair(1, 6);
  // Merging or deleting a patient hides the pairs (2,3) and (6,7) without closing them. That
  // leaves (0,1) and (1,6): the count is of pairs, so patient 1 appears in both.
  update("patients", p[3], {{"merged_into_id", p[2]}});
  remove("patients", p[7]);

  const auto c = counts();
  EXPECT_EQ(c.numbers, 2u) << "open and live only";
  EXPECT_EQ(c.duplicates, 2u) << "dismissed, merged and deleted patients are not counted";
}

// The home screen polls this count; on a month of imported audit entries a
// walk of the time index read every one of them.
TEST_F(ConflictsTest, TheRecentLostCountReadsOneRangeOfTheOperationIndex) {
  auto c = db_->lock_reader();
  const auto plan = query_plan(*c,
                               "SELECT count(*) FROM audit_log WHERE op = 'conflict_lost' AND "
                               "created_at > (strftime('%s','now') - 30*86400) * 1000");
  // One step means a single index search with no separate sort. COVERING means the count is
  // answered from the index without fetching audit rows.
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("COVERING INDEX audit_op_time (op=? AND created_at>?)"), std::string::npos) << plan[0];
}

// A row reader has three outcomes: an error, a success holding a row, and a success holding
// nothing once the rows have run out.
TEST_F(ConflictsTest, RowReadersReadTheirQueriesAndRefuseBadColumns) {
  lost({.id = "lost-1", .created_at = "2000"});
  lost({.id = "lost-2", .created_at = "3000", .field = "NULL"});
  const std::string open = insert("number_conflicts", {{"series", std::string("invoice")},
                                                       {"number", std::string("INV-1")},
                                                       {"record_ids", std::string(R"(["a","b"])")}});
  {
    auto c = db_->lock_reader();
    auto st = c->prepare(OVERWRITTEN_QUERY);
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_int64(1, 300));
    auto first = next_overwritten_row(*st);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->id, "lost-2");
    EXPECT_EQ((*first)->field, std::nullopt);
    // The old value comes back as the stored JSON text, quotes included. The record_ids array
    // further down is likewise left undecoded.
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
    EXPECT_FALSE(*end);

    auto nst = c->prepare(NUMBER_CONFLICTS_QUERY);
    ASSERT_TRUE(nst);
    auto row = next_number_conflict_row(*nst);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->id, open);
    EXPECT_EQ((*row)->series, "invoice");
    EXPECT_EQ((*row)->number, "INV-1");
    EXPECT_EQ((*row)->record_ids, R"(["a","b"])");
    EXPECT_EQ((*row)->resolution, std::nullopt);
  }

  // A created_at that is not an integer is a column error, not a row.
  lost({.id = "lost-bad", .created_at = "'soon'"});
  auto c = db_->lock_reader();
  auto st = c->prepare(OVERWRITTEN_QUERY);
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_int64(1, 300));
  auto bad = next_overwritten_row(*st);
  EXPECT_FALSE(bad);
}

// A sound conflict is stored beside the damaged one, so a reader that merely skipped bad rows
// would succeed and fail this test.
TEST_F(ConflictsTest, ListingAndCountsFailWholeOnADamagedRow) {
  const std::string a = book(doctor_, kAt), b = book(doctor_, kAt);
  conflict(a, b);
  // Plain SQL puts a NULL into appointment_a_id. The organisation is the local one and the status
  // is open, so the listing does not filter the row out before reading it.
  apply_as_remote("INSERT INTO schedule_conflicts (id, org_id, created_at, created_by_device, updated_at, "
                  "updated_by_device, hlc, appointment_a_id, appointment_b_id, status) "
                  "SELECT 'damaged', org_id, 0, 'dev-b', 0, 'dev-b', 'h', NULL, '" + b + "', 'open' FROM local_device");
  EXPECT_FALSE(list_schedule_conflicts(*db_)) << "no partial list";
  EXPECT_FALSE(conflict_counts(*db_)) << "no partial counts";
}

}  // namespace
}  // namespace vx::db
