// The review of an analysed migration: row actions, the summary's counts,
// numbers and blocking code, and the row list as the interface receives it.

#include "vx/db/modules/xl_migrate_review.hpp"

#include <gtest/gtest.h>

#include "vx/db/modules/duplicate_detection.hpp"

namespace vx::db {
namespace {

using namespace vx::xlsx;
using vx::core::DuplicateReason;

// The index counts sheet rows from zero, while views, outliers and overrides use the number one
// higher: row_at(5) is row 6. An English name is filled in, so a test that needs a nameless row
// has to reset it. The old number stays raw text, which lets tests pass "0012" or "x7".
RowAnalysis row_at(std::uint64_t sheet_row_index, std::optional<std::string> old_number = {}) {
  RowAnalysis r;
  r.sheet_row_index = sheet_row_index;
  r.parsed.name_en = "Patient " + std::to_string(sheet_row_index);
  r.parsed.legacy_file_number = std::move(old_number);
  return r;
}

// Sets the issue and the has_error flag together, because the flag is a separate field that
// pushing an issue does not change. Taking the row by value lets the helpers nest around row_at.
RowAnalysis with_error(RowAnalysis r) {
  r.issues.push_back({"name_required", ImportField::Name, true});
  r.has_error = true;
  return r;
}

// The hint is strong but carries no stored patient, only an earlier row of the same file. A merge
// therefore has no target here, and row_action turns it into a skip.
RowAnalysis strong_in_file(RowAnalysis r) {
  r.dup = DupHint{std::nullopt, 1, true, {DuplicateReason::national_id()}};
  r.in_file = InFileDuplicate{0, 1000, true, {DuplicateReason::national_id()}};
  return r;
}

// The stored patient's id goes into both the hint's brief and the existing match, and the two must
// agree on "p-1". This is the row shape for which a merge is possible.
RowAnalysis strong_existing(RowAnalysis r) {
  PatientBrief brief;
  brief.id = "p-1";
  r.dup = DupHint{brief, std::nullopt, true, {DuplicateReason::national_id()}};
  r.existing = ExistingMatch{"p-1", 1000, {DuplicateReason::national_id()}};
  return r;
}

// Builds a session that keeps old numbers on a device that issues them, so neither setting gets in
// the way of the number checks. The rows get no overrides, and those without a strong hint are
// created whatever the default action is.
MigrationSession keeping(std::vector<RowAnalysis> rows, std::set<std::int64_t> existing, std::int64_t last) {
  MigrationSession s;
  s.mapping = Mapping{};
  s.mapping->keep_old_numbers = true;
  s.rows = std::move(rows);
  s.existing_numbers = std::move(existing);
  s.last_issued = last;
  s.is_issuer = true;
  return s;
}

TEST(XlMigrateReview, RowActions) {
  RowAnalysis soft = row_at(5);
  soft.dup = DupHint{std::nullopt, 1, false, {DuplicateReason::name(90)}};
  struct Case {
    const char* what;
    RowAnalysis row;
    ImportAction default_action;
    std::optional<ImportAction> override_action;
    ImportAction expected;
  };
  // The cases fix an order of precedence. An error beats the user's choice, the user's choice
  // beats the default, and the default counts only for a strong hint: without a hint, or with a
  // soft one, the row is created even when the default is Skip. Merge, chosen or default, holds
  // only with a stored patient and otherwise becomes Skip.
  const std::vector<Case> cases = {
      {"an error, whatever the choice", with_error(row_at(5)), ImportAction::Create, ImportAction::Create,
       ImportAction::Skip},
      {"merge without a stored patient", strong_in_file(row_at(5)), ImportAction::Skip, ImportAction::Merge,
       ImportAction::Skip},
      {"merge into a stored patient", strong_existing(row_at(5)), ImportAction::Skip, ImportAction::Merge,
       ImportAction::Merge},
      {"the user's skip", row_at(5), ImportAction::Create, ImportAction::Skip, ImportAction::Skip},
      {"no hint", row_at(5), ImportAction::Skip, std::nullopt, ImportAction::Create},
      {"a soft hint", soft, ImportAction::Skip, std::nullopt, ImportAction::Create},
      {"a strong hint, default skip", strong_existing(row_at(5)), ImportAction::Skip, std::nullopt, ImportAction::Skip},
      {"default merge on an earlier row", strong_in_file(row_at(5)), ImportAction::Merge, std::nullopt,
       ImportAction::Skip},
      {"default merge on a stored patient", strong_existing(row_at(5)), ImportAction::Merge, std::nullopt,
       ImportAction::Merge},
      {"default create", strong_in_file(row_at(5)), ImportAction::Create, std::nullopt, ImportAction::Create},
  };
  for (const auto& c : cases) {
    MigrationSession s;
    s.default_action = c.default_action;
    // Overrides are keyed by the row number counted from one, so the row with index 5 is found
    // under 6.
    if (c.override_action) s.overrides[6] = *c.override_action;
    s.overrides[99] = ImportAction::Merge;  // a row number no row has
    EXPECT_EQ(row_action(s, c.row), c.expected) << c.what;
  }
}

TEST(XlMigrateReview, KeptNumbersAndOutliers) {
  std::set<std::int64_t> up_to_500;
  for (int n = 1; n <= 500; ++n) up_to_500.insert(n);
  // 501 directly follows the existing 500 and is unremarkable. 5000 lies 4499 above 501, so it is
  // reported as row 3 (index 2), with its number and the highest number below it. New numbers then
  // start after the largest kept one, at 5001.
  auto s = keeping({row_at(1, "501"), row_at(2, "5000")}, up_to_500, 500);
  auto sum = summarize_migration(s);
  EXPECT_EQ(sum.kept_numbers, 2u);
  EXPECT_EQ(sum.next_number, 5001);
  EXPECT_EQ(sum.number_outliers, (std::vector<NumberOutlier>{{3, 5000, 501}}));
  EXPECT_EQ(s.existing_numbers.size(), 500u);  // counted over a copy

  // "0012" reads as 12, which the first row already took, so that row is renumbered and three
  // numbers are kept. 2050 is measured against 15, the next lower number in the file, as there are
  // no existing ones.
  s = keeping({row_at(0, "12"), row_at(1, "15"), row_at(2, "2050"), row_at(3, "0012")}, {}, 0);
  sum = summarize_migration(s);
  EXPECT_EQ(sum.kept_numbers, 3u);
  EXPECT_EQ(sum.renumbered, 1u);
  EXPECT_EQ(sum.next_number, 2051);
  EXPECT_EQ(sum.number_outliers, (std::vector<NumberOutlier>{{3, 2050, 15}}));

  // Exactly 1000 above the floor is no outlier; one more is.
  s = keeping({row_at(0, "1100"), row_at(1, "2101")}, {100}, 0);
  // 1100 is exactly 1000 above the existing 100 and passes. It then becomes the floor for 2101,
  // which is 1001 higher and is reported.
  EXPECT_EQ(summarize_migration(s).number_outliers, (std::vector<NumberOutlier>{{2, 2101, 1100}}));

  // Only created rows keep numbers; a number in use is renumbered.
  s = keeping({row_at(0, "40"), with_error(row_at(1, "900000")), strong_existing(row_at(2, "950000")), row_at(3, "7"),
               row_at(4, "x7")},
              {7}, 20);
  // With this default the strongly matched row is merged instead of created, so its 950000 takes
  // no part. The row with an error is skipped along with its 900000.
  s.default_action = ImportAction::Merge;
  sum = summarize_migration(s);
  // Only 40 is kept. The 7 is in use and is renumbered, while "x7" is no number and counts in
  // neither total. The next number is 41, one past the larger of the kept 40 and the last issued
  // 20.
  EXPECT_EQ(sum.kept_numbers, 1u);
  EXPECT_EQ(sum.renumbered, 1u);
  EXPECT_EQ(sum.next_number, 41);
  EXPECT_TRUE(sum.number_outliers.empty());

  // Numbers not kept: new numbers after the last issued one.
  s = keeping({row_at(0, "5000")}, {}, 77);
  s.mapping->keep_old_numbers = false;
  sum = summarize_migration(s);
  // The old 5000 is ignored altogether: it is neither kept nor renumbered, and it does not raise
  // the next number, which is 77 + 1.
  EXPECT_EQ(sum.kept_numbers + sum.renumbered, 0u);
  EXPECT_TRUE(sum.number_outliers.empty());
  EXPECT_EQ(sum.next_number, 78);
}

// Each of the four rows carries something that must or must not be counted. Appointments and
// balances count only for rows that will be imported, so the skipped row's appointment and its 999
// stay out and the total is 2500 + 100 = 2600. The strong and the soft hint are counted apart.
TEST(XlMigrateReview, SummaryCountsAndBlocking) {
  RowAnalysis warned = row_at(1);
  warned.issues.push_back({"invalid_phone", ImportField::Phone1, false});
  warned.parsed.appointment = RowAppointment{"2026-07-01", 540, std::nullopt};
  warned.parsed.opening_balance_pt = 2500;
  RowAnalysis soft = row_at(2);
  soft.dup = DupHint{std::nullopt, 2, false, {DuplicateReason::name(90)}};
  soft.parsed.opening_balance_pt = 100;
  RowAnalysis skipped = strong_existing(row_at(3));
  skipped.parsed.appointment = RowAppointment{"2026-07-02", 600, std::nullopt};
  skipped.parsed.opening_balance_pt = 999;
  RowAnalysis errored = with_error(row_at(4));
  MigrationSession s;
  s.is_issuer = true;
  s.rows = {warned, soft, skipped, errored};
  // Row 5 is the errored one (index 4). The choice to create it has no effect, which is why the
  // summary still shows two creates and two skips.
  s.overrides[5] = ImportAction::Create;
  s.numbers_confirmed = true;
  s.last_issued = 9;
  EXPECT_EQ(migration_summary_to_json(summarize_migration(s)).dump(),
            R"({"rows":4,"create":2,"merge":0,"skip":2,"errors":1,"warnings":1,"duplicates":1,"softDuplicates":1,)"
            R"("appointments":1,"balances":2,"balanceTotalPt":2600,"keptNumbers":0,"renumbered":0,"nextNumber":10,)"
            R"("numberOutliers":[],"numbersConfirmed":true,"blocked":null})");

  // A device that does not issue numbers is blocked only by rows it would create.
  s.is_issuer = false;
  EXPECT_EQ(summarize_migration(s).blocked, "not_issuer");
  s.rows = {skipped, errored};
  // Row 4 is the strongly matched one (index 3). It is now merged and the other row is skipped, so
  // nothing needs a new number and the device may go ahead.
  s.overrides[4] = ImportAction::Merge;
  EXPECT_EQ(summarize_migration(s).blocked, std::nullopt);
  EXPECT_EQ(summarize_migration(s).merge, 1u);

  // Appointments need a doctor once the date column is mapped.
  s.is_issuer = true;
  s.rows = {warned};
  // The row still has an appointment, but without a mapped date column no doctor is asked for.
  s.mapping = Mapping{};
  EXPECT_EQ(summarize_migration(s).blocked, std::nullopt);
  s.mapping->fields = {{ImportField::ApptDate, 3}};
  EXPECT_EQ(summarize_migration(s).blocked, "import_needs_doctor");
  s.is_issuer = false;
  // Both reasons to block hold at this point, and the missing right to issue numbers is the one
  // reported.
  EXPECT_EQ(summarize_migration(s).blocked, "not_issuer");
  s.is_issuer = true;
  s.mapping->doctor_id = "d-1";
  EXPECT_EQ(summarize_migration(s).blocked, std::nullopt);
}

TEST(XlMigrateReview, RowViewsAndPages) {
  MigrationSession s;
  // The three sheet rows serve the nameless rows: index 1 is an empty row, and index 2 mixes blank
  // cells with filled ones. The rows with index 7 and 9 lie beyond the sheet, which does no harm
  // as they have names of their own.
  s.sheets = {ReadSheet{"s", false,
                        {Row{Text{"Name"}}, Row{}, Row{Empty{}, Text{" "}, Number{5}, Text{"abc"}, Text{"def"}}}}};
  RowAnalysis unnamed = with_error(row_at(2));
  unnamed.parsed.name_en.reset();
  RowAnalysis lone = row_at(1);
  lone.parsed.name_en.reset();
  RowAnalysis full = strong_existing(row_at(7, "0042"));
  full.parsed.name_ar = "كريم";
  full.parsed.phones = {"+201001234567", "+201112223333"};
  full.dup->existing->file_number = 12;
  full.dup->reasons = {DuplicateReason::phone("01001234567"), DuplicateReason::name(100)};
  // One warning and one error on the same row make it match both filters. The second issue has no
  // field, which the JSON must show as null.
  full.issues = {{"invalid_gender", ImportField::Gender, false}, {"import_oops", std::nullopt, true}};
  full.has_error = true;
  RowAnalysis odd_phone = row_at(9);
  odd_phone.parsed.phones = {"12345"};
  odd_phone.dup = DupHint{std::nullopt, 8, false, {DuplicateReason::birth_date()}};
  s.rows = {unnamed, lone, full, odd_phone};

  // The brief and the reasons are rendered by their own functions, so this test pins how the row
  // view embeds them and not their own format.
  const std::string brief = patient_brief_to_json(*full.dup->existing).dump();
  const std::string reasons = duplicate_reasons_to_json(full.dup->reasons).dump();
  // The Arabic name wins over the English "Patient 7", and only the first of the two phones is
  // shown, in its national form. The action is skip because of the error.
  EXPECT_EQ(row_view_to_json(row_view(s, full)).dump(),
            R"({"row":8,"name":"كريم","issues":[{"code":"invalid_gender","field":"gender","error":false},)"
            R"({"code":"import_oops","field":null,"error":true}],"dup":{"existing":)" + brief +
                R"(,"inFileRow":null,"strong":true,"reasons":)" + reasons +
                R"(},"action":"skip","phone":"01001234567","oldNumber":"0042"})");
  // A row without a name is shown by its first two cells that are not blank: the empty cell and
  // the space are passed over, 5 and "abc" are joined, and "def" is left out.
  EXPECT_EQ(row_view_to_json(row_view(s, unnamed)).dump(),
            R"({"row":3,"name":"5 abc","issues":[{"code":"name_required","field":"name","error":true}],"dup":null,)"
            R"("action":"skip","phone":null,"oldNumber":null})");
  // The sheet row behind this one has no cells, so there is no text to fall back on.
  EXPECT_EQ(row_view(s, lone).name, "");
  // A number that cannot be turned into the national form is shown as stored.
  EXPECT_EQ(row_view(s, odd_phone).phone, "12345");

  // Collects the row numbers in the order of the page, which follows the session's rows and is not
  // sorted: 3 comes before 2.
  const auto rows_of = [&](std::string_view filter, std::uint64_t offset = 0, std::uint64_t limit = 50) {
    std::vector<std::uint64_t> out;
    for (const auto& v : rows_page(s, filter, offset, limit).rows) out.push_back(v.row);
    return out;
  };
  using N = std::vector<std::uint64_t>;
  EXPECT_EQ(rows_of("all"), (N{3, 2, 8, 10}));
  EXPECT_EQ(rows_of("ALL"), (N{3, 2, 8, 10}));
  // Problems are rows with an issue or a hint, soft ones included. The nameless row 2 has neither
  // and stays out.
  EXPECT_EQ(rows_of("problems"), (N{3, 8, 10}));
  EXPECT_EQ(rows_of("errors"), (N{3, 8}));
  // Row 3 is listed here although its only issue is an error.
  EXPECT_EQ(rows_of("warnings"), (N{3, 8}));
  EXPECT_EQ(rows_of("duplicates"), (N{8}));
  EXPECT_EQ(rows_of("soft"), (N{10}));
  EXPECT_EQ(rows_of("all", 1, 2), (N{2, 8}));
  // An offset at the end gives an empty page and no failure. The total counts the rows that match
  // the filter, not those on the page, so it stays 4.
  EXPECT_EQ(rows_page_to_json(rows_page(s, "all", 4, 50)).dump(), R"({"rows":[],"total":4})");
  EXPECT_EQ(rows_page(s, "errors", 99, 50).total, 2u);

  s.rows.assign(600, row_at(1));
  // A page holds at most 500 rows whatever limit is asked for, while the total still tells the
  // caller that there are 600.
  const auto big = rows_page(s, "all", 0, 1000);
  EXPECT_EQ(big.rows.size(), 500u);
  EXPECT_EQ(big.total, 600u);
}

TEST(XlMigrateReview, RowTexts) {
  MigrationSession s;
  // A session without sheets answers with no texts instead of reaching into an empty list.
  EXPECT_TRUE(row_texts(s, 0).empty());
  // The sheets differ in content, so the result shows that the selected one is read. An empty cell
  // keeps its place as an empty text, which leaves the later columns in position.
  s.sheets = {ReadSheet{"a", false, {Row{Text{"x"}}}}, ReadSheet{"b", false, {Row{Number{1.5}, Empty{}, Bool{false}}}}};
  s.selected_sheet = 1;
  EXPECT_EQ(row_texts(s, 0), (std::vector<std::string>{"1.5", "", "FALSE"}));
  EXPECT_TRUE(row_texts(s, 1).empty());
  // The largest index there is: adding one to it would wrap to zero, so it tests the bounds check
  // itself.
  EXPECT_TRUE(row_texts(s, ~std::uint64_t{0}).empty());
}

TEST(XlMigrateReview, PatientFormOfARow) {
  RowAnalysis r;
  EXPECT_TRUE(patient_input_from_row(r).phones.empty());
  EXPECT_EQ(patient_input_from_row(r).gender, std::nullopt);
  // Designated initialisers must follow the order in which the struct declares its members. The
  // English name, national id and address are left out on purpose, to see that they stay absent in
  // the form.
  r.parsed = MigrationRow{.name_ar = "كريم",
                          .gender = vx::core::Gender::Male,
                          .date_of_birth = "1990-01-01",
                          .phones = {"+201001234567", "+201112223333"},
                          .notes = "ID: 1",
                          .category_id = "c-1",
                          .legacy_file_number = "12"};
  const PatientInput in = patient_input_from_row(r);
  EXPECT_EQ(in.name_ar, "كريم");
  EXPECT_EQ(in.name_en, std::nullopt);
  EXPECT_EQ(in.gender, vx::core::Gender::Male);
  EXPECT_EQ(in.date_of_birth, "1990-01-01");
  EXPECT_EQ(in.national_id, std::nullopt);
  EXPECT_EQ(in.address, std::nullopt);
  EXPECT_EQ(in.notes, "ID: 1");
  EXPECT_EQ(in.category_id, "c-1");
  ASSERT_EQ(in.phones.size(), 2u);
  EXPECT_EQ(in.phones[0].number, "+201001234567");
  EXPECT_EQ(in.phones[1].number, "+201112223333");
  // The row gives plain numbers, so the form's phones carry no label. Their order is that of the
  // row.
  EXPECT_EQ(in.phones[0].label, std::nullopt);
  EXPECT_EQ(in.phones[1].label, std::nullopt);
}

}  // namespace
}  // namespace vx::db
