// Another program's patient sheet as a real workbook: written to .xlsx bytes,
// read back, previewed and parsed row by row as the migration reads it.

#include <gtest/gtest.h>

#include "import_moment.hpp"
#include "vx/dataio/migrate.hpp"
#include "vx/dataio/migrate_session.hpp"
#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/workbook_writer.hpp"

namespace vx::dataio {
namespace {

namespace out = vx::xlsx::output;
using F = ImportField;

using testing::kJune15th2026;

vx::xlsx::ReadWorkbook written_and_read(const vx::xlsx::OutputSheet& sheet) {
  vx::xlsx::OutputWorkbook book;
  book.sheets.push_back(sheet);
  const auto bytes = vx::xlsx::write_xlsx(book);
  EXPECT_TRUE(bytes);
  auto read = vx::xlsx::read_workbook_bytes(*bytes, "old-clinic.xlsx", vx::xlsx::ReadLimits{});
  EXPECT_TRUE(read);
  return std::move(*read);
}

vx::xlsx::OutputSheet old_program_sheet() {
  vx::xlsx::OutputSheet sheet;
  sheet.name = "Patients";
  for (const char* title : {"File No.", "اسم المريض", "Name (English)", "Mobile No.", "تاريخ الميلاد", "Next visit",
                            "Balance", "Notes"})
    sheet.columns.push_back({title, 14, false, vx::xlsx::ColumnKind::Text});
  sheet.rows = {
      {out::Integer{7}, out::Text{"أحمد علي"}, out::Text{"Ahmed Ali"}, out::Text{"0100 123 4567 / 0122-333-4444"},
       out::Text{"١٥/٠١/١٩٩٠"}, out::DateTime{2026, 7, 1, 14 * 3600 + 30 * 60}, out::Number{250.5}, out::Text{"VIP"}},
      {out::Integer{8}, out::Empty{}, out::Text{"Mona Adel"}, out::Integer{1112223333}, out::Number{32874},
       out::Number{46204.25}, out::Text{"1,250 EGP"}, out::Empty{}},
      {out::Integer{9}, out::Text{"كريم"}, out::Empty{}, out::Text{"12345"}, out::Date{1985, 3, 2}, out::Empty{},
       out::Money{-500}, out::Text{"line one\nline two"}},
  };
  return sheet;
}

TEST(XlMigrateFile, PreviewAndRowsOfARealWorkbook) {
  MigrationSession session;
  auto book = written_and_read(old_program_sheet());
  session.file_name = book.file_name;
  session.sheets = std::move(book.sheets);
  ASSERT_EQ(session.sheets.size(), 1u);

  const auto preview = sheet_preview_with_guess(session, 0, std::nullopt);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->rows, 3u);
  EXPECT_EQ(preview->headers.front(), "File No.");
  EXPECT_EQ(preview->sample[0][5], "01/07/2026 14:30");
  const std::vector<FieldMap> fields = {{F::FileNo, 0}, {F::Name, 1},         {F::NameEn, 2}, {F::Phone1, 3},
                                        {F::Dob, 4},    {F::ApptDate, 5},     {F::OpeningBalance, 6},
                                        {F::Notes, 7}};
  EXPECT_EQ(preview->mapping.fields, fields);
  EXPECT_EQ(preview->mapping.date_order, DateOrder::Dmy);  // 15/01/1990 votes day first

  Mapping mapping = preview->mapping;
  mapping.keep_old_numbers = true;
  const vx::platform::ManualClock clock(kJune15th2026);
  const std::vector<MigrationRow> expected = {
      {.name_ar = "أحمد علي",
       .name_en = "Ahmed Ali",
       .date_of_birth = "1990-01-15",
       .phones = {"+201001234567", "+201223334444"},
       .notes = "VIP",
       .legacy_file_number = "7",
       .appointment = RowAppointment{"2026-07-01", 870},
       .opening_balance_pt = 25050},
      {.name_en = "Mona Adel",
       .date_of_birth = "1990-01-01",
       .phones = {"+201112223333"},
       .legacy_file_number = "8",
       .appointment = RowAppointment{"2026-07-01", 540},
       .opening_balance_pt = 125000},
      {.name_ar = "كريم",
       .date_of_birth = "1985-03-02",
       .notes = "line one\nline two | Tel: 12345",
       .legacy_file_number = "9"},
  };
  const std::vector<std::vector<RowIssue>> expected_issues = {
      {}, {}, {{"invalid_phone", F::Phone1, false}, {"credit_not_imported", F::OpeningBalance, false, 500}}};
  const auto& rows = session.sheets[0].rows;
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::vector<RowIssue> issues;
    EXPECT_EQ(parse_migration_row(rows[r], mapping, {}, issues, clock), expected[r - 1]) << "row " << r;
    EXPECT_EQ(issues, expected_issues[r - 1]) << "row " << r;
  }
}

}  // namespace
}  // namespace vx::dataio
