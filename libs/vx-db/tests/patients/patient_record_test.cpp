// The patient form's validation: the first failing check wins, texts are kept
// trimmed, and dates are judged against today's UTC date.

#include "vx/db/patients/patient_record.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "clinic/clinic_fixture.hpp"

namespace vx::db {
namespace {

// 2024-06-01T22:30:00Z: already 2 June in Cairo, still 1 June in UTC.
constexpr std::int64_t kLateEvening = 1717281000000;

// The smallest input that passes, with an English name and nothing else; each case changes it, so
// the outcome comes from that change.
PatientInput named(std::string name_en) {
  PatientInput in;
  in.name_en = std::move(name_en);
  return in;
}

// The expected counterpart of named(): what validation gives for an input with only this name.
NormalizedPatient normal(std::string name_en) {
  NormalizedPatient p;
  p.name_en = std::move(name_en);
  return p;
}

// Each letter takes two bytes in UTF-8 but one UTF-16 unit. So 32,767 letters are 65,534 bytes and
// still pass, which shows that the limit is not counted in bytes.
std::string arabic_letters(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "ب";
  return out;
}

std::string outcome_of(const DbResult<NormalizedPatient>& r) { return vx::db::testing::outcome(r); }

// The cases with two mistakes fix the order of the checks: name, birth date, national id, phones,
// then the length of the notes. A form shows one error at a time, so changing this order changes
// what the user sees.
TEST(ValidatePatientInput, EdgeCases) {
  struct Case {
    const char* what;
    std::function<void(PatientInput&)> edit;
    std::string code;                                  // "ok" or the validation code
    std::function<void(NormalizedPatient&)> expected;  // edits of normal("Sara") on success
  };
  // Serves cases that expect an unchanged "Sara", and also the failing ones, where it is never
  // called.
  const auto none = [](NormalizedPatient&) {};
  // The national id 32406020112345 carries the birth date 240602, one day after the clock's UTC
  // date, and is refused as an invalid id, not as a birth date in the future. Lengths are measured
  // after trimming: 32,767 letters with a space on each side pass, while 32,766 letters and one
  // that takes two units make 32,768 and fail. The error text carries the limit after a bar.
  const std::vector<Case> cases = {
      {"blank names", [](PatientInput& in) { in.name_en = " \u00a0 "; in.name_ar = "\t"; }, "name_required", none},
      {"null names", [](PatientInput& in) { in.name_en.reset(); }, "name_required", none},
      {"blank names and a bad phone",
       [](PatientInput& in) { in.name_en = "  "; in.phones = {{"abc", {}}}; }, "name_required", none},
      {"English name trimmed", [](PatientInput& in) { in.name_en = "  Sara \u3000"; }, "ok", none},
      {"leap day", [](PatientInput& in) { in.date_of_birth = "2024-02-29"; }, "ok",
       [](NormalizedPatient& p) { p.date_of_birth = "2024-02-29"; }},
      {"not a leap year", [](PatientInput& in) { in.date_of_birth = "2023-02-29"; }, "invalid_birth_date", none},
      {"month 13", [](PatientInput& in) { in.date_of_birth = "2024-13-01"; }, "invalid_birth_date", none},
      {"month 0", [](PatientInput& in) { in.date_of_birth = "2024-00-10"; }, "invalid_birth_date", none},
      {"before 1900", [](PatientInput& in) { in.date_of_birth = "1899-12-31"; }, "invalid_birth_date", none},
      {"eight characters", [](PatientInput& in) { in.date_of_birth = "24-01-01"; }, "invalid_birth_date", none},
      {"day 31 of April", [](PatientInput& in) { in.date_of_birth = "2024-04-31"; }, "invalid_birth_date", none},
      {"date with spaces", [](PatientInput& in) { in.date_of_birth = " 2001-05-06 "; }, "ok",
       [](NormalizedPatient& p) { p.date_of_birth = "2001-05-06"; }},
      {"blank date", [](PatientInput& in) { in.date_of_birth = "  "; }, "ok", none},
      {"today in UTC", [](PatientInput& in) { in.date_of_birth = "2024-06-01"; }, "ok",
       [](NormalizedPatient& p) { p.date_of_birth = "2024-06-01"; }},
      {"today in Cairo, tomorrow in UTC", [](PatientInput& in) { in.date_of_birth = "2024-06-02"; },
       "birth_date_in_future", none},
      {"bad date before bad national id",
       [](PatientInput& in) { in.date_of_birth = "2024-02-30"; in.national_id = "1"; }, "invalid_birth_date", none},
      {"national id in Arabic digits with spaces and hyphens",
       [](PatientInput& in) { in.national_id = " ٢٩٠٠١٠١-٠١٢٣ ٤٦٧ "; }, "ok",
       [](NormalizedPatient& p) { p.national_id = "29001010123467"; }},
      {"national id refused", [](PatientInput& in) { in.national_id = "29001010123"; }, "invalid_national_id", none},
      {"national id born tomorrow in UTC", [](PatientInput& in) { in.national_id = "32406020112345"; },
       "invalid_national_id", none},
      {"same number twice",
       [](PatientInput& in) { in.phones = {{"01001234567", "mobile"}, {"+20 100 123 4567", "home"}}; }, "ok",
       [](NormalizedPatient& p) { p.phones = {{"+201001234567", "mobile"}}; }},
      {"blank phone skipped, label trimmed",
       [](PatientInput& in) { in.phones = {{"   ", "x"}, {"0223456789", "  "}, {"+442079460958", " work "}}; }, "ok",
       [](NormalizedPatient& p) { p.phones = {{"+20223456789", {}}, {"+442079460958", "work"}}; }},
      {"a lone plus", [](PatientInput& in) { in.phones = {{"+", {}}}; }, "invalid_phone", none},
      {"bad national id before bad phone",
       [](PatientInput& in) { in.national_id = "x"; in.phones = {{"1", {}}}; }, "invalid_national_id", none},
      {"empty category, unknown category kept",
       [](PatientInput& in) { in.category_id = ""; in.address = " Giza "; in.notes = " "; }, "ok",
       [](NormalizedPatient& p) { p.address = "Giza"; }},
      {"category kept as given", [](PatientInput& in) { in.category_id = " no-such-category "; }, "ok",
       [](NormalizedPatient& p) { p.category_id = "no-such-category"; }},
      {"gender passed through", [](PatientInput& in) { in.gender = PatientGender::Female; }, "ok",
       [](NormalizedPatient& p) { p.gender = PatientGender::Female; }},
      // Every text must fit one workbook cell, 32,767 UTF-16 units once trimmed.
      {"longest notes in Arabic, with spaces around",
       [](PatientInput& in) { in.notes = " " + arabic_letters(32'767) + " "; }, "ok",
       [](NormalizedPatient& p) { p.notes = arabic_letters(32'767); }},
      {"notes one letter longer", [](PatientInput& in) { in.notes = std::string(32'768, 'n'); }, "text_too_long|32767", none},
      {"a letter past U+FFFF counts twice",
       [](PatientInput& in) { in.address = std::string(32'766, 'a') + "\xF0\x9F\x98\x80"; }, "text_too_long|32767", none},
      {"Arabic name too long", [](PatientInput& in) { in.name_ar = arabic_letters(32'768); }, "text_too_long|32767", none},
      {"phone label too long",
       [](PatientInput& in) { in.phones = {{"01001234567", std::string(40'000, 'l')}}; }, "text_too_long|32767", none},
      {"bad phone before a long note",
       [](PatientInput& in) { in.phones = {{"+", {}}}; in.notes = std::string(40'000, 'n'); }, "invalid_phone", none},
  };
  // The clock stands still at 22:30 UTC, so the outcome does not depend on the day or the time
  // zone in which the tests run.
  const vx::platform::ManualClock clock(kLateEvening);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatientInput in = named("Sara");
    c.edit(in);
    auto r = validate_patient_input(in, clock);
    // The code is compared first, and a mismatch ends the whole test, so later cases do not run;
    // the trace names the case that failed.
    ASSERT_EQ(outcome_of(r), c.code);
    // A refused input has no record to compare, and reading *r would not be valid.
    if (!r) continue;
    NormalizedPatient want = normal("Sara");
    c.expected(want);
    // Compares the whole record, so a field that was filled without being asked for fails the case
    // just like a wrong one.
    EXPECT_EQ(*r, want);
  }
}

TEST(ValidatePatientInput, TodayIsTheUtcDateOfTheClock) {
  // Midnight is the first moment at which 1 June counts as today; the next day is still refused.
  vx::platform::ManualClock clock(1717200000000);  // 2024-06-01T00:00:00Z
  PatientInput in = named("Sara");
  in.date_of_birth = "2024-06-01";
  EXPECT_EQ(outcome_of(validate_patient_input(in, clock)), "ok");
  in.date_of_birth = "2024-06-02";
  EXPECT_EQ(outcome_of(validate_patient_input(in, clock)), "birth_date_in_future");
  // One millisecond earlier the UTC date is 31 May, so the birth date accepted above now lies in
  // the future. The clock is read on each call, and the date is not kept between calls.
  clock.set_now_ms(1717200000000 - 1);  // the last millisecond of 31 May
  in.date_of_birth = "2024-06-01";
  EXPECT_EQ(outcome_of(validate_patient_input(in, clock)), "birth_date_in_future");
}

// Starts from an already normalized record: this step only maps fields to columns. Absent fields
// are still listed, as NULL, so writing these columns to an existing patient also clears what the
// form left empty.
TEST(PatientColumnValues, EightColumnsInOrderWithNullForAbsent) {
  NormalizedPatient p = normal("Sara");
  p.gender = PatientGender::Male;
  p.national_id = "29001010123457";
  const ColumnValues cols = patient_column_values(p);
  std::vector<std::string> names;
  for (const auto& [name, value] : cols) names.push_back(name);
  // The checks below pick columns by position, so they mean something only while this order holds.
  EXPECT_EQ(names, (std::vector<std::string>{"name_ar", "name_en", "gender", "date_of_birth", "national_id", "address",
                                             "category_id", "notes"}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cols[0].second));
  EXPECT_EQ(std::get<std::string>(cols[1].second), "Sara");
  // Gender is stored as a single letter. std::get throws if the column holds another type, so a
  // NULL here would fail the test as well.
  EXPECT_EQ(std::get<std::string>(cols[2].second), "m");
  EXPECT_EQ(std::get<std::string>(cols[4].second), "29001010123457");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cols[7].second));
}

}  // namespace
}  // namespace vx::db
