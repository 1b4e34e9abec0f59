// The rules of new and changed rows of the editable export sheets, and the
// reading of a patients row into the patient form.

#include "vx/dataio/row_rules.hpp"

#include <gtest/gtest.h>

namespace vx::dataio {
namespace {

// 2026-06-01 UTC.
const vx::platform::ManualClock kClock(1'780'272'000'000);

// The row texts of `sheet` with the given columns set, the rest empty.
std::vector<std::string> row_of(std::string_view sheet, const std::vector<std::pair<std::string_view, std::string>>& set) {
  // The result is dereferenced unchecked, and find_sheet_spec answers null for an unknown key, so
  // `sheet` must be a key of the catalogue.
  const auto& spec = *find_sheet_spec(sheet);
  // One text per column in the order of the spec, which is how the row functions pair texts with
  // columns.
  std::vector<std::string> texts(spec.columns.size());
  // A key that no column has is passed over without a failure. A misspelt key in a case therefore
  // leaves its cell empty, and the case then tests something else.
  for (const auto& [key, value] : set)
    for (std::size_t i = 0; i < spec.columns.size(); ++i)
      if (spec.columns[i].key == key) texts[i] = value;
  return texts;
}

// Latin words match in either case, and Arabic ones in several spellings of the alef and the last
// letter. An empty cell is no error: it reads as no gender. The refused list shows that close
// words do not pass: "man" and "woman" fail although their Arabic counterparts "رجل" and "سيدة"
// are taken.
TEST(ReadPatientRow, GenderWordsOfTheExportOnly) {
  const std::vector<std::pair<std::string, std::optional<PatientGender>>> ok = {
      {"Male", PatientGender::Male},     {"MALE", PatientGender::Male},     {"M", PatientGender::Male},
      {"m", PatientGender::Male},        {"ذكر", PatientGender::Male},      {"رجل", PatientGender::Male},
      {"ذ", PatientGender::Male},        {"Female", PatientGender::Female}, {"F", PatientGender::Female},
      {"أنثى", PatientGender::Female},   {"انثى", PatientGender::Female},   {"أنثي", PatientGender::Female},
      {"سيدة", PatientGender::Female},   {"امرأة", PatientGender::Female},  {"أ", PatientGender::Female},
      {"ا", PatientGender::Female},      {"إ", PatientGender::Female},      {"", std::nullopt},
  };
  const auto& cols = find_sheet_spec("patients")->columns;
  for (const auto& [word, want] : ok) {
    auto input = read_patient_row(cols, row_of("patients", {{"gender", word}}), std::nullopt);
    // A fatal check, since the next line dereferences the result and would have nothing to read
    // after a refusal.
    ASSERT_TRUE(input) << word;
    EXPECT_EQ(input->gender, want) << word;
  }
  for (std::string word : {"woman", "man", "ولد", "بنت", "1", "2", "x"}) {
    auto input = read_patient_row(cols, row_of("patients", {{"gender", word}}), std::nullopt);
    ASSERT_FALSE(input) << word;
    EXPECT_EQ(input.error(), "invalid_gender");
  }
}

// The category id is handed in by the caller and not looked up here: the cell says "VIP" while the
// form carries "cat-1".
TEST(ReadPatientRow, FieldsAndPhonesFromTheCanonicalTexts) {
  const auto& cols = find_sheet_spec("patients")->columns;
  auto input = read_patient_row(cols,
                                row_of("patients", {{"name_en", "Sara Adel"},
                                                    {"phones", "+201012345678;+201198765432"},
                                                    {"date_of_birth", "1990-05-01"},
                                                    {"address", "Giza"},
                                                    {"category", "VIP"},
                                                    {"legacy_file_number", "A-7"}}),
                                std::string("cat-1"));
  ASSERT_TRUE(input);
  // Empty cells become absent values, not empty strings, which is why the name and notes are
  // tested for presence.
  EXPECT_FALSE(input->name_ar);
  EXPECT_EQ(input->name_en, "Sara Adel");
  EXPECT_EQ(input->date_of_birth, "1990-05-01");
  EXPECT_EQ(input->address, "Giza");
  EXPECT_FALSE(input->notes);
  EXPECT_EQ(input->category_id, "cat-1");
  // The list is split at the semicolon and keeps its order. The size is a fatal check because both
  // entries are indexed next.
  ASSERT_EQ(input->phones.size(), 2u);
  EXPECT_EQ(input->phones[0].number, "+201012345678");
  EXPECT_EQ(input->phones[1].number, "+201198765432");
  EXPECT_FALSE(input->phones[0].label);
  // Empty pieces are dropped, so a lone separator gives no phones instead of two blank ones.
  for (std::string phones : {"", ";"}) {
    auto none = read_patient_row(cols, row_of("patients", {{"name_en", "A"}, {"phones", phones}}), std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->phones.empty()) << phones;
  }
  // Pieces are taken as they are: the canonical list is already trimmed.
  auto spaced = read_patient_row(cols, row_of("patients", {{"phones", " +2010;x"}}), std::nullopt);
  // The piece "x" does not make the reading fail. Whether a phone is valid is decided by
  // check_sheet_row, which answers "invalid_phone" for "12" further down.
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->phones[0].number, " +2010");
}

// The issue code of the first rule the row breaks, or none.
std::optional<std::string> code_of(const std::optional<RowProblem>& problem) {
  // Only the code is kept, so cases that use this helper say nothing about the limit stored beside
  // it.
  if (!problem) return std::nullopt;
  return problem->code;
}

// Columns not named in `set` are empty in the row, and an empty `want` means that the row is
// accepted.
struct RuleCase {
  std::string_view sheet;
  std::vector<std::pair<std::string_view, std::string>> set;
  std::optional<std::string> want;
};

// Rows that break two rules pin the order of the checks. A doctor with a bad colour and no name
// gets "name_required", and a catalog row with scope "x" and price -100 gets "invalid_scope".
// Moving a rule changes which code the user sees, even if the same rows are still refused.
TEST(CheckSheetRow, FirstFailingRuleWins) {
  // Bounds are tested on both sides: a duration passes at 1 and 480 and fails at 0 and 481, and a
  // price passes at 0 and fails at -1. A colour is a hash sign and six hex digits in either case,
  // or empty. Scopes match by exact case, so "Tooth" fails. A name made only of direction marks or
  // white space counts as missing. A duration of "+" holds no number, so the range rule does not
  // apply. The year 2030 is in the future because the fixed clock stands in 2026.
  const std::vector<RuleCase> cases = {
      {"chairs", {{"name_en", "Chair 1"}}, std::nullopt},
      {"chairs", {}, "name_required"},
      // Tabs and line ends fold to a space; the other controls are refused.
      {"chairs", {{"name_en", "Chair\n1"}}, std::nullopt},
      {"chairs", {{"name_ar", "كرسي\t1"}, {"name_en", "Chair 1"}}, std::nullopt},
      {"chairs", {{"name_en", "\u202E\u2066"}}, "name_required"},
      {"chairs", {{"name_en", "\t\n"}}, "name_required"},
      {"doctors", {{"name_en", "Dr\x1b[2J"}, {"color", "#1A2b3C"}}, "text_not_one_line"},
      {"chairs", {{"name_en", "Chair\x07"}}, "text_not_one_line"},
      {"catalog", {{"name_en", "Scaling\u2028deep"}}, std::nullopt},
      {"patients", {{"name_en", "Sara\r\nAli"}}, std::nullopt},
      {"patients", {{"name_en", "Sara\x01"}}, "text_not_one_line"},
      {"doctors", {{"color", "bad"}}, "name_required"},
      {"doctors", {{"name_ar", "د. علي"}, {"color", "#1A2b3C"}}, std::nullopt},
      {"doctors", {{"name_ar", "د. علي"}, {"color", "1A2B3C"}}, "invalid_color"},
      {"doctors", {{"name_ar", "د. علي"}, {"color", "#12345"}}, "invalid_color"},
      {"doctors", {{"name_ar", "د. علي"}, {"color", "#1234567"}}, "invalid_color"},
      {"doctors", {{"name_ar", "د. علي"}, {"color", "#12345G"}}, "invalid_color"},
      {"doctors", {{"name_ar", "د. علي"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"scope", "Tooth"}}, "invalid_scope"},
      {"catalog", {{"name_en", "Scaling"}, {"scope", "jaw"}}, "invalid_scope"},
      {"catalog", {{"name_en", "Scaling"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"scope", "mouth"}, {"chart_effect", "extraction_needed"}},
       "invalid_chart_effect"},
      {"catalog", {{"name_en", "Scaling"}, {"chart_effect", "rct"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"scope", "x"}, {"price", "-100"}}, "invalid_scope"},
      {"catalog", {{"name_en", "Scaling"}, {"price", "-1"}}, "invalid_price"},
      {"catalog", {{"name_en", "Scaling"}, {"price", "0"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"price", "+0"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"price", "9223372036854775807"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"duration_min", "0"}}, "invalid_duration"},
      {"catalog", {{"name_en", "Scaling"}, {"duration_min", "481"}}, "invalid_duration"},
      {"catalog", {{"name_en", "Scaling"}, {"duration_min", "-5"}}, "invalid_duration"},
      {"catalog", {{"name_en", "Scaling"}, {"duration_min", "1"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"duration_min", "480"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"duration_min", "+30"}}, std::nullopt},
      {"catalog", {{"name_en", "Scaling"}, {"duration_min", "+"}}, std::nullopt},
      {"appointments", {{"reason", "x"}}, std::nullopt},
      {"invoices", {}, std::nullopt},
      {"patients", {{"name_en", "Sara"}, {"date_of_birth", "2030-01-01"}}, "birth_date_in_future"},
      {"patients", {{"name_en", "Sara"}, {"date_of_birth", "1990-02-30"}}, "invalid_birth_date"},
      {"patients", {{"name_en", "Sara"}, {"national_id", "123"}}, "invalid_national_id"},
      {"patients", {{"name_en", "Sara"}, {"phones", "12"}}, "invalid_phone"},
      {"patients", {{"gender", "m"}}, "name_required"},
      {"patients", {{"name_en", "Sara"}, {"gender", "woman"}}, "invalid_gender"},
      {"patients", {{"name_en", "Sara"}, {"gender", "f"}, {"phones", "+201012345678"}}, std::nullopt},
  };
  // The case number in the message is the distance of `c` from the start of the vector, so `c` has
  // to stay a reference; a copy would lie outside it.
  for (const auto& c : cases)
    EXPECT_EQ(code_of(check_sheet_row(*find_sheet_spec(c.sheet), row_of(c.sheet, c.set), kClock)), c.want)
        << c.sheet << " case " << (&c - cases.data());
}

// The last argument says whether a scope is needed. The same row, with its scope column present
// but empty, passes with false and fails with true. The table above leaves the argument out, and
// there an empty scope is accepted.
TEST(CheckSheetRow, AnEmptiedScopeIsRefusedOnlyWhereTheStoreNeedsOne) {
  const auto& catalog = *find_sheet_spec("catalog");
  const auto row = row_of("catalog", {{"name_en", "Scaling"}});
  EXPECT_EQ(check_sheet_row(catalog, row, kClock, false), std::nullopt);
  EXPECT_EQ(code_of(check_sheet_row(catalog, row, kClock, true)), "invalid_scope");
  // The name rule still answers first when a scope is demanded.
  EXPECT_EQ(code_of(check_sheet_row(catalog, row_of("catalog", {{"scope", "arch"}}), kClock, true)), "name_required");
}

// These specs are built by hand with a single column each, and the row has one text to match. A
// column that is not there differs from one that is empty: most rules need their column to apply,
// but the name rule does not.
TEST(CheckSheetRow, AMissingColumnSkipsItsRuleButNamesAreRequired) {
  const SheetColumn only_colour[] = {{"color", "t.color", "color", 10, SheetColumnKind::Text}};
  const SheetSpec doctors{"doctors", "doctors", "", "", only_colour, SheetMode::Editable};
  // The colour is valid, so the refusal can come only from the absence of both name columns.
  EXPECT_EQ(code_of(check_sheet_row(doctors, std::vector<std::string>{"#000000"}, kClock)), "name_required");
  const SheetColumn names_only[] = {{"name_en", "t.name_en", "name_en", 10, SheetColumnKind::Text}};
  const SheetSpec catalog{"catalog", "procedures_catalog", "", "", names_only, SheetMode::Editable};
  // Even with a scope demanded, a sheet without that column passes, whereas an empty scope cell
  // was refused in the test before.
  EXPECT_EQ(check_sheet_row(catalog, std::vector<std::string>{"X"}, kClock, true), std::nullopt);
}

// A text past its bound is listed under the fixed code, its limit beside it:
// a patient's note by what a workbook cell holds, a name by a name's bound.
TEST(CheckSheetRow, ATooLongTextKeepsItsCodeAndNamesItsLimit) {
  struct Case {
    std::string_view sheet;
    std::vector<std::pair<std::string_view, std::string>> set;
    // An empty code here stands for an accepted row, as RowProblem has no other way to say so in
    // the table.
    RowProblem want;
  };
  // Both limits are inclusive: 200 characters pass for a name and 201 fail, and an address of
  // exactly 32,767 passes. The 100,000 character name still reports 200, its own bound and not
  // that of a cell. The fills are ASCII, so bytes and characters count alike here.
  const std::vector<Case> cases = {
      {"patients", {{"name_en", "Sara"}, {"notes", std::string(40'000, 'n')}}, {"text_too_long", 32'767}},
      {"patients", {{"name_en", "Sara"}, {"address", std::string(32'767, 'a')}}, {}},
      {"chairs", {{"name_en", std::string(201, 'c')}}, {"text_too_long", 200}},
      {"chairs", {{"name_en", std::string(200, 'c')}}, {}},
      {"doctors", {{"name_ar", std::string(100'000, 'd')}}, {"text_too_long", 200}},
      {"catalog", {{"name_en", "Scaling"}, {"name_ar", std::string(201, 's')}}, {"text_too_long", 200}},
  };
  for (const auto& c : cases) {
    const auto problem = check_sheet_row(*find_sheet_spec(c.sheet), row_of(c.sheet, c.set), kClock);
    // Accepted rows are compared with nullopt, since a default RowProblem is not the same as no
    // problem. The others compare code and limit together.
    if (c.want.code.empty())
      EXPECT_EQ(problem, std::nullopt) << c.sheet << " case " << (&c - cases.data());
    else
      EXPECT_EQ(problem, c.want) << c.sheet << " case " << (&c - cases.data());
  }
}

}  // namespace
}  // namespace vx::dataio
