/*
 * Checks which visits count as current at a given moment and in what order a patient's visits are
 * listed. The clinic day is that of Cairo, so the tests pass explicit times on both sides of
 * midnight there instead of moving the clock.
 */
#include "vx/db/clinical/visit_queries.hpp"

#include <gtest/gtest.h>

#include "visit_queries_fixture.hpp"

namespace vx::db::testing {
namespace {

class VisitQueriesTest : public VisitQueriesFixture {};

TEST_F(VisitQueriesTest, CurrentIsTheClinicDayAndTheChair) {
  const std::string yesterday = visit_on("2024-03-01", cairo_march(1, 9, 0));
  const std::string chaired = visit_on("2024-03-01", cairo_march(1, 10, 0), {{"appointment_id", appointment("in_chair")}});
  const std::string today_late = visit_on("2024-03-02", cairo_march(2, 0, 4));
  const std::string deleted_appt = appointment("in_chair");
  // Starts a minute before today_late, so by latest start alone it would come second to it.
  const std::string gone_chair = visit_on("2024-03-02", cairo_march(2, 0, 3), {{"appointment_id", deleted_appt}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", deleted_appt); });
  visit_on("2024-03-02", cairo_march(2, 0, 1), {{"status", std::string("closed")}});
  // Inserted directly, without a doctor or a start time, so it must stay out of the list for
  // doc-1.
  insert("visits", {{"patient_id", patient_}, {"visit_date", std::string("2024-03-02")}, {"status", std::string("open")}});

  // 23:55 on 1 March in Cairo: the first is still today's.
  EXPECT_EQ(current(cairo_march(1, 23, 55)),
            (std::vector<std::pair<std::string, bool>>{{chaired, true}, {yesterday, false}}));
  // 00:05 on 2 March: yesterday's open visit is gone unless in the chair; the
  // one whose appointment was deleted in the chair sorts with the chair.
  EXPECT_EQ(current(cairo_march(2, 0, 5)), (std::vector<std::pair<std::string, bool>>{
                                               {chaired, true}, {gone_chair, false}, {today_late, false}}));
}

TEST_F(VisitQueriesTest, ListIsNewestDayThenLatestStart) {
  const std::string morning = visit_on("2024-03-01", cairo_march(1, 9, 0));
  const std::string noon = visit_on("2024-03-01", cairo_march(1, 11, 0));
  const std::string later = visit_on("2024-03-02", cairo_march(2, 9, 0));
  // Another patient's visit on the newest day, which must not appear in the list.
  insert("visits", {{"patient_id", add_patient({"سارة", "Sara", 42})}, {"visit_date", std::string("2024-03-02")}});
  auto c = db_->lock_reader();
  auto r = visits_for_patient(*c, patient_);
  ASSERT_TRUE(r) << db_error_display(r.error());
  std::vector<std::string> ids;
  for (const auto& v : *r) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<std::string>{later, noon, morning}));

  // No visit for an appointment is a successful read with an empty value, not an error.
  auto none = visit_for_appointment(*c, "no-such-appointment");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace vx::db::testing
