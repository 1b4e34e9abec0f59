// The analysis of a mapped sheet in a real store: the duplicate hints of its
// rows among earlier rows and stored patients, its progress, and analysing
// again under other name columns.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "migration_fixture.hpp"
#include "vx/core/search_text.hpp"
#include "vx/dataio/migrate.hpp"
#include "vx/dataio/migrate_review.hpp"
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
  // The differences hold only while the row merges: created as a new
  // patient, or skipped, it names none, counts no warning and is listed only
  // as the duplicate it is.
  const auto shown = [&] { return row_view(session_, session_.rows[0]).issues; };
  EXPECT_EQ(shown(), session_.rows[0].issues);
  EXPECT_EQ(summarize_migration(session_).warnings, 1u);
  EXPECT_EQ(rows_page(session_, "warnings", 0, 50).total, 1u);
  for (const ImportAction other : {ImportAction::Create, ImportAction::Skip}) {
    session_.overrides[session_.rows[0].sheet_row_index + 1] = other;
    EXPECT_EQ(shown(), std::vector<RowIssue>{});
    EXPECT_EQ(summarize_migration(session_).warnings, 0u);
    EXPECT_EQ(rows_page(session_, "warnings", 0, 50).total, 0u);
    EXPECT_EQ(rows_page(session_, "problems", 0, 50).total, 1u);
  }
  session_.overrides.clear();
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

// The earlier row a row is matched with is the best strong match among every
// earlier row sharing its national id, a phone or a name, compared one by
// one: on a sheet of few names, phones, ids and birth dates in many
// combinations, common names included.
TEST_F(XlMigrateAnalysis, TheEarlierRowMatchedIsTheBestOfEveryRowSharingAKey) {
  const std::vector<std::string> names = {"Mona Adel", "mona  ADEL", "Mona Adell", "Tarek Fouad", "منى عادل",
                                          "مني عادل",  "محمد علي",   "ـ"};
  const std::vector<std::string> english = {"", "", "Mona Adel", "Sara Nabil"};
  const std::vector<std::string> phones = {"", "", "01000000001", "01000000002", "01000000003",
                                           "01000000004/01000000001"};
  const std::vector<std::string> ids = {"", "", "", kNid1, "29001010100024", "29502020100035"};
  const std::vector<std::string> births = {"", "01/02/1985", "03/04/1975", "01/01/1990"};
  std::vector<vx::xlsx::Row> sheet;
  for (std::size_t i = 0; i < 400; ++i)
    sheet.push_back(data_row({{kName, names[i % names.size()]},
                              {kNameEn, english[(i / 3) % english.size()]},
                              {kPhone, phones[(i * 7 / 5) % phones.size()]},
                              {kNationalId, ids[(i / 11) % ids.size()]},
                              {kDob, births[(i / 2) % births.size()]}}));
  load_sheet(sheet);
  ASSERT_TRUE(analyze());
  const auto& rows = session_.rows;
  ASSERT_EQ(rows.size(), 400u);

  const auto keys = [](const RowAnalysis& r) {
    std::vector<std::string> k;
    for (const auto* name : {&r.parsed.name_ar, &r.parsed.name_en})
      if (*name) k.push_back(vx::core::normalize_search_text(**name));
    return k;
  };
  const auto share_a_key = [&](const RowAnalysis& a, const RowAnalysis& b) {
    if (a.parsed.national_id && a.parsed.national_id == b.parsed.national_id) return true;
    for (const auto& p : a.parsed.phones)
      if (std::find(b.parsed.phones.begin(), b.parsed.phones.end(), p) != b.parsed.phones.end()) return true;
    const auto ka = keys(a), kb = keys(b);
    return std::any_of(ka.begin(), ka.end(), [&](const std::string& k) { return std::find(kb.begin(), kb.end(), k) != kb.end(); });
  };
  std::size_t matched = 0, by_name_and_birth = 0, certain = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].has_error) continue;
    std::optional<InFileDuplicate> best;
    for (std::size_t j = 0; j < i; ++j) {
      if (rows[j].has_error || !share_a_key(rows[i], rows[j])) continue;
      auto m = compare_rows_for_duplicate(rows[i].probe, rows, j);
      if (m && (!best || std::pair(m->certain, m->score) > std::pair(best->certain, best->score))) best = std::move(m);
    }
    EXPECT_EQ(rows[i].in_file, best) << "row " << i;
    if (!best) continue;
    ++matched;
    certain += best->certain ? 1 : 0;
    const auto has = [&](vx::core::DuplicateReasonKind kind) {
      return std::any_of(best->reasons.begin(), best->reasons.end(), [&](const auto& r) { return r.kind == kind; });
    };
    if (has(vx::core::DuplicateReasonKind::BirthDate) && !has(vx::core::DuplicateReasonKind::Phone) &&
        !has(vx::core::DuplicateReasonKind::NationalId))
      ++by_name_and_birth;
  }
  // The sheet holds every kind of match, not only the easy ones.
  EXPECT_GT(matched, 100u);
  EXPECT_GT(by_name_and_birth, 10u);
  EXPECT_GT(matched - certain, 0u);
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

// A note longer than a workbook cell holds keeps the row out under the fixed
// code, its limit beside it, as the review and the report list it.
TEST_F(XlMigrateAnalysis, ATooLongNoteIsListedUnderItsCodeWithItsLimit) {
  std::string note;
  for (int i = 0; i < 40'000; ++i) note += "م";
  load_sheet({data_row({{kName, "Mona Adel"}, {kCategory, note}}), data_row({{kName, "Tarek"}, {kCategory, "ok"}})});
  Mapping m;
  m.fields = {{ImportField::Name, kName}, {ImportField::Notes, kCategory}};
  ASSERT_TRUE(analyze(m));
  ASSERT_EQ(session_.rows.size(), 2u);
  const auto issues = row_issues(session_, session_.rows[0]);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, "text_too_long");
  EXPECT_EQ(issues[0].limit, 32'767u);
  EXPECT_TRUE(issues[0].error);
  EXPECT_TRUE(session_.rows[0].has_error);
  EXPECT_TRUE(row_issues(session_, session_.rows[1]).empty());
}

}  // namespace
}  // namespace vx::dataio::testing
