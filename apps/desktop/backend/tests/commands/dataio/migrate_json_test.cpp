// The migration wizard's rows, summary and pages as the interface receives
// them: the rows an analysis keeps with their duplicate hints, a failed
// analysis leaving the previous rows in place, and the review's row views.

#include <gtest/gtest.h>

#include "commands/dataio/migrate_json.hpp"
#include "commands/shared/patient_brief_json.hpp"
#include "migration_fixture.hpp"
#include "migration_rows.hpp"
#include "vx/db/patients/duplicate_detection.hpp"

namespace vx::dataio::testing {
namespace {

using vx::app::migration_summary_to_json;
using vx::app::patient_brief_to_json;
using vx::app::row_view_to_json;
using vx::app::rows_page_to_json;
using namespace vx::xlsx;
using vx::core::DuplicateReason;

// The rows the review would list, as the interface receives them, one per line.
std::string row_views(const MigrationSession& s) {
  // Each line ends with a newline, the last one included, so a session without rows gives an empty
  // string. EdgeCases relies on that to recognise its blank case.
  std::string out;
  for (const auto& row : s.rows) out += row_view_to_json(row_view(s, row)).dump() + "\n";
  return out;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own. They share its
// session_, which analyze() fills and row_views() reads.
class XlMigrateAnalysis : public MigrationFixture {};

TEST_F(XlMigrateAnalysis, EdgeCases) {
  // `rows` are the data rows handed to load_sheet, and `views` is the exact text row_views() must
  // give after the analysis.
  struct Case {
    const char* what;
    std::vector<vx::xlsx::Row> rows;
    std::string views;
  };
  // Row numbers count sheet rows from 1 with the header as row 1, so the first data row is 2.
  // Blank rows are dropped but keep their number: with one between them, the two Mona rows are 2
  // and 4. A strong duplicate turns the action to skip, while a weak one, such as a shared phone
  // under another name, leaves it at create. The nameless row is listed under its phone number,
  // and the next row with the same phone gets no hint from it.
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
  // The cases run one after another on the same session_, so rows left over from an earlier case
  // would show up in the compared text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load_sheet(c.rows);
    auto summary = analyze();
    ASSERT_TRUE(summary) << db_error_display(summary.error());
    EXPECT_EQ(row_views(session_), c.views);
    EXPECT_EQ(summary->rows, session_.rows.size());
    // Only the blank case expects no views. It pins the whole summary, where nextNumber is 1
    // although there is nothing to import.
    if (c.views.empty()) {
      EXPECT_EQ(migration_summary_to_json(*summary).dump(),
                R"({"rows":0,"create":0,"merge":0,"skip":0,"errors":0,"warnings":0,"duplicates":0,"softDuplicates":0,)"
                R"("appointments":0,"balances":0,"balanceTotalPt":0,"keptNumbers":0,"renumbered":0,"nextNumber":1,)"
                R"("numberOutliers":[],"numbersConfirmed":false,"blocked":null,"unmappedNames":[]})");
      // Even with no data rows the progress is reported once, as 0 of 0.
      EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}}));
    }
  }
}

TEST_F(XlMigrateAnalysis, AFailedLookupKeepsThePreviousAnalysis) {
  // The row needs a phone number, because it is the phone lookup that is made to fail further
  // down.
  load_sheet({data_row({{kName, "Mona"}, {kPhone, "01001234567"}})});
  Mapping first = full_mapping();
  first.default_action = ImportAction::Create;
  ASSERT_TRUE(analyze(first));
  // These are choices made on top of the first analysis. A second run that cleared the session
  // before its lookups had succeeded would lose them.
  session_.overrides[2] = ImportAction::Skip;
  session_.numbers_confirmed = true;
  // Taken after the override is set, so that the texts before and after the failure are made under
  // the same choices.
  const auto rows_before = row_views(session_);

  // The reading connection finds a phone table it cannot search.
  {
    // In SQLite an unqualified name is looked up in the temp schema first, so this view hides the
    // real patient_phones table, for this connection only. It has a single unrelated column, so a
    // query that names the table's real columns fails.
    auto made = db_->lock_reader()->exec("CREATE TEMP VIEW patient_phones AS SELECT 1 AS unrelated");
    ASSERT_TRUE(made) << made.error().describe();
  }
  // Built anew and given a setting of its own, so that a failed run which had already stored its
  // mapping would show up in the comparison with `first`.
  Mapping second = full_mapping();
  second.keep_old_numbers = true;
  auto failed = analyze(second);
  // The view is dropped before `failed` is checked, because a failing ASSERT returns at once and
  // would leave the view in place. The `temp.` prefix makes sure that the view is meant.
  ASSERT_TRUE(db_->lock_reader()->exec("DROP VIEW temp.patient_phones"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(row_views(session_), rows_before);
  EXPECT_EQ(session_.mapping, first);
  EXPECT_EQ(session_.overrides.size(), 1u);
  EXPECT_TRUE(session_.numbers_confirmed);
  EXPECT_TRUE(session_.analyzed);
}

TEST(XlMigrateReview, RowViewsAndPages) {
  MigrationSession s;
  // Sheet indexes count from 0 here and views from 1: index 0 is the header, index 1 an empty row,
  // and index 2 is shown as row 3. The rows at 7 and 9 lie beyond this sheet, so their views come
  // from the parsed values alone.
  s.sheets = {ReadSheet{"s", false,
                        {Row{Text{"Name"}}, Row{}, Row{Empty{}, Text{" "}, Number{5}, Text{"abc"}, Text{"def"}}}}};
  // With no parsed name the view falls back to the sheet's cells. Blank ones are passed over and
  // the first two others are joined: empty, " ", 5, "abc", "def" gives "5 abc".
  RowAnalysis unnamed = with_error(row_at(2));
  unnamed.parsed.name_en.reset();
  // Its sheet row has no cells at all, so the fallback finds nothing and the name is empty.
  RowAnalysis lone = row_at(1);
  lone.parsed.name_en.reset();
  RowAnalysis full = strong_existing(row_at(7, "0042"));
  full.parsed.name_ar = "كريم";
  // Only the first phone is shown, in national form: +201001234567 becomes 01001234567.
  full.parsed.phones = {"+201001234567", "+201112223333"};
  full.dup->existing->file_number = 12;
  full.dup->reasons = {DuplicateReason::phone("01001234567"), DuplicateReason::name(100)};
  // The three issues cover the forms of the JSON: with a field, with none (null), and with an
  // amount, where `amountPt` is written for that issue alone.
  full.issues = {{"invalid_gender", ImportField::Gender, false},
                 {"import_oops", std::nullopt, true},
                 {"credit_not_imported", ImportField::OpeningBalance, false, 30000}};
  // The issues are assigned directly, so the flag is set by hand to agree with the error among
  // them.
  full.has_error = true;
  RowAnalysis odd_phone = row_at(9);
  // A number that is not in the +20 form is shown as it stands.
  odd_phone.parsed.phones = {"12345"};
  odd_phone.dup = DupHint{std::nullopt, 8, false, {DuplicateReason::birth_date()}};
  s.rows = {unnamed, lone, full, odd_phone};

  // The brief and the reasons come from their own writers, so the comparison below checks where
  // they are placed and not how they are formed.
  const std::string brief = patient_brief_to_json(*full.dup->existing).dump();
  const std::string reasons = duplicate_reasons_to_json(full.dup->reasons).dump();
  EXPECT_EQ(row_view_to_json(row_view(s, full)).dump(),
            R"({"row":8,"name":"كريم","issues":[{"code":"invalid_gender","field":"gender","error":false},)"
            R"({"code":"import_oops","field":null,"error":true},)"
            R"({"code":"credit_not_imported","field":"openingBalance","error":false,"amountPt":30000}],"dup":{"existing":)" + brief +
                R"(,"inFileRow":null,"strong":true,"reasons":)" + reasons +
                R"(},"action":"skip","phone":"01001234567","oldNumber":"0042"})");
  EXPECT_EQ(row_view_to_json(row_view(s, unnamed)).dump(),
            R"({"row":3,"name":"5 abc","issues":[{"code":"name_required","field":"name","error":true}],"dup":null,)"
            R"("action":"skip","phone":null,"oldNumber":null})");
  EXPECT_EQ(row_view(s, lone).name, "");
  EXPECT_EQ(row_view(s, odd_phone).phone, "12345");

  // Collects the row numbers of one page in the order the page gives them, so the checks cover
  // order as well as membership.
  const auto rows_of = [&](std::string_view filter, std::uint64_t offset = 0, std::uint64_t limit = 50) {
    std::vector<std::uint64_t> out;
    for (const auto& v : rows_page(s, filter, offset, limit).rows) out.push_back(v.row);
    return out;
  };
  using N = std::vector<std::uint64_t>;
  // The page follows the order of s.rows and does not sort by row number.
  EXPECT_EQ(rows_of("all"), (N{3, 2, 8, 10}));
  EXPECT_EQ(rows_of("ALL"), (N{3, 2, 8, 10}));
  // Row 10 has no issue and counts as a problem through its weak duplicate alone.
  EXPECT_EQ(rows_of("problems"), (N{3, 8, 10}));
  EXPECT_EQ(rows_of("errors"), (N{3, 8}));
  // Row 3 is listed although its only issue is an error.
  EXPECT_EQ(rows_of("warnings"), (N{3, 8}));
  // Strong and weak duplicates are kept apart: row 8 matches a stored patient strongly, row 10 is
  // a weak match and appears only under `soft`.
  EXPECT_EQ(rows_of("duplicates"), (N{8}));
  EXPECT_EQ(rows_of("soft"), (N{10}));
  EXPECT_EQ(rows_of("all", 1, 2), (N{2, 8}));
  // An offset at or past the end gives an empty page, but the total still counts every row the
  // filter matches.
  EXPECT_EQ(rows_page_to_json(rows_page(s, "all", 4, 50)).dump(), R"({"rows":[],"total":4})");
  EXPECT_EQ(rows_page(s, "errors", 99, 50).total, 2u);

  // More rows than a page may hold: a limit of 1000 is cut to 500, while the total stays 600.
  s.rows.assign(600, row_at(1));
  const auto big = rows_page(s, "all", 0, 1000);
  EXPECT_EQ(big.rows.size(), 500u);
  EXPECT_EQ(big.total, 600u);
}

}  // namespace
}  // namespace vx::dataio::testing
