// Medical answers: each answer type's accepted and
// stored forms, rows inserted, cleared and restored under their derived ids,
// and a save that stops at the first bad answer.

#include "vx/db/patients/medical_answers.hpp"

#include <gtest/gtest.h>

#include "medical_answers_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using nlohmann::json;

// Each case saves a single answer for a patient of its own, so a row left by one case can't be
// read by another. The patients are numbered 10 + i, here 10 to 29, inside the 1 to 255 that
// patient_id can write as two hex digits.
TEST_F(MedicalAnswersTest, EachAnswerTypeAcceptsItsFormsAndStoresThemCompact) {
  struct Case {
    std::string question;
    json value;
    std::string expected;  // outcome, then the stored row when it succeeded
  };
  // Yes/no and single choice values must match exactly, so "Yes", " yes" and "B" are refused,
  // while text is trimmed. Multiple choice drops repeats and keeps the order of first sight: b, a,
  // b is stored as ["b","a"]. One unknown or non-string entry refuses the whole list, and \xff is
  // refused as it can't occur in UTF-8. An inactive question still takes an answer, a deleted one
  // doesn't.
  const std::vector<Case> cases = {
      {yes_no_, "yes", R"(ok "yes"|NULL)"},
      {yes_no_, "no", R"(ok "no"|NULL)"},
      {yes_no_, "Yes", "invalid_answer"},
      {yes_no_, " yes", "invalid_answer"},
      {yes_no_, "", "invalid_answer"},
      {yes_no_, true, "invalid_answer"},
      {text_, "  Penicillin\n", R"(ok "Penicillin"|NULL)"},
      {text_, 12, "invalid_answer"},
      {text_, std::string("Pen\xff"), "invalid_answer"},
      {single_, "b", R"(ok "b"|NULL)"},
      {single_, "B", "invalid_answer"},
      {single_, json::array({"a"}), "invalid_answer"},
      {multi_, json::array({"b", "a", "b"}), R"(ok ["b","a"]|NULL)"},
      {multi_, "a", "invalid_answer"},
      {multi_, json::array({"a", "z"}), "invalid_answer"},
      {multi_, json::array({"a", 1}), "invalid_answer"},
      {multi_, json::object({{"a", 1}}), "invalid_answer"},
      {inactive_, "still asked", R"(ok "still asked"|NULL)"},
      {deleted_, "gone", "invalid_answer"},
      {"no-such-question", "x", "invalid_answer"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string patient = patient_id(static_cast<int>(10 + i));
    auto r = save(patient, {answer(c.question, c.value)});
    std::string got = outcome(r);
    // The row is read back only after a success, so a refused case compares as the bare error
    // name.
    if (r) got += " " + stored(patient, c.question);
    EXPECT_EQ(got, c.expected) << i << ": " << c.value.dump();
  }
}

TEST_F(MedicalAnswersTest, RowsAreInsertedClearedAndRestoredUnderTheirDerivedIds) {
  EXPECT_EQ(outcome(save(p1_, {})), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM patient_medical_answers"), 0);

  // The details hold a non-breaking space, which has to count as blank just like the space and tab
  // in the value.
  EXPECT_EQ(outcome(save(p1_, {answer(text_, " \t", " \u00a0"), answer(multi_, json::array())})), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM patient_medical_answers"), 0) << "nothing to store writes no row";

  EXPECT_EQ(outcome(save(p1_, {answer(text_, "Latex", "  rash  "), answer(yes_no_, nullptr, "unsure")})), "ok");
  EXPECT_EQ(stored(p1_, text_), R"("Latex"|rash)");
  EXPECT_EQ(stored(p1_, yes_no_), "NULL|unsure") << "details alone make a row";
  // Position 14 of a UUID's text is its version digit, after 8 digits, a hyphen, 4 digits and a
  // hyphen. 5 marks an id derived from a name.
  EXPECT_EQ(row_id(p1_, text_)[14], '5');
  // The id is rebuilt here by hand because stored() and row_id() both use answer_row_id and would
  // follow any change to the derived name. Rows already saved are found again only while that name
  // stays the same.
  EXPECT_EQ(row_id(p1_, text_),
            vx::core::uuid_to_text(vx::core::uuid_v5(*vx::core::parse_uuid(kOrgId), "pma:" + p1_ + ":" + text_)));

  // Blank input wrote nothing above, but here the row exists, so both of its columns are set to
  // NULL.
  EXPECT_EQ(outcome(save(p1_, {answer(text_, "   ", "   ")})), "ok");
  EXPECT_EQ(stored(p1_, text_), "NULL|NULL") << "a cleared answer keeps its row";

  remove("patient_medical_answers", row_id(p1_, yes_no_));
  EXPECT_EQ(stored(p1_, yes_no_), "NULL|unsure|deleted");
  // This answer carries no details, so the old "unsure" goes as the row is restored.
  EXPECT_EQ(outcome(save(p1_, {answer(yes_no_, "yes")})), "ok");
  EXPECT_EQ(stored(p1_, yes_no_), R"("yes"|NULL)") << "the same row comes back with the new value";
  // The two rows are those of text_ and yes_no_. The count takes in deleted rows too, so a restore
  // that inserted a new row would give 3.
  EXPECT_EQ(qi("SELECT count(*) FROM patient_medical_answers"), 2);

  // Both answers derive the same row id, so the second one overwrites the first within the same
  // save.
  EXPECT_EQ(outcome(save(p1_, {answer(single_, "a"), answer(single_, "c")})), "ok");
  EXPECT_EQ(stored(p1_, single_), R"("c"|NULL)") << "a repeated question is saved in list order";

  // The organisation id is the namespace of the derived id, so one that doesn't parse as a UUID
  // gives an error and no id.
  EXPECT_EQ(answer_row_id("not-a-uuid", p1_, text_).error().kind(), DbErrorKind::NotFound);
}

// The bad answer comes last on purpose: the two before it are valid, one changing an existing row
// and one needing a new row, so both kinds of write must be undone.
TEST_F(MedicalAnswersTest, InvalidThirdAnswerLeavesTheEarlierOnesAsTheyWere) {
  ASSERT_EQ(outcome(save(p1_, {answer(text_, "Aspirin")})), "ok");
  // Counted after the first save, which may announce its own change, so that the comparison below
  // covers the failed save alone.
  const auto notes_before = notes().size();
  auto r = save(p1_, {answer(text_, "Ibuprofen"), answer(yes_no_, "yes"), answer(single_, "z")});
  EXPECT_EQ(outcome(r), "invalid_answer");
  EXPECT_EQ(stored(p1_, text_), R"("Aspirin"|NULL)");
  EXPECT_EQ(stored(p1_, yes_no_), "none");
  EXPECT_EQ(notes().size(), notes_before) << "a rolled-back save announces nothing";
}

}  // namespace
}  // namespace vx::db
