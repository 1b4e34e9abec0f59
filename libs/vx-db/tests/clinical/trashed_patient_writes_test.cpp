// A visit left open when its patient's file went to the trash: every
// clinical write into it, or onto the file's records, answers
// "patient_in_trash" and changes nothing, as seating such a patient does;
// the file back from the trash takes them all again.

#include <gtest/gtest.h>

#include <functional>

#include "clinical_fixture.hpp"
#include "vx/db/clinical/clinical_images.hpp"
#include "vx/db/clinical/clinical_notes.hpp"
#include "vx/db/clinical/performed_undo.hpp"
#include "vx/db/clinical/performed_work.hpp"
#include "vx/db/clinical/tooth_findings.hpp"
#include "vx/db/clinical/visits.hpp"

namespace vx::db::testing {
namespace {

// Holds one open visit with a plan item, a note, a finding, a performed procedure and an image, so
// that each kind of edit has a row to aim at. The tests trash the patient themselves, after this
// setup.
class TrashedPatientWrites : public ClinicalFixture {
 protected:
  // The order follows the references: the visit and procedure come first, then the plan and its
  // item, then the records that name the visit or patient. All of it must precede the trashing,
  // since these same writes are refused afterwards.
  void SetUp() override {
    ClinicalFixture::SetUp();
    seated_ = add_patient_in_visit();
    procedure_ = add_procedure("tooth");
    plan_ = add_plan(seated_.patient, "accepted");
    item_ = add_item(plan_, procedure_, 1, 5'000);
    // Written while the file was live: what the later writes change.
    note_ = done(as(owner(), [&](WriteTx& tx) {
      return create_clinical_note(tx, seated_.patient, {.body = "Before", .visit_id = seated_.visit});
    }));
    finding_ = done(as(owner(), [&](WriteTx& tx) {
      return add_tooth_finding(tx, seated_.patient, {.tooth = 16, .condition = vx::core::ToothCondition::Caries});
    }));
    performed_ = done(as(owner(), [&](WriteTx& tx) {
      return record_performed(tx, seated_.visit, {.procedure_id = procedure_, .tooth = std::uint8_t{21}});
    }));
    image_ = vx::core::new_uuid7_text();
    // This call takes the database and an actor instead of a write transaction, so it stands
    // outside the as() helper that the other records go through.
    EXPECT_TRUE(insert_clinical_image(*db_, Actor{owner(), WriteSource::Ui},
                                      {.id = image_,
                                       .patient_id = seated_.patient,
                                       .visit_id = seated_.visit,
                                       .tooth = SqlValue{},
                                       .kind = ImageKind::Xray,
                                       .sha256 = std::string(64, 'a'),
                                       .preview_sha256 = std::nullopt,
                                       .mime = "image/jpeg",
                                       .size_bytes = 10,
                                       .original_name = "scan.jpg",
                                       .title = std::string("Scan")}));
  }

  // A failure is recorded but does not stop the setup; the id is then an empty text, and the tests
  // that use it go on with that.
  std::string done(const DbResult<std::string>& r) {
    EXPECT_TRUE(r) << (r ? "" : db_error_display(r.error()));
    return r.value_or("");
  }

  // The count comes back as text, ready to be joined into the snapshot below. The table name goes
  // into the SQL as it stands, so pass only literals.
  std::string count(const char* table) { return q(std::string("SELECT count(*) FROM ") + table); }

  PatientInVisit seated_;
  std::string procedure_, plan_, item_, note_, finding_, performed_, image_;
};

TEST_F(TrashedPatientWrites, EveryClinicalWriteIntoTheFilesOpenVisitIsRefused) {
  struct Case {
    const char* label;
    std::function<DbResult<void>(WriteTx&)> write;
  };
  // The writes return different results, some an id and some nothing. This drops the value and
  // keeps the error, so that they all fit the one function type of the table.
  auto as_void = [](auto r) -> DbResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // Inputs are chosen so that the trashed file is the reason for the refusal. New work goes on
  // tooth 22 because 21 is already done, the new finding goes on tooth 11 because 16 has one, and
  // the finding edit stays on tooth 16 because moving it would give invalid_tooth.
  const std::vector<Case> cases = {
      {"work done in the visit",
       [&](WriteTx& tx) { return as_void(record_performed(tx, seated_.visit, {.procedure_id = procedure_, .tooth = std::uint8_t{22}})); }},
      {"a plan item completed in the visit",
       [&](WriteTx& tx) { return as_void(complete_plan_item(tx, item_, seated_.visit, seated_.doctor, std::nullopt, false)); }},
      {"work in the visit undone",
       [&](WriteTx& tx) { return as_void(undo_performed(tx, performed_, UndoChoice::Keep)); }},
      {"a note in the visit",
       [&](WriteTx& tx) { return as_void(create_clinical_note(tx, seated_.patient, {.body = "After", .visit_id = seated_.visit})); }},
      {"a note without the visit",
       [&](WriteTx& tx) { return as_void(create_clinical_note(tx, seated_.patient, {.body = "After"})); }},
      {"an addendum", [&](WriteTx& tx) { return as_void(add_note_addendum(tx, note_, "More")); }},
      {"a note edited", [&](WriteTx& tx) { return update_clinical_note(tx, note_, "Changed", std::nullopt); }},
      {"a note deleted", [&](WriteTx& tx) { return delete_clinical_note(tx, note_); }},
      {"a finding recorded in the visit",
       [&](WriteTx& tx) {
         return as_void(add_tooth_finding(
             tx, seated_.patient, {.tooth = 11, .condition = vx::core::ToothCondition::Caries, .visit_id = seated_.visit}));
       }},
      {"a finding edited",
       [&](WriteTx& tx) {
         return update_tooth_finding(tx, finding_, {.tooth = 16, .condition = vx::core::ToothCondition::Missing});
       }},
      {"an image of the visit edited",
       [&](WriteTx& tx) { return update_clinical_image(tx, image_, {.visit_id = seated_.visit, .title = "New"}); }},
      {"the visit's details", [&](WriteTx& tx) { return update_visit(tx, seated_.visit, {.chief_complaint = "Pain"}); }},
  };
  // One text that stands for the state of the records. The counts show rows added to the three
  // tables, and the joined hlc values show rows touched in notes, findings, images and visits,
  // which a count would miss.
  const auto before = [&] {
    return count("performed_procedures") + count("clinical_notes") + count("tooth_findings") +
           q("SELECT group_concat(hlc) FROM (SELECT hlc FROM clinical_notes UNION ALL SELECT hlc FROM "
                     "tooth_findings UNION ALL SELECT hlc FROM clinical_images UNION ALL SELECT hlc FROM visits)");
  };
  write([&](WriteTx& tx) { return soft_delete_row(tx, "patients", seated_.patient); });
  // Taken after the patient is trashed, so whatever the trashing itself wrote is already part of
  // the baseline.
  const std::string unchanged = before();
  // Each write gets a transaction of its own, and the checks do not stop the loop. The baseline is
  // shared, so a write that did get through would also fail the cases after it; read the first
  // failing label.
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(as(owner(), c.write)), "patient_in_trash") << c.label;
    EXPECT_EQ(before(), unchanged) << c.label;
  }
  // An image added to the visit is refused at its check, before its file is stored.
  auto c = db_->lock_reader();
  // This check needs only a reader connection, so it is not in the table of writes.
  EXPECT_EQ(outcome(validate_image_target(*c, seated_.patient, seated_.visit, std::nullopt)), "patient_in_trash");
}

// The visit is not reopened or changed between the trashing and the new writes: restoring the
// patient row alone is enough for the visit to take them.
TEST_F(TrashedPatientWrites, TheFileBackFromTheTrashTakesTheWritesAgain) {
  write([&](WriteTx& tx) { return soft_delete_row(tx, "patients", seated_.patient); });
  write([&](WriteTx& tx) { return restore_row(tx, "patients", seated_.patient); });
  EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) {
              return create_clinical_note(tx, seated_.patient, {.body = "After", .visit_id = seated_.visit});
            })),
            "ok");
  EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) {
              return record_performed(tx, seated_.visit, {.procedure_id = procedure_, .tooth = std::uint8_t{22}});
            })),
            "ok");
  // A visit that is gone is still not found.
  EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) {
              // With the patient live, an unknown visit keeps its own answer, "not found", apart
              // from the code for a trashed file.
              return record_performed(tx, "no-such-visit", {.procedure_id = procedure_, .tooth = std::uint8_t{22}});
            })),
            "not found");
}

}  // namespace
}  // namespace vx::db::testing
