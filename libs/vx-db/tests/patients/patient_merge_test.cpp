// Patient merge: the checks before anything is written, the survivor's fields
// by choice, phones and answers carried over, every live row of the moved
// tables re-pointed (issued invoices and locked notes too, which the
// interface itself may not move), pairs resolved, and the merge's record.

#include "vx/db/patients/patient_merge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "medical_fixture.hpp"
#include "vx/db/patients/duplicate_candidates.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using nlohmann::json;

// One hour is 60 * 60 * 1000 ms; the locked-note test moves the clock by 25 of them, 90,000,000
// ms, to get past the 24-hour limit.
constexpr std::int64_t kHourMs = 3'600'000;

// Fills the choices by position, one value for each of the eight fields that the merge's record
// lists, nameAr to notes. Tests start from this and flip single fields, so a ninth choice would
// need a ninth value here.
MergeChoices all(MergeChoice c) { return MergeChoices{c, c, c, c, c, c, c, c}; }

// Each test starts with three patients: s_ survives, m_ is merged into it, and t_ stands by to
// show that other patients are left alone. The helpers read rows back as flat text, so one
// comparison covers many columns at once, and merge() is the way the tests reach the code under
// test.
class PatientMergeTest : public MedicalFixture {
 protected:
  void SetUp() override {
    MedicalFixture::SetUp();
    // The survivor's address is an empty text, not NULL, which is what shows the merge turning
    // empty texts into NULL. It has no birth date, national id or category, so a value in one of
    // these afterwards can have come from the merged patient alone.
    add_patient(s_, {{"file_number", integer(1)}, {"name_ar", text("سارة علي")}, {"name_en", text("Sara Ali")},
                     {"gender", text("f")}, {"address", text("")}, {"notes", text("survivor notes")}});
    // Differs from the survivor in each field that both have filled, and lacks an Arabic name and
    // notes. Whichever side a field is taken from, the result can therefore be told from the other
    // side's value.
    add_patient(m_, {{"file_number", integer(2)}, {"name_en", text("Sarah Aly")}, {"gender", text("m")},
                     {"date_of_birth", text("1990-05-01")}, {"national_id", text("29005010100017")},
                     {"address", text("Giza")}, {"category_id", text("cat-1")}});
    add_patient(t_, {{"file_number", integer(3)}, {"name_en", text("Third")}});
  }
  // Runs the merge in a write transaction of its own, as the owner and with the Merge source. The
  // source matters as much as the user: the owner's ordinary update of an issued invoice or a
  // locked note is refused, while the same move under Merge goes through.
  DbResult<MoveCounts> merge(const std::string& survivor, const std::string& merged,
                             const MergeChoices& choices = all(MergeChoice::Survivor)) {
    return with_write_tx(*db_, Actor{std::string(kOwnerId), WriteSource::Merge},
                         [&](WriteTx& tx) { return merge_patient_records(tx, survivor, merged, choices); });
  }
  // Gives success and failure the same shape, the counts as JSON or the error as text, so that one
  // table of cases can compare both against plain strings.
  std::string counts_text(const DbResult<MoveCounts>& r) {
    return r ? move_counts_to_json(*r).dump() : outcome(r);
  }
  // A row of `table` for the patient with the table's required columns.
  std::string add_row(const std::string& table, const std::string& patient, ColumnValues extra = {}) {
    std::string id = vx::core::new_uuid7_text();
    // The patient goes in front of the caller's columns. The columns were passed by value, so the
    // same set can be used again for another patient, and the fresh id keeps repeated rows apart.
    extra.insert(extra.begin(), {"patient_id", patient});
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, table, id, extra); });
    // A failed insert is recorded but does not stop the test, and the id is returned all the same;
    // the message names the table because callers loop over many.
    EXPECT_TRUE(r) << table << ": " << db_error_display(r.error());
    return id;
  }
  // Does not filter on deleted_at, so it also answers for soft-deleted rows; the tests need that
  // to see that such rows stayed with the merged patient.
  std::string owner_of(const std::string& table, const std::string& id) {
    return q("SELECT patient_id FROM \"" + table + "\" WHERE id = '" + id + "'");
  }
  std::int64_t merges() { return qi("SELECT count(*) FROM patient_merges"); }
  // The personal columns of a patient, '-' for NULL.
  std::string fields(const std::string& id) {
    // In SQL, joining text with NULL gives NULL, so one missing column would wipe out the whole
    // line without the coalesce calls. The file number has none, which means a patient read here
    // must have one. An empty text stays empty between its bars and so differs from the '-' of
    // NULL.
    return q("SELECT coalesce(name_ar, '-') || '|' || coalesce(name_en, '-') || '|' || coalesce(gender, '-') || '|' "
             "|| coalesce(date_of_birth, '-') || '|' || coalesce(national_id, '-') || '|' || coalesce(address, '-') "
             "|| '|' || coalesce(category_id, '-') || '|' || coalesce(notes, '-') || '|' || file_number || '|' || "
             "coalesce(merged_into_id, '-') FROM patients WHERE id = '" + id + "'");
  }
  // e164:sort:primary:label of the patient's live phones by sort.
  std::string phones(const std::string& patient) {
    // The inner query sorts the rows before group_concat joins them. With no live phone
    // group_concat gives NULL, and the outer coalesce makes that an empty string, which the tests
    // compare against.
    return q("SELECT coalesce(group_concat(e164 || ':' || sort || ':' || is_primary || ':' || coalesce(label, '-'), "
             "' '), '') FROM (SELECT * FROM patient_phones WHERE patient_id = '" + patient +
             "' AND deleted_at IS NULL ORDER BY sort)");
  }

  const std::string s_ = patient_id(1), m_ = patient_id(2), t_ = patient_id(3);
};

// The cases pin the order of the checks: first whether both ids are the same, even for an unknown
// patient, then the survivor, then the merged patient. For each patient a missing or deleted row
// is reported before an earlier merge.
TEST_F(PatientMergeTest, RefusalsComeBeforeAnyWriteInTheirOrder) {
  const std::string gone = patient_id(4), done = patient_id(5), gone_and_done = patient_id(6);
  add_patient(gone, {{"file_number", integer(4)}, {"name_en", text("Gone")}});
  add_patient(done, {{"file_number", integer(5)}, {"name_en", text("Done")}});
  add_patient(gone_and_done, {{"file_number", integer(6)}, {"name_en", text("Both")}});
  remove("patients", gone);
  set_merged(done, t_);
  // This patient is both merged into t_ and soft-deleted, so its answer tells which of the two
  // checks comes first: "not found" wins over "patient_merged".
  set_merged(gone_and_done, t_);
  remove("patients", gone_and_done);
  const std::string unknown = patient_id(99);
  struct Case {
    std::string survivor, merged, expected;
  };
  // The last case fails on both sides, a survivor that is already merged and a merged patient that
  // is deleted. It answers "patient_merged", which shows that the survivor is judged completely
  // before the other patient is looked at.
  const std::vector<Case> cases = {
      {unknown, unknown, "merge_same_patient"},
      {s_, s_, "merge_same_patient"},
      {unknown, m_, "not found"},
      {s_, unknown, "not found"},
      {gone, m_, "not found"},
      {done, m_, "patient_merged"},
      {gone_and_done, m_, "not found"},
      {s_, gone, "not found"},
      {s_, done, "patient_merged"},
      {done, gone, "patient_merged"},
  };
  // Both patients are read before the ten refusals and compared once after them, so a write by any
  // single case would show, as would a row in patient_merges.
  const std::string before = fields(s_) + fields(m_);
  for (const auto& c : cases) EXPECT_EQ(counts_text(merge(c.survivor, c.merged)), c.expected) << c.survivor << " " << c.merged;
  EXPECT_EQ(fields(s_) + fields(m_), before);
  EXPECT_EQ(merges(), 0);
}

TEST_F(PatientMergeTest, SurvivorTakesEachFieldFromTheChosenPatient) {
  MergeChoices mixed = all(MergeChoice::Survivor);
  // Five fields come from the merged patient; the Arabic name, the national id and the notes stay
  // with the survivor.
  mixed.name_en = mixed.gender = mixed.date_of_birth = mixed.address = mixed.category_id = MergeChoice::Merged;
  ASSERT_EQ(counts_text(merge(s_, m_, mixed)), R"({"phones":0,"answers":0,"alerts":0,"attachments":0,)"
                                               R"("appointments":0,"clinical":0})");
  // The national id stays '-' although the merged patient has one: choosing the survivor keeps its
  // empty value and does not fall back to the other side. The survivor also keeps file number 1.
  EXPECT_EQ(fields(s_), "سارة علي|Sarah Aly|m|1990-05-01|-|Giza|cat-1|survivor notes|1|-");
  EXPECT_EQ(fields(m_), "-|Sarah Aly|m|1990-05-01|29005010100017|Giza|cat-1|-|2|" + s_)
      << "the merged patient keeps its fields and file number and points at the survivor";
  // A merged patient is not soft-deleted. Its merged_into_id alone marks it, so code that lists
  // live patients cannot rely on deleted_at to leave it out.
  EXPECT_EQ(qi("SELECT deleted_at IS NULL FROM patients WHERE id = '" + m_ + "'"), 1);
  // The stored choices are compared as text, so the key names, their order and the two words
  // "survivor" and "merged" are all fixed by this line.
  EXPECT_EQ(q("SELECT field_choices FROM patient_merges"),
            R"({"nameAr":"survivor","nameEn":"merged","gender":"merged","dateOfBirth":"merged",)"
            R"("nationalId":"survivor","address":"merged","categoryId":"merged","notes":"survivor"})");
}

TEST_F(PatientMergeTest, KeepingTheSurvivorsFieldsTurnsItsEmptyTextsIntoNull) {
  ASSERT_TRUE(merge(s_, m_));
  EXPECT_EQ(fields(s_), "سارة علي|Sara Ali|f|-|-|-|-|survivor notes|1|-");
  // A '-' from fields() could also be a stored hyphen, so the column is asked for NULL directly.
  EXPECT_EQ(qi("SELECT address IS NULL FROM patients WHERE id = '" + s_ + "'"), 1);
}

TEST_F(PatientMergeTest, ChoosingNamesTheMergedPatientLacksIsNameRequiredAndWritesNothing) {
  const std::string nameless = patient_id(7);
  // An empty Arabic name counts as no name, and the English one is absent. Taking both names from
  // this patient would leave the survivor nameless.
  add_patient(nameless, {{"file_number", integer(7)}, {"name_ar", text("")}, {"notes", text("x")}}, {"+201009999999"});
  MergeChoices names = all(MergeChoice::Survivor);
  names.name_ar = names.name_en = MergeChoice::Merged;
  const std::string before = fields(s_) + fields(nameless) + phones(nameless);
  // notes() grows by one entry when a merge goes through, so an unchanged size shows that a
  // refused merge announces nothing. The phone is part of the snapshot too, because a half-done
  // merge could have moved it.
  const auto notes_before = notes().size();
  EXPECT_EQ(counts_text(merge(s_, nameless, names)), "name_required");
  EXPECT_EQ(fields(s_) + fields(nameless) + phones(nameless), before);
  EXPECT_EQ(merges(), 0);
  EXPECT_EQ(notes().size(), notes_before);
}

// The survivor's phones hold sorts 0 and 1, so the one phone that moves gets sort 2 in place of
// its old 1. The shared number keeps the survivor's row, with its missing label: "mobile" from the
// dropped row is not taken over.
TEST_F(PatientMergeTest, DuplicatePhonesAreDroppedAndTheOthersFollowTheSurvivorsNeverPrimary) {
  add_phone(s_, "+201001111111", "home", 0);
  add_phone(s_, "+201002222222", std::nullopt, 1);
  const std::string dup = add_phone(m_, "+201002222222", "mobile", 0);
  add_phone(m_, "+201003333333", "work", 1);
  const std::string gone = add_phone(m_, "+201004444444", std::nullopt, 2);
  remove("patient_phones", gone);
  // The first 12 characters are exactly the phones entry. It counts moved phones only, so neither
  // the dropped duplicate nor the deleted phone adds to the 1.
  EXPECT_EQ(counts_text(merge(s_, m_)).substr(0, 12), R"({"phones":1,)");
  EXPECT_EQ(phones(s_), "+201001111111:0:1:home +201002222222:1:0:- +201003333333:2:0:work");
  // The duplicate is soft-deleted where it is and keeps the merged patient's id; it does not go
  // over to the survivor as a deleted row.
  EXPECT_EQ(qi("SELECT deleted_at IS NOT NULL AND patient_id = '" + m_ + "' FROM patient_phones WHERE id = '" + dup + "'"),
            1);
  EXPECT_EQ(owner_of("patient_phones", gone), m_) << "a deleted phone stays behind";
}

// With no phones to follow, sorts start at 0. The moved phones are still not primary, so after
// such a merge the survivor has phones but no primary one.
TEST_F(PatientMergeTest, SurvivorWithoutPhonesTakesThemAllInOrderNonePrimary) {
  add_phone(m_, "+201003333333", std::nullopt, 0);
  add_phone(m_, "+201005555555", std::nullopt, 1);
  EXPECT_EQ(counts_text(merge(t_, m_)).substr(0, 12), R"({"phones":2,)");
  EXPECT_EQ(phones(t_), "+201003333333:0:0:- +201005555555:1:0:-");
  EXPECT_EQ(phones(m_), "");
}

// Each of the five questions is one case: Q0 answered by both, Q1 cleared by the survivor, Q2
// deleted for the survivor, Q3 with details but no value, and Q4 cleared by the merged patient.
TEST_F(PatientMergeTest, AnswersAreCopiedOnlyWhereTheSurvivorHasNone) {
  std::vector<std::string> qs;
  for (int i = 0; i < 5; ++i) qs.push_back(add_question(question(AnswerType::Text, "Q" + std::to_string(i))));
  ASSERT_TRUE(save(s_, {answer(qs[0], "survivor's"), answer(qs[1], "to clear"), answer(qs[2], "to delete")}));
  // Saving a null answer leaves an empty row in place, unlike the deletion of Q2 below. The merge
  // has to treat both as "no answer".
  ASSERT_TRUE(save(s_, {answer(qs[1], nullptr)}));
  remove("patient_medical_answers", row_id(s_, qs[2]));
  ASSERT_TRUE(save(m_, {answer(qs[0], "merged's"), answer(qs[1], "b", "since 2019"), answer(qs[2], "c"),
                        answer(qs[3], nullptr, "details only"), answer(qs[4], "to clear")}));
  ASSERT_TRUE(save(m_, {answer(qs[4], nullptr)}));
  // Counts deleted rows as well. The two patients have 3 + 5 = 8 rows here; Q1 and Q2 reuse the
  // survivor's rows and Q4 is skipped, so only Q3 adds one.
  const auto rows_before = qi("SELECT count(*) FROM patient_medical_answers");

  EXPECT_EQ(counts_text(merge(s_, m_)).substr(0, 24), R"({"phones":0,"answers":3,)");
  EXPECT_EQ(stored(s_, qs[0]), R"("survivor's"|NULL)");
  EXPECT_EQ(stored(s_, qs[1]), R"("b"|since 2019)") << "an empty answer row of the survivor is filled";
  EXPECT_EQ(stored(s_, qs[2]), R"("c"|NULL)") << "a deleted answer row is restored, not duplicated";
  EXPECT_EQ(stored(s_, qs[3]), "NULL|details only");
  EXPECT_EQ(stored(s_, qs[4]), "none") << "an empty answer is not copied";
  EXPECT_EQ(qi("SELECT count(*) FROM patient_medical_answers"), rows_before + 1);
  EXPECT_EQ(stored(m_, qs[0]), R"("merged's"|NULL)") << "the merged patient's own answers stay";
  EXPECT_EQ(qi("SELECT count(*) FROM patient_medical_answers WHERE patient_id = '" + m_ + "'"), 5);
}

TEST_F(PatientMergeTest, IssuedInvoicesAndLockedNotesMoveOnlyUnderTheMergeSource) {
  const std::string doctor = add_user("doctor", "4321");
  std::string note_id = vx::core::new_uuid7_text();
  // The note is written by the doctor, so for the owner it is locked as someone else's note even
  // before the 24 hours are over.
  ASSERT_TRUE(with_write_tx(*db_, Actor{doctor, WriteSource::Ui}, [&](WriteTx& tx) {
    return insert_row(tx, "clinical_notes", note_id, {{"patient_id", m_}, {"body", std::string("Pain on 36")}});
  }));
  const std::string invoice = add_row("invoices", m_, {{"invoice_number", std::string("INV-1")},
                                                       {"status", std::string("issued")},
                                                       {"issued_at", std::int64_t{1}}});
  const std::string visit = add_row("appointments", m_, {{"kind", std::string("booked")},
                                                        {"status", std::string("done")}});
  // Must come after the note is written: the note is then 25 hours old and past the limit for its
  // own writer too.
  db_->set_clock_offset_ms(25 * kHourMs);

  struct Refusal {
    std::string table, id, text;
  };
  const std::vector<Refusal> refusals = {
      {"invoices", invoice, "an issued invoice cannot be changed; void it and issue a new one"},
      {"clinical_notes", note_id, "clinical notes are locked 24 hours after they were written, or when written by "
                                  "someone else"},
  };
  for (const auto& r : refusals) {
    auto ui = as_owner([&](WriteTx& tx) { return update_row(tx, r.table, r.id, {{"patient_id", s_}}); });
    // Stops here if the update went through, because the next lines read the error, which a
    // successful result does not hold.
    ASSERT_FALSE(ui) << r.table;
    EXPECT_TRUE(ui.error().is(DbErrorKind::Rule));
    EXPECT_EQ(ui.error().text(), r.text);
  }

  auto counts = merge(s_, m_);
  // The invoice is counted under "clinical" together with the note, which makes 2; there is no
  // count of its own for invoices.
  EXPECT_EQ(counts_text(counts), R"({"phones":0,"answers":0,"alerts":0,"attachments":0,"appointments":1,)"
                                 R"("clinical":2})");
  EXPECT_EQ(owner_of("invoices", invoice), s_);
  EXPECT_EQ(owner_of("clinical_notes", note_id), s_);
  EXPECT_EQ(owner_of("appointments", visit), s_);
  EXPECT_EQ(q("SELECT status FROM invoices WHERE id = '" + invoice + "'"), "issued");
}

TEST_F(PatientMergeTest, EveryLiveRowOfTheMovedTablesMovesAndIsCountedDeletedOnesStay) {
  struct Table {
    std::string name;
    ColumnValues columns;
    // How many live rows the merged patient gets. Alerts, attachments and appointments use 2, 1
    // and 3, so counts that ended up under the wrong name would show.
    int live;
  };
  const std::vector<Table> tables = {
      {"patient_alerts", {{"severity", std::string("critical")}, {"text", std::string("Allergy")}}, 2},
      {"attachments", {{"sha256", std::string(64, 'a')}, {"mime", std::string("image/png")},
                       {"size_bytes", std::int64_t{1}}}, 1},
      {"appointments", {{"kind", std::string("booked")}}, 3},
      {"visits", {{"status", std::string("open")}}, 1},
      {"tooth_findings", {{"tooth_fdi", std::int64_t{36}}, {"condition", std::string("caries")}}, 1},
      {"treatment_plans", {{"status", std::string("draft")}}, 1},
      {"clinical_notes", {{"body", std::string("n")}}, 1},
      {"clinical_images", {{"kind", std::string("xray")}}, 1},
      {"invoices", {{"status", std::string("draft")}}, 1},
      {"installment_plans", {{"status", std::string("active")}}, 1},
  };
  std::vector<std::pair<std::string, std::string>> live, deleted;
  // Besides its live rows, each table gets a deleted row of the merged patient, which must stay,
  // and a live row of the third patient, which would be lost if an update were not limited to one
  // patient.
  for (const auto& t : tables) {
    for (int i = 0; i < t.live; ++i) live.emplace_back(t.name, add_row(t.name, m_, t.columns));
    const std::string gone = add_row(t.name, m_, t.columns);
    remove(t.name, gone);
    deleted.emplace_back(t.name, gone);
    add_row(t.name, t_, t.columns);
  }
  // Print log and acknowledgement rows stay with the merged patient and appear in no count.
  const std::string print = add_row("print_log", m_, {{"doc_kind", std::string("card")}, {"language", std::string("ar")},
                                                      {"paper", std::string("A4")}, {"output", std::string("pdf")}});
  const std::string ack = add_row("alert_acknowledgements", m_, {{"alerts", std::string(R"({"auto":[],"manual":[]})")}});
  add_phone(m_, "+201003333333", std::nullopt, 0);
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return record_duplicate_candidate(tx, s_, m_, 600, {}, "create"); }));

  // The preview has to be taken before the merge, while the rows still belong to the merged
  // patient. Equal results mean that a user is shown the same numbers the merge then records.
  MoveCounts preview;
  {
    // The inner block gives the reader back before the merge starts writing.
    auto c = db_->lock_reader();
    auto survivor = get_patient(*c, s_);
    auto merged = get_patient(*c, m_);
    ASSERT_TRUE(survivor && merged);
    auto counts = merge_move_counts(*c, *survivor, *merged);
    ASSERT_TRUE(counts);
    preview = *counts;
  }
  const auto notes_before = notes().size();
  auto counts = merge(s_, m_);
  ASSERT_TRUE(counts) << outcome(counts);
  EXPECT_EQ(*counts, preview);
  // The clinical 7 is one live row from each of visits, tooth findings, treatment plans, notes,
  // images, invoices and installment plans.
  const std::string expected = R"({"phones":1,"answers":0,"alerts":2,"attachments":1,"appointments":3,"clinical":7})";
  EXPECT_EQ(move_counts_to_json(*counts).dump(), expected);
  EXPECT_EQ(q("SELECT moved_counts FROM patient_merges"), expected);
  EXPECT_EQ(q("SELECT survivor_id || ' ' || merged_id FROM patient_merges"), s_ + " " + m_);

  for (const auto& [table, id] : live) EXPECT_EQ(owner_of(table, id), s_) << table;
  for (const auto& [table, id] : deleted) EXPECT_EQ(owner_of(table, id), m_) << table;
  EXPECT_EQ(owner_of("print_log", print), m_);
  EXPECT_EQ(owner_of("alert_acknowledgements", ack), m_);
  for (const auto& t : tables)
    EXPECT_EQ(qi("SELECT count(*) FROM \"" + t.name + "\" WHERE patient_id = '" + t_ + "'"), 1) << t.name;

  // The whole merge is announced once, with the changed tables in byte order, which puts
  // "patient_phones" before "patients". Medical answers are missing from the list because none
  // were copied.
  ASSERT_EQ(notes().size(), notes_before + 1);
  EXPECT_EQ(notes().back(),
            (std::vector<std::string>{"appointments", "attachments", "clinical_images", "clinical_notes",
                                      "duplicate_candidates", "installment_plans", "invoices", "patient_alerts",
                                      "patient_merges", "patient_phones", "patients", "tooth_findings",
                                      "treatment_plans", "visits"}));
}

TEST_F(PatientMergeTest, PairsOfTheMergedPatientAreResolvedOthersStay) {
  const std::string fourth = patient_id(4);
  add_patient(fourth, {{"file_number", integer(4)}, {"name_en", text("Fourth")}});
  // ASSERT_TRUE returns from the function it stands in, so this lambda must return nothing, and a
  // failure leaves the lambda but not the test.
  auto record = [&](const std::string& a, const std::string& b) {
    ASSERT_TRUE(as_owner([&](WriteTx& tx) { return record_duplicate_candidate(tx, a, b, 600, {}, "create"); }));
  };
  record(s_, m_);
  record(m_, t_);
  record(s_, t_);
  record(m_, fourth);
  // The fourth patient is in one pair only, so its id is enough to find that pair. It is dismissed
  // before the merge to show that a pair already resolved keeps its status.
  const std::string dismissed = q("SELECT id FROM duplicate_candidates WHERE patient_b_id = '" + fourth + "'");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return dismiss_duplicate(tx, dismissed); }));
  ASSERT_TRUE(merge(s_, m_));
  auto status = [&](const std::string& a, const std::string& b) {
    return q("SELECT status || ' ' || coalesce(resolved_by_user, '-') || ' ' || (resolved_at IS NOT NULL) FROM "
             "duplicate_candidates WHERE patient_a_id = '" + a + "' AND patient_b_id = '" + b + "'");
  };
  const std::string merged = "merged " + std::string(kOwnerId) + " 1";
  EXPECT_EQ(status(s_, m_), merged);
  EXPECT_EQ(status(m_, t_), merged);
  EXPECT_EQ(status(s_, t_), "open - 0");
  EXPECT_EQ(status(m_, fourth), "dismissed " + std::string(kOwnerId) + " 1");
  // The pair's time must equal the time of the merge's record exactly, so both come from one
  // reading of the clock. Both patient ids are needed here, as the third patient is also in a pair
  // with the survivor.
  EXPECT_EQ(qi("SELECT resolved_at FROM duplicate_candidates WHERE patient_b_id = '" + t_ +
               "' AND patient_a_id = '" + m_ + "'"),
            qi("SELECT created_at FROM patient_merges"));
}

TEST_F(PatientMergeTest, MergingAPatientThatOwnsNothingStillRecordsIt) {
  EXPECT_EQ(counts_text(merge(s_, m_)),
            R"({"phones":0,"answers":0,"alerts":0,"attachments":0,"appointments":0,"clinical":0})");
  // Tables in which nothing moved are not announced, so listeners for phones or invoices are not
  // woken by this merge.
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"patient_merges", "patients"}));
  EXPECT_EQ(merges(), 1);
  EXPECT_EQ(q("SELECT merged_into_id FROM patients WHERE id = '" + m_ + "'"), s_);
  // In a UUID's text the version digit is at position 14, after 8 + 1 + 4 + 1 characters; 7 means
  // a time-ordered id.
  EXPECT_EQ(q("SELECT id FROM patient_merges").substr(14, 1), "7");
  EXPECT_EQ(counts_text(merge(t_, m_)), "patient_merged") << "a merged patient never merges again";
  EXPECT_EQ(counts_text(merge(m_, t_)), "patient_merged");
}

TEST_F(PatientMergeTest, RowCountsReadOnlyTheFixedTables) {
  auto c = db_->lock_reader();
  EXPECT_EQ(*count_patient_rows(*c, "appointments", m_), 0);
  // A table name cannot be bound as an SQL parameter, so it has to be one of a fixed list. Any
  // other text, such as this one with a quote in it, is answered with NotFound.
  auto other = count_patient_rows(*c, "patients\" --", m_);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is(DbErrorKind::NotFound));
}

}  // namespace
}  // namespace vx::db
