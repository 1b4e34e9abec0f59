// The review of an analysed migration: row actions, the summary's counts,
// numbers and blocking code, a row's texts and its patient form.

#include "vx/dataio/migrate_review.hpp"

#include <gtest/gtest.h>

#include "migration_rows.hpp"

namespace vx::dataio {
namespace {

using namespace vx::xlsx;
using namespace vx::dataio::testing;
using vx::core::DuplicateReason;

// Builds the session of a device that issues numbers, with old numbers kept. The numbers in use
// and the last issued one are separate arguments because they play different parts: a clash is
// found in `existing`, while `last` sets the next number when nothing is kept, as 77 gives 78
// below.
MigrationSession keeping(std::vector<RowAnalysis> rows, std::set<std::int64_t> existing, std::int64_t last) {
  MigrationSession s;
  // The mapping is optional, so it has to hold a value before the arrow on the next line may write
  // to it.
  s.mapping = Mapping{};
  s.mapping->keep_old_numbers = true;
  s.rows = std::move(rows);
  s.existing_numbers = std::move(existing);
  s.last_issued = last;
  s.is_issuer = true;
  return s;
}

// Pins the order of the decisions in row_action. An error comes first and gives Skip, then the
// user's override counts, and only a row with a strong hint falls back on the session's default. A
// merge needs a stored patient as its target: a strong hint that points at an earlier row of the
// file turns Merge into Skip, whether the merge came from the user or from the default.
TEST(XlMigrateReview, RowActions) {
  RowAnalysis soft = row_at(5);
  // The hint names no stored patient and is not strong, so the default of Skip does not touch the
  // row and it is still created.
  soft.dup = DupHint{std::nullopt, 1, false, {DuplicateReason::name(90)}};
  struct Case {
    const char* what;
    RowAnalysis row;
    ImportAction default_action;
    // No value means that no override is entered at all, which is not the same as an explicit
    // Create: only then can the default decide.
    std::optional<ImportAction> override_action;
    ImportAction expected;
  };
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
    // Overrides are keyed by row number, one above the zero-based index of the row, so the choice
    // for row_at(5) is stored under 6.
    if (c.override_action) s.overrides[6] = *c.override_action;
    s.overrides[99] = ImportAction::Merge;  // a row number no row has
    EXPECT_EQ(row_action(s, c.row), c.expected) << c.what;
  }
}

// Follows the old numbers through the summary: which are kept, which have to be replaced, where
// numbering goes on, and which lie suspiciously far above the rest. An outlier lists the row
// number, the number and the floor it was measured from.
TEST(XlMigrateReview, KeptNumbersAndOutliers) {
  std::set<std::int64_t> up_to_500;
  for (int n = 1; n <= 500; ++n) up_to_500.insert(n);
  // 501 comes right after the stored 500 and becomes the floor for 5000, a gap of 4499. The
  // outlier is still kept, so the next number is 5001 and not 502.
  auto s = keeping({row_at(1, "501"), row_at(2, "5000")}, up_to_500, 500);
  auto sum = summarize_migration(s);
  EXPECT_EQ(sum.kept_numbers, 2u);
  EXPECT_EQ(sum.next_number, 5001);
  EXPECT_EQ(sum.number_outliers, (std::vector<NumberOutlier>{{3, 5000, 501}}));
  EXPECT_EQ(s.existing_numbers.size(), 500u);  // counted over a copy

  // Numbers are compared by value: "0012" is the 12 that the first row already keeps, so it is
  // renumbered. 2050 is measured from 15, a gap of 2035.
  s = keeping({row_at(0, "12"), row_at(1, "15"), row_at(2, "2050"), row_at(3, "0012")}, {}, 0);
  sum = summarize_migration(s);
  EXPECT_EQ(sum.kept_numbers, 3u);
  EXPECT_EQ(sum.renumbered, 1u);
  EXPECT_EQ(sum.next_number, 2051);
  EXPECT_EQ(sum.number_outliers, (std::vector<NumberOutlier>{{3, 2050, 15}}));

  // Exactly 1000 above the floor is no outlier; one more is.
  s = keeping({row_at(0, "1100"), row_at(1, "2101")}, {100}, 0);
  // The stored 100 is the floor of 1100, a gap of 1000, and 1100 is the floor of 2101, a gap of
  // 1001.
  EXPECT_EQ(summarize_migration(s).number_outliers, (std::vector<NumberOutlier>{{2, 2101, 1100}}));

  // Only created rows keep numbers; a number in use is renumbered.
  s = keeping({row_at(0, "40"), with_error(row_at(1, "900000")), strong_existing(row_at(2, "950000")), row_at(3, "7"),
               row_at(4, "x7")},
              {7}, 20);
  // With this default the row with a stored patient is merged, so its 950000 is not kept and does
  // not push the next number up.
  s.default_action = ImportAction::Merge;
  sum = summarize_migration(s);
  EXPECT_EQ(sum.kept_numbers, 1u);
  // The 7 is in use and counts here. The text "x7" is no number and counts neither as kept nor as
  // renumbered.
  EXPECT_EQ(sum.renumbered, 1u);
  // The kept 40 is above the last issued 20, so numbering goes on from 40.
  EXPECT_EQ(sum.next_number, 41);
  EXPECT_TRUE(sum.number_outliers.empty());

  // Numbers not kept: new numbers after the last issued one.
  s = keeping({row_at(0, "5000")}, {}, 77);
  s.mapping->keep_old_numbers = false;
  sum = summarize_migration(s);
  EXPECT_EQ(sum.kept_numbers + sum.renumbered, 0u);
  EXPECT_TRUE(sum.number_outliers.empty());
  EXPECT_EQ(sum.next_number, 78);
}

// Checks that one row can enter several counts and that appointments and balances come from the
// rows to be created. The rows sit at indexes 1 to 4, so their row numbers are 2 to 5.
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
  // Row number 5 is the row with the error. The user's Create does not lift the error, and the row
  // stays among the skipped ones.
  s.overrides[5] = ImportAction::Create;
  s.numbers_confirmed = true;
  s.last_issued = 9;
  // `warned` and `soft` are created, `skipped` and `errored` are not. The balances add up to 2500
  // + 100 = 2600, without the 999 of the skipped row, and its appointment is left out too.
  EXPECT_EQ(summarize_migration(s), (MigrationSummary{.rows = 4,
                                                      .create = 2,
                                                      .merge = 0,
                                                      .skip = 2,
                                                      .errors = 1,
                                                      .warnings = 1,
                                                      .duplicates = 1,
                                                      .soft_duplicates = 1,
                                                      .appointments = 1,
                                                      .balances = 2,
                                                      .balance_total_pt = 2600,
                                                      .kept_numbers = 0,
                                                      .renumbered = 0,
                                                      .next_number = 10,
                                                      .number_outliers = {},
                                                      .numbers_confirmed = true,
                                                      .blocked = std::nullopt,
                                                      .unmapped_names = {}}));

  // A device that does not issue numbers is blocked only by rows it would create.
  s.is_issuer = false;
  EXPECT_EQ(summarize_migration(s).blocked, "not_issuer");
  s.rows = {skipped, errored};
  // Row number 4 has a stored patient, so this merge goes through. With the other row in error,
  // nothing is left to create.
  s.overrides[4] = ImportAction::Merge;
  EXPECT_EQ(summarize_migration(s).blocked, std::nullopt);
  EXPECT_EQ(summarize_migration(s).merge, 1u);

  // Appointments need a doctor once the date column is mapped.
  s.is_issuer = true;
  s.rows = {warned};
  s.mapping = Mapping{};
  EXPECT_EQ(summarize_migration(s).blocked, std::nullopt);
  s.mapping->fields = {{ImportField::ApptDate, 3}};
  EXPECT_EQ(summarize_migration(s).blocked, "import_needs_doctor");
  s.is_issuer = false;
  // Both obstacles exist here, the missing doctor and the device. The summary has room for one
  // code, and the device's comes first.
  EXPECT_EQ(summarize_migration(s).blocked, "not_issuer");
  s.is_issuer = true;
  s.mapping->doctor_id = "d-1";
  EXPECT_EQ(summarize_migration(s).blocked, std::nullopt);
}

// The titles are read from the header row, which is zero-based, of the selected sheet. A title
// that reads as a name is reported while its column has no field; the serial's title and the empty
// cell are not.
TEST(XlMigrateReview, TitlesOfANameLeftOutOfTheMapping) {
  MigrationSession s;
  s.sheets = {ReadSheet{"a", false, {Row{Text{"x"}}, Row{Text{"م"}, Text{"اسم المريض"}, Text{"Name"}, Text{"Mobile"},
                                                          Text{"Patient name (English)"}, Empty{}}}}};
  s.mapping = Mapping{};
  s.mapping->header_row = 1;
  s.mapping->fields = {{ImportField::NameAr, 1}, {ImportField::Phone1, 3}};
  EXPECT_EQ(summarize_migration(s).unmapped_names, (std::vector<std::string>{"Name", "Patient name (English)"}));
  s.mapping->fields.push_back({ImportField::NameEn, 2});
  // Any field settles a column, even one that has nothing to do with names, so mapping the title
  // to Notes ends the report.
  s.mapping->fields.push_back({ImportField::Notes, 4});
  EXPECT_TRUE(summarize_migration(s).unmapped_names.empty());
  s.mapping->header_row = 7;  // beyond the last row: no titles
  s.mapping->fields.clear();
  EXPECT_TRUE(summarize_migration(s).unmapped_names.empty());
}

TEST(XlMigrateReview, RowTexts) {
  MigrationSession s;
  EXPECT_TRUE(row_texts(s, 0).empty());
  s.sheets = {ReadSheet{"a", false, {Row{Text{"x"}}}}, ReadSheet{"b", false, {Row{Number{1.5}, Empty{}, Bool{false}}}}};
  // The index counts within the selected sheet: row 0 now gives the cells of "b", not the "x" of
  // the first sheet.
  s.selected_sheet = 1;
  EXPECT_EQ(row_texts(s, 0), (std::vector<std::string>{"1.5", "", "FALSE"}));
  EXPECT_TRUE(row_texts(s, 1).empty());
  // The largest index must not slip through a bounds check that adds one, since the sum would wrap
  // around to 0.
  EXPECT_TRUE(row_texts(s, ~std::uint64_t{0}).empty());
}

// The form takes over the parsed values as they are, keeps the order of the phones and leaves what
// the row lacks without a value instead of as an empty text.
TEST(XlMigrateReview, PatientFormOfARow) {
  RowAnalysis r;
  EXPECT_TRUE(patient_input_from_row(r).phones.empty());
  EXPECT_EQ(patient_input_from_row(r).gender, std::nullopt);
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
  // Stops the test on a wrong count, because the checks below index into the list.
  ASSERT_EQ(in.phones.size(), 2u);
  EXPECT_EQ(in.phones[0].number, "+201001234567");
  EXPECT_EQ(in.phones[1].number, "+201112223333");
  EXPECT_EQ(in.phones[0].label, std::nullopt);
  EXPECT_EQ(in.phones[1].label, std::nullopt);
}

}  // namespace
}  // namespace vx::dataio
