/*
 * Drives clinical notes through writing, editing, deleting, amending and reading, with a hand-set
 * clock deciding how old a note is. The write helpers run one call as a chosen user, so a test
 * picks the author, moves the clock with set_now and then compares an outcome code or a raw
 * column. The 24-hour lock and the author rule are checked at two levels: the note functions
 * answer with codes, while a plain row write is refused by the table itself. Notes are written at
 * kClinicalStart unless the clock was moved first, so the offsets added to it are note ages in
 * milliseconds.
 */
#include "vx/db/clinical/clinical_notes.hpp"

#include <gtest/gtest.h>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

// Compared whole with the error's text() when the table refuses a plain row write, so a change of
// wording there has to be made here too. The note functions never get this far in these tests:
// they answer note_locked or note_not_author.
constexpr const char* kLockText =
    "clinical notes are locked 24 hours after they were written, or when written by someone else";

class ClinicalNotesTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    // Needs the base SetUp to have run, since the patient is written to the database that it
    // prepares.
    patient_ = add_patient();
  }

  // An empty patient id means the fixture's own patient, so an empty id cannot be passed through
  // this helper. The lambda holds its arguments by reference, which works because it has run by
  // the time the result is returned.
  DbResult<std::string> create(const std::string& user, NoteInput input, const std::string& patient = {}) {
    return as(user, [&](WriteTx& tx) { return create_clinical_note(tx, patient.empty() ? patient_ : patient, input); });
  }
  // A failed create is reported but does not stop the test; the caller goes on with an empty id.
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // good result.
  std::string note_by(const std::string& user, NoteInput input = {"Caries on 16."}) {
    auto r = create(user, std::move(input));
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::string();
  }
  // Leaving out the tooth does not mean "keep it": nullopt goes on to update_clinical_note as the
  // new value.
  DbResult<void> edit(const std::string& user, const std::string& id, const std::string& body,
                      std::optional<std::int32_t> tooth = std::nullopt) {
    return as(user, [&](WriteTx& tx) { return update_clinical_note(tx, id, body, tooth); });
  }
  DbResult<void> remove_note(const std::string& user, const std::string& id) {
    return as(user, [&](WriteTx& tx) { return delete_clinical_note(tx, id); });
  }
  DbResult<std::string> addendum(const std::string& user, const std::string& id, const std::string& body) {
    return as(user, [&](WriteTx& tx) { return add_note_addendum(tx, id, body); });
  }
  // The user here is the one reading, not the author; nullopt reads as nobody. Together with now()
  // it decides the note's editable flag.
  ClinicalNote read(const std::string& id, const std::optional<std::string>& user) {
    auto c = db_->lock_reader();
    auto r = load_clinical_note(*c, id, now(), user);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : ClinicalNote{};
  }

  std::string patient_;
};

TEST_F(ClinicalNotesTest, AuthorEditsUntilTheLastMillisecondOfTheDay) {
  // The spaces around the text are there to be trimmed, and the last field is the tooth, 16.
  const std::string id = note_by(owner(), {"  First look.  ", std::nullopt, std::nullopt, std::nullopt, 16});
  EXPECT_EQ(col("clinical_notes", id, "body"), "First look.");
  // 24 hours are 86,400,000 ms, so this is an age of one millisecond less, the last at which the
  // author may still edit.
  set_now(kClinicalStart + 86'399'999);
  ASSERT_EQ(outcome(edit(owner(), id, "Second look.", 26)), "ok");
  EXPECT_EQ(col("clinical_notes", id, "body"), "Second look.");
  EXPECT_EQ(col("clinical_notes", id, "tooth_fdi"), "26");

  // An age of exactly 24 hours is already locked. The edit one millisecond earlier succeeded and
  // bought no more time, so the age runs from the writing of the note and not from its last
  // change.
  set_now(kClinicalStart + 86'400'000);
  EXPECT_EQ(outcome(edit(owner(), id, "Too late.")), "note_locked");
  EXPECT_EQ(outcome(remove_note(owner(), id)), "note_locked");
  EXPECT_EQ(col("clinical_notes", id, "body"), "Second look.");
}

// An edit replaces the tooth along with the body, so a caller that wants to keep 36 has to send it
// again.
TEST_F(ClinicalNotesTest, EditingWithoutAToothClearsIt) {
  const std::string id = note_by(owner(), {"Pain.", std::nullopt, std::nullopt, std::nullopt, 36});
  ASSERT_EQ(outcome(edit(owner(), id, "Pain, better.")), "ok");
  EXPECT_EQ(col("clinical_notes", id, "tooth_fdi"), "NULL");
}

TEST_F(ClinicalNotesTest, AnotherUsersNoteIsNeverTheirsToChange) {
  const std::string other = add_user("basma", "5678");
  const std::string id = note_by(owner());
  // One minute and three days. At three days the note is locked as well, yet the answer stays
  // note_not_author, so the author check has to come before the age check.
  for (std::int64_t age : {std::int64_t{60'000}, std::int64_t{3 * 86'400'000LL}}) {
    set_now(kClinicalStart + age);
    EXPECT_EQ(outcome(edit(other, id, "Mine now.")), "note_not_author") << age;
    EXPECT_EQ(outcome(remove_note(other, id)), "note_not_author") << age;
  }
  // An actor without a user matches no author and gets the same refusal as a stranger.
  auto no_user = with_write_tx(*db_, Actor{std::nullopt, WriteSource::Ui},
                               [&](WriteTx& tx) { return update_clinical_note(tx, id, "x", std::nullopt); });
  EXPECT_EQ(outcome(no_user), "note_not_author");
}

TEST_F(ClinicalNotesTest, TheTableRefusesInterfaceWritesPastTheRuleButNotSync) {
  const std::string other = add_user("basma", "5678");
  const std::string own_old = note_by(owner());
  const std::string foreign = note_by(other);
  set_now(kClinicalStart + 86'400'000);
  struct Case {
    const char* what;
    std::string id;
  } cases[] = {{"own note a day old", own_old}, {"young note of another user", foreign}};
  for (const auto& c : cases) {
    // update_row goes round the checks in update_clinical_note, so this refusal comes from the
    // table's own rule: kind Rule, with the long text instead of a code.
    auto update = as(owner(), [&](WriteTx& tx) { return update_row(tx, "clinical_notes", c.id, {{"body", std::string("x")}}); });
    ASSERT_FALSE(update) << c.what;
    EXPECT_TRUE(update.error().is(DbErrorKind::Rule)) << c.what;
    EXPECT_EQ(update.error().text(), kLockText) << c.what;
    auto removed = as(owner(), [&](WriteTx& tx) { return soft_delete_row(tx, "clinical_notes", c.id); });
    ASSERT_FALSE(removed) << c.what;
    EXPECT_EQ(removed.error().text(), kLockText) << c.what;

    // The same write marked as Sync has to pass, or changes made on another computer could not be
    // taken over. The body written is the case's own name, so the column shows that this very
    // write landed.
    auto synced = as(owner(), [&](WriteTx& tx) { return update_row(tx, "clinical_notes", c.id, {{"body", std::string(c.what)}}); },
                     WriteSource::Sync);
    EXPECT_TRUE(synced) << c.what;
    EXPECT_EQ(col("clinical_notes", c.id, "body"), c.what);
  }
  // Raw SQL applied as a remote change gets past the rule too, on a note its author can no longer
  // edit.
  apply_as_remote("UPDATE clinical_notes SET body = 'remote' WHERE id = '" + own_old + "'");
  EXPECT_EQ(col("clinical_notes", own_old, "body"), "remote");
}

TEST_F(ClinicalNotesTest, BodiesAreTrimmedAndCountedInCharacters) {
  std::string arabic;
  // The letter takes two bytes in UTF-8, so 20,000 of them make 40,000 bytes. A limit counted in
  // bytes would refuse this body, which has to be stored whole.
  for (int i = 0; i < 20'000; ++i) arabic += "ب";
  ASSERT_EQ(arabic.size(), 40'000u);
  auto stored = create(owner(), {arabic});
  ASSERT_TRUE(stored) << db_error_display(stored.error());
  EXPECT_EQ(q("SELECT length(body) FROM clinical_notes WHERE id = '" + *stored + "'"), "20000");

  // The limit applies after trimming: the first body is 20,004 characters long with its four of
  // white space and still passes. The refusal carries the limit after the bar. The last body holds
  // U+3000, the ideographic space, so trimming has to know more than the ASCII blanks.
  struct Case {
    const char* what;
    std::string body;
    const char* code;
  } cases[] = {
      {"20,000 characters with white space around", " \n" + std::string(20'000, 'a') + "\t ", "ok"},
      {"20,001 characters", std::string(20'001, 'a'), "too_long|20000"},
      {"20,001 Arabic letters", arabic + "ب", "too_long|20000"},
      {"spaces and line breaks", " \n\r\n\u3000 ", "note_empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(create(owner(), {c.body})), c.code) << c.what;
  const std::string id = *stored;
  // Edits pass through the same length and blank checks as new notes.
  EXPECT_EQ(outcome(edit(owner(), id, std::string(20'001, 'a'))), "too_long|20000");
  EXPECT_EQ(outcome(edit(owner(), id, "   ")), "note_empty");
}

TEST_F(ClinicalNotesTest, TeethFollowTheFdiRule) {
  // Valid are 11 to 48 with a second digit of 1 to 8, and the milk teeth 51 to 85 with a second
  // digit of 1 to 5. 267 is there for its low byte: 267 - 256 = 11, so narrowing to eight bits
  // before the check would let it pass as tooth 11.
  struct Case {
    std::int32_t tooth;
    const char* code;
  } cases[] = {{11, "ok"}, {48, "ok"}, {51, "ok"}, {85, "ok"}, {10, "invalid_tooth"}, {19, "invalid_tooth"},
               {49, "invalid_tooth"}, {50, "invalid_tooth"}, {56, "invalid_tooth"}, {86, "invalid_tooth"},
               {90, "invalid_tooth"}, {-5, "invalid_tooth"}, {267, "invalid_tooth"}};
  for (const auto& c : cases)
    EXPECT_EQ(outcome(create(owner(), {"Look.", std::nullopt, std::nullopt, std::nullopt, c.tooth})), c.code) << c.tooth;
}

TEST_F(ClinicalNotesTest, AVisitMustBeLiveAndThePatientsAndLendsItsDoctor) {
  const std::string other_patient = add_patient({"سارة", "Sara"});
  const std::string visit = add_visit(patient_, {{"doctor_id", std::string("doc-1")}});
  const std::string foreign_visit = add_visit(other_patient);
  const std::string gone_visit = add_visit(patient_);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", gone_visit); });

  // The visit exists but belongs to the other patient, which has its own code; a visit in the
  // trash is reported as if it did not exist.
  EXPECT_EQ(outcome(create(owner(), {"x", foreign_visit})), "visit_patient_mismatch");
  EXPECT_EQ(outcome(create(owner(), {"x", gone_visit})), "not found");
  // The visit id is trimmed before it is looked up, and a blank template id is stored as NULL. No
  // doctor is given, so the note takes doc-1 from the visit.
  auto with_visit = create(owner(), {"x", "  " + visit + " ", std::nullopt, std::string("  ")});
  ASSERT_TRUE(with_visit);
  EXPECT_EQ(col("clinical_notes", *with_visit, "visit_id"), visit);
  EXPECT_EQ(col("clinical_notes", *with_visit, "doctor_id"), "doc-1");
  EXPECT_EQ(col("clinical_notes", *with_visit, "template_id"), "NULL");
  // A doctor named in the input wins over the visit's doc-1.
  auto own_doctor = create(owner(), {"x", visit, std::string("doc-2")});
  ASSERT_TRUE(own_doctor);
  EXPECT_EQ(col("clinical_notes", *own_doctor, "doctor_id"), "doc-2");

  // The fourth field names the patient this one was merged into, the fifth puts the patient in the
  // trash. Neither may receive a new note, and each refusal has its own code.
  const std::string merged = add_patient({"نور", "Nour", std::nullopt, patient_});
  const std::string deleted = add_patient({"هدى", "Hoda", std::nullopt, std::nullopt, true});
  EXPECT_EQ(outcome(create(owner(), {"x"}, merged)), "patient_merged");
  EXPECT_EQ(outcome(create(owner(), {"x"}, deleted)), "patient_in_trash");
}

TEST_F(ClinicalNotesTest, AddendaPointAtTheFirstNoteOfTheirChain) {
  const std::string other = add_user("basma", "5678");
  const std::string visit = add_visit(patient_, {{"doctor_id", std::string("doc-1")}});
  const std::string first = note_by(owner(), {"Note A.", visit, std::nullopt, std::string("tpl"), 21});
  set_now(kClinicalStart + 2 * 86'400'000LL);  // locked for everyone by now

  // An addendum is open to a user who did not write the note, and at an age when the note itself
  // can no longer be edited.
  auto correction = addendum(other, first, "  Correction.  ");
  ASSERT_TRUE(correction) << db_error_display(correction.error());
  // One millisecond apart, so that the newest-first order checked below rests on created_at and
  // not on the ids.
  set_now(now() + 1);
  auto again = addendum(owner(), *correction, "Correction of the correction.");
  ASSERT_TRUE(again) << db_error_display(again.error());
  // The second addendum was made on the first one, yet both point at the original note, so a chain
  // stays one level deep. Patient, visit, doctor and tooth are taken over from the original; the
  // template is not.
  for (const auto& id : {*correction, *again}) {
    const ClinicalNote n = read(id, owner());
    EXPECT_EQ(n.amends_id, first);
    EXPECT_EQ(n.patient_id, patient_);
    EXPECT_EQ(n.visit_id, visit);
    EXPECT_EQ(n.doctor_id, "doc-1");
    EXPECT_EQ(n.tooth_fdi, std::optional<std::uint8_t>(21));
    EXPECT_EQ(n.template_id, std::nullopt);
  }
  EXPECT_EQ(read(*correction, other).body, "Correction.");
  EXPECT_EQ(outcome(addendum(owner(), first, " ")), "note_empty");
  EXPECT_EQ(outcome(addendum(owner(), "no-such-note", "x")), "not found");

  // The addendum's author may still change it; deleting the first note leaves its addenda.
  EXPECT_EQ(outcome(edit(other, *correction, "Correction, reworded.")), "ok");
  // Applied as a remote change because the original is two days old and the table would refuse an
  // interface delete.
  apply_as_remote("UPDATE clinical_notes SET deleted_at = 1 WHERE id = '" + first + "'");
  auto c = db_->lock_reader();
  // The condition says nothing about deleted notes, so leaving out the original is the work of
  // notes_query. The two addenda remain, newest first.
  auto listed = notes_query(*c, "n.patient_id = ?1 ORDER BY n.created_at DESC, n.id", patient_, now(), owner());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, *again);
  EXPECT_EQ((*listed)[1].id, *correction);
}

TEST_F(ClinicalNotesTest, FlagsDescribeTheNoteForTheReaderAtTheirMoment) {
  const std::string other = add_user("basma", "5678");
  const std::string id = note_by(owner());
  // At one hour locked is false for both readers, as it follows age alone. editable also needs the
  // reader to be the author, so it is false for the other user and for no user.
  set_now(kClinicalStart + kHour);
  const ClinicalNote for_b = read(id, other);
  EXPECT_FALSE(for_b.editable);
  EXPECT_FALSE(for_b.locked);
  EXPECT_EQ(for_b.author_id, owner());
  EXPECT_EQ(for_b.author_name, "owner");
  EXPECT_TRUE(read(id, owner()).editable);
  EXPECT_FALSE(read(id, std::nullopt).editable);
  set_now(kClinicalStart + 86'400'000);
  const ClinicalNote old = read(id, owner());
  EXPECT_TRUE(old.locked);
  EXPECT_FALSE(old.editable);

  // Sync as the source, since an interface delete of a day-old note would be refused by the table.
  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return soft_delete_row(tx, "clinical_notes", id); }, WriteSource::Sync)),
            "ok");
  auto c = db_->lock_reader();
  EXPECT_TRUE(load_clinical_note(*c, id, now(), owner()).error().is(DbErrorKind::NotFound));
}

}  // namespace
}  // namespace vx::db::testing
