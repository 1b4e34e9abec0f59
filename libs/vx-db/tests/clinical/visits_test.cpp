/*
 * Stores visits with the records around them and checks what the read side makes of them. Tests
 * write first and then take a reader, either through get for one visit or directly for
 * visits_query, which accepts a condition on the alias v with bound values. The counts, the
 * patient's names and the chair flag come from other tables, so much of the checking is about rows
 * there that are deleted, voided or absent.
 */
#include "vx/db/clinical/visits.hpp"

#include <gtest/gtest.h>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

class VisitsTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient({"مريم", "Mariam", 41});
  }

  DbResult<Visit> get(const std::string& id) {
    auto c = db_->lock_reader();
    return visit_get_row(*c, id);
  }

  std::string patient_;
};

// Three notes are added and one is deleted, which leaves 2. The one procedure is cancelled by a
// second row naming it in voids_id, which leaves 0 and not 2. One image stays, so the counts are
// {2, 0, 1}.
TEST_F(VisitsTest, CountsAreOfLiveRecordsAndStandingWork) {
  const std::string visit = add_visit(patient_, {{"doctor_id", std::string("doc-1")},
                                                 {"chief_complaint", std::string("Pain")}});
  for (int i = 0; i < 2; ++i) insert("clinical_notes", {{"patient_id", patient_}, {"visit_id", visit}, {"body", std::string("n")}});
  const std::string gone_note =
      insert("clinical_notes", {{"patient_id", patient_}, {"visit_id", visit}, {"body", std::string("gone")}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "clinical_notes", gone_note); });
  const std::string done = insert("performed_procedures", {{"visit_id", visit}, {"procedure_id", std::string("p")}});
  insert("performed_procedures", {{"visit_id", visit}, {"procedure_id", std::string("p")}, {"voids_id", done}});
  insert("clinical_images", {{"patient_id", patient_}, {"visit_id", visit}, {"kind", std::string("xray")}});

  auto v = get(visit);
  ASSERT_TRUE(v) << db_error_display(v.error());
  EXPECT_EQ(v->counts, (VisitCounts{2, 0, 1}));
  EXPECT_EQ(v->file_number, 41);
  EXPECT_EQ(v->name_en, "Mariam");
  EXPECT_EQ(v->doctor_id, "doc-1");
  EXPECT_EQ(v->chief_complaint, "Pain");
  EXPECT_EQ(v->status, VisitStatus::Open);
}

// The flag follows the linked appointment, not the visit's own status. The last case has the right
// status on a deleted appointment and must read false, although the visit still reports that
// appointment's id.
TEST_F(VisitsTest, InChairOnlyWhileTheLiveAppointmentIsInTheChair) {
  struct Case {
    const char* status;
    bool deleted;
    bool in_chair;
  } cases[] = {{"in_chair", false, true}, {"booked", false, false}, {"arrived", false, false},
               {"done", false, false},    {"in_chair", true, false}};
  for (const auto& c : cases) {
    const std::string appt = add_appointment({{"patient_id", patient_}, {"status", std::string(c.status)},
                                              {"start_at", kClinicalStart}});
    if (c.deleted) write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", appt); });
    const std::string visit = add_visit(patient_, {{"appointment_id", appt}});
    auto v = get(visit);
    ASSERT_TRUE(v) << c.status;
    EXPECT_EQ(v->in_chair, c.in_chair) << c.status << (c.deleted ? " deleted" : "");
    EXPECT_EQ(v->appointment_id, appt);
  }
  auto without = get(add_visit(patient_));
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->in_chair);
  EXPECT_EQ(without->appointment_id, std::nullopt);
}

TEST_F(VisitsTest, StoredOdditiesReadAsTheirFallbacks) {
  const std::string visit = add_visit(patient_);
  // The columns are set by a direct UPDATE to values the reader has to absorb: a missing status
  // reads as open, a missing date as empty text, and an empty chair id as no chair.
  apply_as_remote("UPDATE visits SET status = NULL, visit_date = NULL, chair_id = '' WHERE id = '" + visit + "'");
  auto v = get(visit);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->status, VisitStatus::Open);
  EXPECT_EQ(v->visit_date, "");
  EXPECT_EQ(v->chair_id, std::nullopt);

  // No patient row has this id. The visit must still be listed, with its file number and names
  // absent, so a missing patient may not drop the visit from the result.
  const std::string orphan = add_visit("no-such-patient");
  const std::string closed = add_visit(patient_, {{"ended_at", kClinicalStart}});
  set_column("visits", closed, {{"status", std::string("closed")}});
  auto c = db_->lock_reader();
  auto listed = visits_query(*c, "v.patient_id = ?1", {SqlValue{std::string("no-such-patient")}});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, orphan);
  EXPECT_EQ((*listed)[0].file_number, std::nullopt);
  EXPECT_EQ((*listed)[0].name_ar, std::nullopt);
  EXPECT_EQ((*listed)[0].name_en, std::nullopt);
  auto closed_visit = visit_get_row(*c, closed);
  ASSERT_TRUE(closed_visit);
  EXPECT_EQ(closed_visit->status, VisitStatus::Closed);
  EXPECT_EQ(closed_visit->ended_at, kClinicalStart);
}

TEST_F(VisitsTest, DeletedVisitsAreNeverRead) {
  const std::string kept = add_visit(patient_);
  const std::string gone = add_visit(patient_);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", gone); });
  EXPECT_TRUE(get(gone).error().is(DbErrorKind::NotFound));
  auto c = db_->lock_reader();
  // The condition says nothing about deletion, so visits_query itself must leave the deleted visit
  // out. The text may also carry an ORDER BY after the condition.
  auto listed = visits_query(*c, "v.patient_id = ?1 ORDER BY v.visit_date DESC, coalesce(v.started_at, v.created_at) DESC",
                             {SqlValue{patient_}});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, kept);
}

}  // namespace
}  // namespace vx::db::testing
