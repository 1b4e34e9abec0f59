// What two devices that worked apart see to review once they sync: the same
// schedule conflict, overwritten value and number conflict on both, and a
// conflict closed on one closed on the other after the next sync, the later
// choice winning when both chose.

#include <gtest/gtest.h>

#include "clinic_rows.hpp"
#include "vx/db/admin/conflict_reviews.hpp"
#include "vx/db/admin/conflicts.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;

// Two stores write apart, swap changes through send, and must then list the same conflicts under
// the same ids. The list helpers read what is open on one store, as_user closes a conflict in a
// write transaction, and a further exchange has to carry that closing across. Where both stores
// made a choice, the order of the calls in the test decides which is later, so those lines cannot
// be swapped.
class ConflictReview : public ::testing::Test {
 protected:
  SyncStore a_, b_;
  vx::db::Db& a() { return a_.db(); }
  vx::db::Db& b() { return b_.db(); }

  // B answers after applying A's changes, so whatever B wrote while applying travels back in the
  // same call. What A writes while applying the answer needs one more send to B.
  void exchange() {
    send(a(), b());
    send(b(), a());
  }

  std::vector<vx::db::ScheduleConflict> schedule(vx::db::Db& db) {
    auto r = vx::db::list_schedule_conflicts(db);
    EXPECT_TRUE(r) << vx::db::db_error_display(r.error());
    // A failed query has already failed the test here; the empty list only keeps the caller from
    // reading an error as a value.
    return r ? *r : std::vector<vx::db::ScheduleConflict>{};
  }
  std::vector<vx::db::OverwrittenValue> overwritten(vx::db::Db& db) {
    // Held until the function returns, since the query runs on this connection.
    auto c = db.lock_reader();
    auto r = vx::db::list_overwritten_values(*c);
    EXPECT_TRUE(r) << vx::db::db_error_display(r.error());
    return r ? *r : std::vector<vx::db::OverwrittenValue>{};
  }
  std::vector<vx::db::NumberConflict> numbers(vx::db::Db& db) {
    auto c = db.lock_reader();
    auto r = vx::db::list_number_conflicts(*c);
    EXPECT_TRUE(r) << vx::db::db_error_display(r.error());
    return r ? *r : std::vector<vx::db::NumberConflict>{};
  }
  vx::db::ConflictCounts counts(vx::db::Db& db) {
    auto r = vx::db::conflict_counts(db);
    EXPECT_TRUE(r) << vx::db::db_error_display(r.error());
    return r ? *r : vx::db::ConflictCounts{};
  }
  template <class F>
  void as_user(vx::db::Db& db, F&& work) {
    auto r = vx::db::with_write_tx(db, vx::db::Actor{std::nullopt, vx::db::WriteSource::Ui}, work);
    // A failed assertion leaves only this helper; the test body goes on after the call.
    ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
  }
};

TEST_F(ConflictReview, OneDoctorBookedTwiceWhileApartIsOneConflictOnBoth) {
  const std::int64_t start = vx::platform::now_unix_ms() + 24 * kHour;
  // The doctor is the same and the chairs differ, so only the doctor can clash: A's hour and B's
  // booking share the half hour from start + kHour / 2 to start + kHour.
  book(a(), aid(1), {std::string("d1"), std::string("c1"), start, start + kHour});
  book(b(), aid(2), {std::string("d1"), std::string("c2"), start + kHour / 2, start + 2 * kHour});
  exchange();
  send(a(), b());

  const auto on_a = schedule(a()), on_b = schedule(b());
  ASSERT_EQ(on_a.size(), 1u);
  ASSERT_EQ(on_b.size(), 1u);
  // One shared id, not one conflict per store: further down, B closes the conflict by the id read
  // on A.
  EXPECT_EQ(on_a[0].id, on_b[0].id);
  EXPECT_EQ(on_a[0].conflict_on, "doctor");
  EXPECT_TRUE(on_a[0].still_overlapping);
  EXPECT_EQ(counts(a()).schedule, 1u);
  EXPECT_EQ(counts(b()).schedule, 1u);

  // Closed on A: closed on B after the next sync.
  as_user(a(), [&](vx::db::WriteTx& tx) { return vx::db::close_schedule_conflict(tx, on_a[0].id, false); });
  exchange();
  EXPECT_TRUE(schedule(b()).empty());
  EXPECT_EQ(counts(b()).schedule, 0u);
  // Closing keeps the row and changes its status; only the list of open conflicts loses it.
  EXPECT_EQ(query_text(b(), "SELECT status FROM schedule_conflicts"), "t'resolved'");

  // Apart again, A ignores it, then B switches it (its own write) back to
  // resolved: the later choice ends on both.
  as_user(a(), [&](vx::db::WriteTx& tx) { return vx::db::close_schedule_conflict(tx, on_a[0].id, true); });
  // B already stands at resolved from the last sync. Passing through ignored makes the final
  // resolved a real change, made after A's.
  as_user(b(), [&](vx::db::WriteTx& tx) { return vx::db::close_schedule_conflict(tx, on_a[0].id, true); });
  as_user(b(), [&](vx::db::WriteTx& tx) { return vx::db::close_schedule_conflict(tx, on_a[0].id, false); });
  exchange();
  EXPECT_EQ(query_text(a(), "SELECT status FROM schedule_conflicts"), "t'resolved'");
  EXPECT_EQ(query_text(b(), "SELECT status FROM schedule_conflicts"), "t'resolved'");
}

TEST_F(ConflictReview, OneFieldEditedOnBothLeavesTheOlderValueOverwrittenOnBoth) {
  add_patient(a(), pid(1), "Mona");
  // Both stores hold "Mona" before they part, so the two edits replace the same value.
  send(a(), b());
  set_cols(a(), "patients", pid(1), {{"name_en", std::string("Mona Adel")}});
  set_cols(b(), "patients", pid(1), {{"name_en", std::string("Mona Samir")}});
  exchange();

  const auto on_a = overwritten(a()), on_b = overwritten(b());
  ASSERT_EQ(on_a.size(), 1u);
  ASSERT_EQ(on_b.size(), 1u);
  EXPECT_EQ(on_a[0].id, on_b[0].id);
  EXPECT_EQ(on_a[0].field, "name_en");
  // Field values are listed with their quotes, as JSON text, while the record's name below is
  // plain.
  EXPECT_EQ(on_a[0].lost_value, "\"Mona Adel\"") << "the older edit lost";
  EXPECT_EQ(on_a[0].current_value, "\"Mona Samir\"");
  EXPECT_EQ(on_b[0].current_value, "\"Mona Samir\"");
  EXPECT_EQ(on_a[0].record, "Mona Samir") << "the record as it reads now";
  EXPECT_EQ(counts(a()).overwritten, 1u);
  EXPECT_EQ(counts(b()).overwritten, 1u);
}

TEST_F(ConflictReview, TwoInvoicesWithOneNumberAreOneNumberConflictResolvedOnBoth) {
  issue_invoice(a(), rid(1), "INV-0007");
  issue_invoice(b(), rid(2), "INV-0007");
  exchange();
  send(a(), b());

  const auto on_a = numbers(a()), on_b = numbers(b());
  ASSERT_EQ(on_a.size(), 1u);
  ASSERT_EQ(on_b.size(), 1u);
  EXPECT_EQ(on_a[0].id, on_b[0].id);
  EXPECT_EQ(on_a[0].series, "invoice");
  // Both invoices keep the number and appear in one conflict; the comparison also fixes their
  // order.
  EXPECT_EQ(on_a[0].records, (std::vector<vx::db::NumberConflictRecord>{{rid(1), "INV-0007"}, {rid(2), "INV-0007"}}));
  EXPECT_EQ(counts(b()).numbers, 1u);

  // Resolved on both with different notes; the later note ends on both.
  as_user(a(), [&](vx::db::WriteTx& tx) { return vx::db::resolve_number_conflict(tx, on_a[0].id, "first"); });
  // Written after A's note, so this one must win on both stores.
  as_user(b(), [&](vx::db::WriteTx& tx) { return vx::db::resolve_number_conflict(tx, on_a[0].id, "second"); });
  exchange();
  for (vx::db::Db* db : {&a(), &b()}) {
    EXPECT_TRUE(numbers(*db).empty());
    EXPECT_EQ(query_text(*db, "SELECT status || '|' || resolution FROM number_conflicts"), "t'resolved|second'");
  }
}

}  // namespace
}  // namespace vx::sync
