// The analysis of a mapped sheet in a real store: the rows it keeps, their
// duplicate hints among earlier rows and stored patients, its progress, and
// that a failed analysis leaves the previous one in place.

#include <gtest/gtest.h>

#include "modules/migration_fixture.hpp"
#include "vx/db/modules/duplicate_detection.hpp"

namespace vx::db::testing {
namespace {

const std::string kNid1 = "29001010123467";
const std::string kNid2 = "29001010155551";

// The rows the review would list, as the interface receives them, one per line.
std::string row_views(const MigrationSession& s) {
  // Each row ends in a line break, so a session without rows gives the empty text.
  std::string out;
  for (const auto& row : s.rows) out += row_view_to_json(row_view(s, row)).dump() + "\n";
  return out;
}

class XlMigrateAnalysis : public MigrationFixture {};

// Every case loads its own sheet into the same session and analyses it again, so rows left from
// the case before would show up in the comparison.
TEST_F(XlMigrateAnalysis, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<vx::xlsx::Row> rows;
    std::string views;
  };
  // Row numbers are those of the sheet, with the header as row 1: the first data row is 2, and a
  // blank row between makes the next one 4. A strong duplicate is skipped by default, while a weak
  // one is still created. The row without a name shows its phone instead, is skipped for the
  // error, and does not count as an earlier match for Omar.
  const std::vector<Case> cases = {
      {"blank rows below the header are no data rows",
       {text_row({"", "  "}), text_row({}), text_row({"\t"})},
       ""},
      {"the same national id twice: the second strongly repeats the first, no store lookup",
       {data_row({{kName, "Mona Adel"}, {kNationalId, kNid1}}),
        text_row({}),
        data_row({{kName, "Mona A."}, {kNationalId, kNid1}})},
       R"({"row":2,"name":"Mona Adel","issues":[],"dup":null,"action":"create","phone":null,"oldNumber":null})"
       "\n"
       R"({"row":4,"name":"Mona A.","issues":[],"dup":{"existing":null,"inFileRow":2,"strong":true,"reasons":[{"kind":"nationalId"}]},"action":"skip","phone":null,"oldNumber":null})"
       "\n"},
      {"a shared phone with another name is flagged only",
       {data_row({{kName, "Karim Nabil"}, {kPhone, "01001234567"}}),
        data_row({{kName, "Salma Fathy"}, {kPhone, "01001234567"}})},
       R"({"row":2,"name":"Karim Nabil","issues":[],"dup":null,"action":"create","phone":"01001234567","oldNumber":null})"
       "\n"
       R"({"row":3,"name":"Salma Fathy","issues":[],"dup":{"existing":null,"inFileRow":2,"strong":false,"reasons":[{"kind":"phone","national":"01001234567"}]},"action":"create","phone":"01001234567","oldNumber":null})"
       "\n"},
      {"of equal strong earlier rows the earliest is named",
       {data_row({{kName, "Hoda Samir"}, {kNationalId, kNid2}}),
        data_row({{kName, "Hoda Samir"}, {kNationalId, kNid2}}),
        data_row({{kName, "Hoda Samir"}, {kNationalId, kNid2}})},
       R"({"row":2,"name":"Hoda Samir","issues":[],"dup":null,"action":"create","phone":null,"oldNumber":null})"
       "\n"
       R"({"row":3,"name":"Hoda Samir","issues":[],"dup":{"existing":null,"inFileRow":2,"strong":true,"reasons":[{"kind":"nationalId"},{"kind":"name","similarity":100},{"kind":"birthDate"}]},"action":"skip","phone":null,"oldNumber":null})"
       "\n"
       R"({"row":4,"name":"Hoda Samir","issues":[],"dup":{"existing":null,"inFileRow":2,"strong":true,"reasons":[{"kind":"nationalId"},{"kind":"name","similarity":100},{"kind":"birthDate"}]},"action":"skip","phone":null,"oldNumber":null})"
       "\n"},
      {"a row without a name is no duplicate and no match for later rows",
       {data_row({{kPhone, "01112223333"}}),
        data_row({{kName, "Omar"}, {kPhone, "01112223333"}})},
       R"({"row":2,"name":"01112223333","issues":[{"code":"name_required","field":"name","error":true}],"dup":null,"action":"skip","phone":"01112223333","oldNumber":null})"
       "\n"
       R"({"row":3,"name":"Omar","issues":[],"dup":null,"action":"create","phone":"01112223333","oldNumber":null})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load_sheet(c.rows);
    auto summary = analyze();
    ASSERT_TRUE(summary) << db_error_display(summary.error());
    EXPECT_EQ(row_views(session_), c.views);
    EXPECT_EQ(summary->rows, session_.rows.size());
    if (c.views.empty()) {
      // With nothing to import all counts are zero, and the next number is still 1.
      EXPECT_EQ(migration_summary_to_json(*summary).dump(),
                R"({"rows":0,"create":0,"merge":0,"skip":0,"errors":0,"warnings":0,"duplicates":0,"softDuplicates":0,)"
                R"("appointments":0,"balances":0,"balanceTotalPt":0,"keptNumbers":0,"renumbered":0,"nextNumber":1,)"
                R"("numberOutliers":[],"numbersConfirmed":false,"blocked":null})");
      // Start and end coincide for an empty sheet, so a single report of 0 out of 0 is expected.
      EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}}));
    }
  }
}

TEST_F(XlMigrateAnalysis, StoredPatientsAndTheEarlierRows) {
  // Phones are stored in international form while the sheet has the national one, so a match shows
  // that the two forms are compared as the same number.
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
  // Merge is set to show its limit: it takes effect for the strong match in the first row, while
  // the weak match in the second is still created.
  m.default_action = ImportAction::Merge;
  auto summary = analyze(m);
  ASSERT_TRUE(summary) << db_error_display(summary.error());
  const auto& rows = session_.rows;
  // Stops here on a wrong count, because the rows are indexed directly below.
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
  // Two ways of counting meet here. The earlier row is Sherif Magdy's: it is sheet row 4, counting
  // the header as 1, but index 2 among the kept rows, which is what other_row holds.
  EXPECT_EQ(rows[3].dup->in_file_row, 4u);
  EXPECT_FALSE(rows[3].dup->strong);
  EXPECT_EQ(rows[3].in_file->other_row, 2u);
  // Strong and weak matches are counted apart: the first row is the one duplicate, the second and
  // fourth are the soft ones. The third has no earlier row or patient to match.
  EXPECT_EQ(summary->duplicates, 1u);
  EXPECT_EQ(summary->soft_duplicates, 2u);
  // Both file numbers come from the stored patients; the sheet's rows give none.
  EXPECT_EQ(session_.existing_numbers, (std::set<std::int64_t>{7, 8}));
  EXPECT_TRUE(session_.is_issuer);
  EXPECT_EQ(session_.default_action, ImportAction::Merge);
}

TEST_F(XlMigrateAnalysis, AStoredPatientOutranksAWeakEarlierRow) {
  add_patient(patient_id(1), {{"name_en", text("Rami Wael")}, {"national_id", text(kNid2)}});
  // The second row matches twice: the row above by phone only, and the stored patient by national
  // id and name.
  load_sheet({
      data_row({{kName, "Ahmed Zaki"}, {kPhone, "01009998888"}}),
      data_row({{kName, "Rami Wael"}, {kPhone, "01009998888"}, {kNationalId, kNid2}}),
  });
  ASSERT_TRUE(analyze());
  const auto& row = session_.rows[1];
  ASSERT_TRUE(row.in_file);
  // The weaker match within the file is still recorded in in_file; only the hint in dup names the
  // stored patient instead.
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
    // Puts one blank row right after Patient 10, so that places in the sheet and places among the
    // kept rows differ from there on.
    if (i == 10) rows.push_back(text_row({" "}));
  }
  load_sheet(rows);
  ASSERT_TRUE(analyze());
  // The total is 250, not 251, as the blank row is not counted. Reports come at the start, after
  // each hundred rows and at the end.
  EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 250}, {100, 250}, {200, 250},
                                                                              {250, 250}}));
  // Counting from 0, the header is 0, patients 0 to 10 are 1 to 11 and the blank row is 12, so
  // Patient 11 is at 13.
  EXPECT_EQ(session_.rows[11].sheet_row_index, 13u);  // the blank row keeps its place in the sheet
}

TEST_F(XlMigrateAnalysis, NameColumnsAndAnalysingAgain) {
  load_sheet({data_row({{kName, "Mona"}, {kPhone, "01001234567"}})});
  Mapping phone_only;
  phone_only.fields = {{ImportField::Phone1, kPhone}};
  // A mapping without a name column is refused before any progress is reported, and the session
  // does not count as analysed.
  auto refused = analyze(phone_only);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "import_needs_name_column");
  EXPECT_TRUE(progress().empty());
  EXPECT_FALSE(session_.analyzed);

  Mapping full_name;
  full_name.fields = {{ImportField::Name, kName}};
  ASSERT_TRUE(analyze(full_name));
  EXPECT_EQ(session_.rows.size(), 1u);
  // Choices are set by hand so that the second run can be seen to clear them, even though its
  // mapping is the same.
  session_.overrides[2] = ImportAction::Skip;
  session_.numbers_confirmed = true;
  ASSERT_TRUE(analyze(full_name));
  EXPECT_TRUE(session_.overrides.empty());
  EXPECT_FALSE(session_.numbers_confirmed);
}

TEST_F(XlMigrateAnalysis, AFailedLookupKeepsThePreviousAnalysis) {
  load_sheet({data_row({{kName, "Mona"}, {kPhone, "01001234567"}})});
  Mapping first = full_mapping();
  first.default_action = ImportAction::Create;
  ASSERT_TRUE(analyze(first));
  // Gives the session state that a successful analysis would clear, so the checks at the end can
  // tell an untouched session from one that was reset.
  session_.overrides[2] = ImportAction::Skip;
  session_.numbers_confirmed = true;
  const auto rows_before = row_views(session_);

  // The reading connection finds a phone table it cannot search.
  {
    // SQLite looks up an unqualified name among temporary objects first, so this view hides the
    // real phone table, and the view has no phone column. Temporary objects belong to one
    // connection, so the lookup fails only on the connection that made the view.
    auto made = db_->lock_reader()->exec("CREATE TEMP VIEW patient_phones AS SELECT 1 AS unrelated");
    ASSERT_TRUE(made) << made.error().describe();
  }
  Mapping second = full_mapping();
  // The second mapping has to differ from the first, or the later comparison could not show which
  // of them the session kept.
  second.keep_old_numbers = true;
  auto failed = analyze(second);
  // Dropped before the result is asserted, so a failing assertion cannot leave the view behind.
  // The temp prefix makes sure that the view is dropped and not the table.
  ASSERT_TRUE(db_->lock_reader()->exec("DROP VIEW temp.patient_phones"));
  ASSERT_FALSE(failed);
  // Rows, mapping, choices and both flags must all be as before: a failed run replaces none of
  // them, not even the mapping it was started with.
  EXPECT_EQ(row_views(session_), rows_before);
  EXPECT_EQ(session_.mapping, first);
  EXPECT_EQ(session_.overrides.size(), 1u);
  EXPECT_TRUE(session_.numbers_confirmed);
  EXPECT_TRUE(session_.analyzed);
}

}  // namespace
}  // namespace vx::db::testing
