// A hand-kept sheet's totals row: the totals words and the summing formulas
// that tell it apart, and a workbook saved as LibreOffice saves one, whose
// last row adds up the balances, analysed and reviewed.

#include <gtest/gtest.h>

#include "vx/dataio/totals_rows.hpp"
#include "migration_fixture.hpp"
#include "vx/dataio/migrate_review.hpp"
#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/zip_writer.hpp"

namespace vx::dataio::testing {
namespace {

// Tests how a totals row is told from a patient row, first by its wording and its formula
// separately, then through a whole import. The import test builds a small workbook in memory,
// reads it back with the real reader, and puts its sheets into the fixture's session. It then
// analyses, lists the problems and applies, so the same rows are followed from cell XML to the
// patients table. Row numbers change base on the way: cell references and the problems page count
// from 1, while the reader's formulas and the session's rows count from 0.
TEST(TotalsRows, TotalsWordsInTheSearchNormalForm) {
  // Letter case, blanks around or between words and the Arabic hamza spelling make no difference,
  // but the whole text has to be a totals word: "Total due" is refused although it begins with
  // one.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"الإجمالي", true},   {"الاجمالي", true}, {"إجمالي", true},  {"  المجموع ", true}, {"TOTAL", true},
      {"Grand  total", true}, {"sum", true},      {"Total due", false}, {"سامح", false},     {"", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(is_totals_word(name), want) << name;
}

TEST(TotalsRows, FormulasThatSumOtherRows) {
  // Row index 20 is sheet row 21.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SUM(I5:I20)", true},      {"sum($I$5:$I$20)", true},   {"SUBTOTAL(9,I5:I20)", true},
      {"I5+I6+I7", true},         {"Sheet1!I5+Sheet1!I6", true}, {"H21-G21", false},
      {"I20+H21-G21", false},     {"SUM(G21:H21)", false},     {"I20*2", false},
      {"\"I5+I6\"", false},       {"100+50", false},
  };
  // Cells of the formula's own row do not count as a sum of others, so SUM(G21:H21) fails. So does
  // a running balance such as I20+H21-G21, which takes just one cell from another row. References
  // inside quotes are plain text.
  for (const auto& [formula, want] : cases) EXPECT_EQ(formula_sums_other_rows(formula, 20), want) << formula;
}

// A sheet as LibreOffice writes it: a title, the header on row 4, three
// patients and a totals row whose balance is =SUM(I5:I21).
std::string libreoffice_like_workbook() {
  // Inline strings spare the package a shared-strings part. The text goes into the XML unescaped,
  // so it must not contain markup characters such as & or <.
  const auto cell = [](const char* ref, const std::string& text) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  const auto number = [](const char* ref, const char* v) { return std::string("<c r=\"") + ref + "\"><v>" + v + "</v></c>"; };
  std::string rows;
  rows += "<row r=\"1\">" + cell("A1", "سجل المرضى") + "</row>";
  rows += "<row r=\"4\">" + cell("A4", "رقم") + cell("B4", "الاسم") + cell("C4", "الموبايل") + cell("I4", "الرصيد") + "</row>";
  rows += "<row r=\"5\">" + number("A5", "1") + cell("B5", "سارة عادل") + cell("C5", "01001234567") + number("I5", "1500") + "</row>";
  // This patient's name is itself a totals word, but the row also has a phone number; it guards
  // against dropping real patients on the name alone.
  rows += "<row r=\"6\">" + number("A6", "2") + cell("B6", "Sum") + cell("C6", "01223334444") + number("I6", "425.5") + "</row>";
  rows += "<row r=\"7\">" + number("A7", "3") + cell("B7", "كريم") + number("I7", "-300") + "</row>";
  // Rows 8 to 21 are left out, though the formula's range covers them. The cached value is 1500 +
  // 425.5 - 300 = 1625.5, which would become an opening balance if the row were imported.
  rows += "<row r=\"22\">" + cell("B22", "الإجمالي") +
          "<c r=\"I22\"><f aca=\"false\">SUM(I5:I21)</f><v>1625.5</v></c></row>";
  // A totals word with no formula and no balance, so only the wording can give this row away.
  rows += "<row r=\"23\">" + cell("B23", "Grand total") + "</row>";
  // The opposite case: an ordinary name, so only the formula can give this row away.
  rows += "<row r=\"24\">" + cell("B24", "فاتن") + "<c r=\"I24\"><f>SUM(I5:I7)</f><v>1625.5</v></c></row>";
  const std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
      rows + "</sheetData></worksheet>";
  // These are the parts that lead a reader to the sheet: the package relationships point to the
  // workbook, whose rId1 points in turn to sheet1.xml.
  vx::xlsx::ZipWriter zip;
  EXPECT_TRUE(zip.add_entry("[Content_Types].xml",
                            "<?xml version=\"1.0\"?><Types "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                            "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                            "ContentType=\"application/"
                            "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"));
  EXPECT_TRUE(zip.add_entry("_rels/.rels",
                            "<?xml version=\"1.0\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                            "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
  EXPECT_TRUE(zip.add_entry("xl/workbook.xml",
                            "<?xml version=\"1.0\"?><workbook "
                            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
                            "name=\"المرضى\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"));
  EXPECT_TRUE(zip.add_entry("xl/_rels/workbook.xml.rels",
                            "<?xml version=\"1.0\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                            "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                            "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"));
  EXPECT_TRUE(zip.add_entry("xl/worksheets/sheet1.xml", sheet));
  auto bytes = std::move(zip).finish();
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

class XlMigrateTotalsRows : public MigrationFixture {};

TEST_F(XlMigrateTotalsRows, ATotalsRowIsAnErrorSkippedAndListedAmongTheProblems) {
  auto book = vx::xlsx::read_workbook_bytes(libreoffice_like_workbook(), "ledger.xlsx", vx::xlsx::ReadLimits{});
  ASSERT_TRUE(book);
  ASSERT_EQ(book->sheets.size(), 1u);
  // Row and column count from 0, so I22 is {21, 8} and I24 is {23, 8}.
  EXPECT_EQ(book->sheets[0].formulas, (std::vector<vx::xlsx::CellFormula>{{21, 8, "SUM(I5:I21)"}, {23, 8, "SUM(I5:I7)"}}));
  // Starting from a new session discards whatever sheet the fixture had loaded.
  session_ = MigrationSession{};
  session_.file_name = book->file_name;
  session_.sheets = std::move(book->sheets);
  Mapping m;
  // Index 3 is sheet row 4, where the titles are; the title line in row 1 is above it and is not
  // analysed as data.
  m.header_row = 3;
  m.fields = {{ImportField::FileNo, 0}, {ImportField::Name, 1}, {ImportField::Phone1, 2},
              {ImportField::OpeningBalance, 8}};
  auto summary = analyze(m);
  ASSERT_TRUE(summary) << db_error_display(summary.error());
  const auto& rows = session_.rows;
  // Sheet rows 5, 6, 7, 22, 23 and 24; the gap between 7 and 22 adds no rows.
  ASSERT_EQ(rows.size(), 6u);
  // The patients, "Sum" with a phone among them, are no totals rows.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(rows[i].has_error) << i;
  // The issue names the field that gave the row away. Row 22 has both a totals word and a summing
  // formula, yet it gets one issue, on the balance.
  const std::vector<std::pair<std::uint64_t, ImportField>> totals = {
      {21, ImportField::OpeningBalance}, {22, ImportField::Name}, {23, ImportField::OpeningBalance}};
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const auto& row = rows[3 + i];
    EXPECT_EQ(row.sheet_row_index, totals[i].first);
    EXPECT_TRUE(row.has_error) << i;
    EXPECT_EQ(row.issues, (std::vector<RowIssue>{{"totals_row", totals[i].second, true}})) << i;
    // Skip is what the row resolves to without any choice made for it, which keeps it out when the
    // import is applied.
    EXPECT_EQ(row_action(session_, row), ImportAction::Skip) << i;
  }
  EXPECT_EQ(summary->errors, 3u);
  std::vector<std::uint64_t> problems;
  // The page holds warnings as well as errors, so the third patient is listed although that row
  // has no error.
  for (const auto& v : rows_page(session_, "problems", 0, 50).rows) problems.push_back(v.row);
  // Kareem's credit is a warning of its own.
  EXPECT_EQ(problems, (std::vector<std::uint64_t>{7, 22, 23, 24}));
  // The amount is positive and in hundredths, so -300 becomes 30000. The false flag marks a
  // warning, where the totals rows have true.
  EXPECT_EQ(rows[2].issues, (std::vector<RowIssue>{{"credit_not_imported", ImportField::OpeningBalance, false, 30000}}));

  // Applied, no patient owes the clinic's whole receivable.
  ASSERT_TRUE(apply());
  EXPECT_EQ(q("SELECT count(*) FROM patients WHERE name_ar = 'الإجمالي' OR name_en = 'Grand total'"), "0");
  // Three patients means the one named "Sum" and the one with a warning were both imported.
  EXPECT_EQ(q("SELECT count(*) FROM patients"), "3");
}

}  // namespace
}  // namespace vx::dataio::testing
