// The analysis of a mapped sheet in a real store: the duplicate hints of its
// rows among earlier rows and stored patients, its progress, and analysing
// again under other name columns.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "migration_fixture.hpp"
#include "vx/db/patients/duplicate_detection.hpp"

namespace vx::dataio::testing {
namespace {

class XlMigrateAnalysis : public MigrationFixture {};

TEST_F(XlMigrateAnalysis, StoredPatientsAndTheEarlierRows) {
  add_patient(patient_id(1), {{"name_en", text("Mona Adel")}, {"national_id", text(kNid1)}, {"file_number", integer(7)}},
              {"+201001234567"});
  add_patient(patient_id(2), {{"name_en", text("Tarek Fouad")}, {"file_number", integer(8)}}, {"+201223334444"});
  load_sheet({
      data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}, {kPhone, "01001234567"}}),
      data_row({{kName, "Laila Hassan"}, {kPhone, "01223334444"}}),
      data_row({{kName, "Sherif Magdy"}, {kPhone, "01550001111"}}),
      data_row({{kName, "Nour Ali"}, {kPhone, "01550001111"}, {kNationalId, kNid2}}),
  });
  Mapping m = full_mapping();
  m.default_action = ImportAction::Merge;
  auto summary = analyze(m);
  ASSERT_TRUE(summary) << db_error_display(summary.error());
  const auto& rows = session_.rows;
  ASSERT_EQ(rows.size(), 4u);
  // National id and phone: the stored patient, strongly, merged by default.
  ASSERT_TRUE(rows[0].existing);
  EXPECT_EQ(rows[0].existing->patient_id, patient_id(1));
  EXPECT_TRUE(rows[0].dup->strong);
  EXPECT_EQ(rows[0].dup->existing->id, patient_id(1));
  EXPECT_EQ(row_action(session_, rows[0]), ImportAction::Merge);
  // The phone alone: a soft hint on the stored patient, created by default.
  ASSERT_TRUE(rows[1].existing);
  EXPECT_EQ(rows[1].existing->patient_id, patient_id(2));
  EXPECT_FALSE(rows[1].dup->strong);
  EXPECT_EQ(row_action(session_, rows[1]), ImportAction::Create);
  EXPECT_EQ(duplicate_reasons_to_json(rows[1].dup->reasons).dump(), R"([{"kind":"phone","national":"01223334444"}])");
  // An earlier row by phone only, no stored match: the row is named, not strongly.
  EXPECT_FALSE(rows[3].existing);
  EXPECT_EQ(rows[3].dup->in_file_row, 4u);
  EXPECT_FALSE(rows[3].dup->strong);
  EXPECT_EQ(rows[3].in_file->other_row, 2u);
  EXPECT_EQ(summary->duplicates, 1u);
  EXPECT_EQ(summary->soft_duplicates, 2u);
  EXPECT_EQ(session_.existing_numbers, (std::set<std::int64_t>{7, 8}));
  EXPECT_TRUE(session_.is_issuer);
  EXPECT_EQ(session_.default_action, ImportAction::Merge);
}

// A merge writes only what the file leaves blank, so the review names the
// name and birth date the file holds otherwise; spellings that search alike
// are no difference.
TEST_F(XlMigrateAnalysis, AMatchedFileWithAnotherNameOrBirthDateIsNamed) {
  add_patient(patient_id(1), {{"name_en", text("Mona Adel")}, {"name_ar", text("منى عادل")},
                              {"national_id", text(kNid1)}, {"date_of_birth", text("1991-02-03")}});
  load_sheet({
      data_row({{kName, "منى عادل"}, {kNameEn, "Mona Samir"}, {kNationalId, kNid1}, {kDob, "01/01/1990"}}),
  });
  Mapping m = full_mapping();
  m.default_action = ImportAction::Merge;
  ASSERT_TRUE(analyze(m));
  ASSERT_EQ(session_.rows.size(), 1u);
  ASSERT_TRUE(session_.rows[0].existing);
  EXPECT_EQ(session_.rows[0].issues, (std::vector<RowIssue>{{"differs_from_file", ImportField::NameEn, false},
                                                            {"differs_from_file", ImportField::Dob, false}}));
  // The names only in another letter case; the birth date the national id gives still differs.
  load_sheet({data_row({{kName, "منى عادل"}, {kNameEn, "MONA ADEL"}, {kNationalId, kNid1}})});
  ASSERT_TRUE(analyze(m));
  ASSERT_EQ(session_.rows.size(), 1u);
  ASSERT_TRUE(session_.rows[0].existing);
  EXPECT_EQ(session_.rows[0].issues, (std::vector<RowIssue>{{"differs_from_file", ImportField::Dob, false}}));
}

TEST_F(XlMigrateAnalysis, AStoredPatientOutranksAWeakEarlierRow) {
  add_patient(patient_id(1), {{"name_en", text("Rami Wael")}, {"national_id", text(kNid2)}});
  load_sheet({
      data_row({{kName, "Ahmed Zaki"}, {kPhone, "01009998888"}}),
      data_row({{kName, "Rami Wael"}, {kPhone, "01009998888"}, {kNationalId, kNid2}}),
  });
  ASSERT_TRUE(analyze());
  const auto& row = session_.rows[1];
  ASSERT_TRUE(row.in_file);
  EXPECT_FALSE(row.in_file->certain);
  ASSERT_TRUE(row.dup && row.dup->existing);
  EXPECT_EQ(row.dup->existing->id, patient_id(1));
  EXPECT_FALSE(row.dup->in_file_row);
  EXPECT_TRUE(row.dup->strong);
}

TEST_F(XlMigrateAnalysis, ProgressEveryHundredRowsAndAtTheEnd) {
  std::vector<vx::xlsx::Row> rows;
  for (int i = 0; i < 250; ++i) {
    rows.push_back(data_row({{kName, "Patient " + std::to_string(i)}}));
    if (i == 10) rows.push_back(text_row({" "}));
  }
  load_sheet(rows);
  ASSERT_TRUE(analyze());
  EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 250}, {100, 250}, {200, 250},
                                                                              {250, 250}}));
  EXPECT_EQ(session_.rows[11].sheet_row_index, 13u);  // the blank row keeps its place in the sheet
}

TEST_F(XlMigrateAnalysis, NameColumnsAndAnalysingAgain) {
  load_sheet({data_row({{kName, "Mona"}, {kPhone, "01001234567"}})});
  Mapping phone_only;
  phone_only.fields = {{ImportField::Phone1, kPhone}};
  auto refused = analyze(phone_only);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "import_needs_name_column");
  EXPECT_TRUE(progress().empty());
  EXPECT_FALSE(session_.analyzed);

  Mapping full_name;
  full_name.fields = {{ImportField::Name, kName}};
  ASSERT_TRUE(analyze(full_name));
  EXPECT_EQ(session_.rows.size(), 1u);
  session_.overrides[2] = ImportAction::Skip;
  session_.numbers_confirmed = true;
  ASSERT_TRUE(analyze(full_name));
  EXPECT_TRUE(session_.overrides.empty());
  EXPECT_FALSE(session_.numbers_confirmed);
}

}  // namespace
}  // namespace vx::dataio::testing
