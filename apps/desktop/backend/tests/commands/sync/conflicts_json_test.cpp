// The open schedule conflicts and the review counts read from the store as
// the conflict screens' reply JSON.

#include "commands/sync/conflicts_json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "admin/conflicts_fixture.hpp"
#include "patients/patient_fixture.hpp"
#include "vx/core/duplicates.hpp"
#include "vx/db/patients/duplicate_candidates.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using vx::app::conflict_appointment_to_json;
using vx::app::conflict_counts_to_json;
using vx::app::schedule_conflict_to_json;

// 2024-03-04 08:00:00 UTC.
constexpr std::int64_t kAt = kMonday10;

class ConflictsTest : public ConflictsFixture {};

TEST_F(ConflictsTest, EntriesCarryBothSummariesAndSortMissingStartsLast) {
  // A patient with neither name, so that the summary has to fall back to the appointment's walk-in
  // name.
  const std::string walk_in_patient = add_patient({.name_ar = std::nullopt, .name_en = std::nullopt});
  const std::string a = book(doctor_, kAt, 30, {{"chair_id", chair_}, {"walkin_name", std::string("Walk-in")},
                                                {"patient_id", walk_in_patient}});
  const std::string b = book(other_doctor_, kAt, 30);
  // Booked without a start, so a conflict whose first side is this appointment has nothing to sort
  // by.
  const std::string waiting = add_appointment({{"kind", std::string("walk_in")}, {"status", std::string("arrived")}});
  const std::string later = book(doctor_, kAt + 90 * kMinute, 30);

  // The conflicts are inserted in an order far from the expected one: the two without a start come
  // first and the earliest comes last, so only sorting can give the list below.
  const std::string vanished = conflict("no-such-appointment", later, std::string("open"), std::string("chair"));
  const std::string no_start = conflict(waiting, later);
  const std::string first_tie = conflict(a, b, std::string("open"), SqlValue{});
  const std::string second_tie = conflict(a, later, std::string("open"), std::string("both"));
  const std::string early = conflict(b, a);
  // Moving b a minute earlier puts the conflict led by b ahead of the two led by a. It now ends at
  // minute 29 while a starts at minute 0, so the two still overlap.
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
  EXPECT_EQ(tie.b, (ConflictAppointment{b, std::nullopt, "Dr Omar", std::nullopt, kAt - kMinute, kAt + 29 * kMinute,
                                        "booked"}));
  EXPECT_TRUE(tie.still_overlapping);

  EXPECT_EQ(list[3].a, (ConflictAppointment{"no-such-appointment", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt})) << "a vanished appointment is its id alone";
  // With no times on one side there is nothing to overlap.
  EXPECT_FALSE(list[3].still_overlapping);
  // The dump is compared as text, which fixes the order of the keys and shows absent values as
  // null, not left out. Side b is spliced in from its own converter, so this pins the outer object
  // and the empty side.
  EXPECT_EQ(schedule_conflict_to_json(list[3]).dump(),
            R"({"id":")" + vanished + R"(","conflictOn":"chair","a":{"id":"no-such-appointment","patient":null,)"
            R"("doctor":null,"chair":null,"startAt":null,"endAt":null,"status":null},"b":)" +
                conflict_appointment_to_json(list[3].b).dump() + R"(,"stillOverlapping":false})");
}

TEST_F(ConflictsTest, CountsTakeRecentLostValuesOpenNumbersAndLiveDuplicates) {
  EXPECT_EQ(conflict_counts_to_json(counts()).dump(), R"({"overwritten":0,"schedule":0,"numbers":0,"duplicates":0})");

  // The boundary is the engine's own second. The audit log keeps every row
  // (no delete, no update), so each try writes its own rows just after the
  // engine's second has turned, so that the count comes within that second.
  // A try that a busy machine stretched past its second is made again, once
  // the rows it wrote near the boundary have all fallen behind it.
  const auto now_s = [&] { return std::stoll(q("SELECT strftime('%s','now')")); };
  // An SQL expression, not a value: the engine works it out as each row is inserted, in
  // milliseconds, 30 days back.
  const std::string boundary = "(strftime('%s','now') - 30*86400) * 1000";
  ConflictCounts lost_count;
  bool within_its_second = false;
  std::int64_t earlier_rows_gone_after = 0;
  for (int attempt = 0; attempt < 5 && !within_its_second; ++attempt) {
    while (now_s() <= earlier_rows_gone_after) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Waiting for the second to turn leaves the inserts and the count nearly a whole second to
    // finish in.
    const std::int64_t turned = now_s();
    while (now_s() == turned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::int64_t before = now_s();
    // The same boundary as fixed text in seconds; the suffixes below make it milliseconds. If
    // before is 1700000000, edge is 1697408000, so "000" lies exactly on the boundary and "001"
    // one millisecond after it.
    const std::string edge = std::to_string(before - 30 * 86400);
    const std::string n = std::to_string(attempt);
    lost({.id = "at-boundary-" + n, .created_at = edge + "000"});
    lost({.id = "just-after-" + n, .created_at = edge + "001"});
    lost({.id = "deleted-recent-" + n, .created_at = boundary + " + 5000", .deleted_at = "1"});
    lost({.id = "null-field-" + n, .created_at = boundary + " + 6000", .field = "NULL"});
    lost({.id = "long-ago-" + n, .created_at = "1000"});
    lost_count = counts();
    // If the second has changed, the boundary has moved past the just-after row and the count
    // proves nothing, so the try is repeated.
    within_its_second = now_s() == before;
    earlier_rows_gone_after = before + 7;  // the latest row was six seconds past a boundary at most a second on
  }
  ASSERT_TRUE(within_its_second) << "no try wrote five rows and counted them within a second";
  // The three are just-after, deleted-recent and null-field; the row on the boundary and the
  // long-ago one stay out.
  EXPECT_EQ(lost_count.overwritten, 3u) << "strictly after the boundary; deleted rows included";

  // No status is given, so the table's default applies, and the row counts as open.
  insert("number_conflicts", {{"series", std::string("invoice")}, {"number", std::string("7")}});
  insert("number_conflicts", {{"series", std::string("receipt")}, {"number", std::string("8")},
                              {"status", std::string("open")}});
  insert("number_conflicts", {{"series", std::string("file_number")}, {"number", std::string("9")},
                              {"status", std::string("resolved")}});
  // A NULL status is not open, so this row stays out, as do the resolved one above and the removed
  // one below.
  insert("number_conflicts", {{"series", std::string("file_number")}, {"status", SqlValue{}}});
  remove("number_conflicts", insert("number_conflicts", {{"series", std::string("receipt")}}));

  std::vector<std::string> p;
  for (int i = 0; i < 8; ++i) p.push_back(add_patient({.file_number = 100 + i}));
  // Records a candidate for two patients by index and returns its id. The rowid breaks the tie
  // when two candidates share a creation time.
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
  // Patient 6 also stands in the pair with 7, who is deleted below; that must not take this pair
  // out of the count.
  pair(1, 6);
  update("patients", p[3], {{"merged_into_id", p[2]}});
  remove("patients", p[7]);

  const auto c = counts();
  EXPECT_EQ(c.numbers, 2u) << "open and live only";
  // Of five pairs, (0,1) and (1,6) remain: 3 is merged into 2, (4,5) is dismissed and 7 is
  // deleted.
  EXPECT_EQ(c.duplicates, 2u) << "dismissed, merged and deleted patients are not counted";
}

}  // namespace
}  // namespace vx::db
