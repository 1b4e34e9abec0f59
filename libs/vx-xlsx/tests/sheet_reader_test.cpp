/*
 * Checks how worksheet markup becomes rows of typed cells: where a cell lands, how its type and
 * style decide its value, and which inputs are refused. Simple cases go through the Sheet fixture,
 * which gives each read its own budget, while the budget tests build the inputs themselves so that
 * they can share a CellBudget or look at it afterwards. The date and column helpers are tested
 * alone, since cell decoding and placement depend on them. The last test drives the event handler
 * directly to see what is held when a read stops early.
 */
#include "vx/xlsx/sheet_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx::xlsx {
namespace {

using Rows = std::vector<Row>;

// Supplies small defaults that the cases refer to by index: shared strings 0 to 2 and styles 0 and
// 1. Adding a string or a style would change the meaning of cases that rely on an index being out
// of range, such as shared string 3.
struct Sheet {
  SharedStrings strings{"first", "second", "bc"};
  DateStyles styles{false, true};  // style 1 shows a date
  bool date1904 = false;
  ReadLimits limits;

  std::expected<Rows, XlError> read(std::string_view xml) const {
    // A new budget for each call keeps the charges of one case from reaching the next.
    CellBudget budget(limits);
    return read_sheet_rows(xml, SheetInputs{strings, styles, date1904, limits}, budget);
  }
};

// A sheet of one row holding one cell element.
std::string one_cell(std::string_view cell) { return "<sheetData><row r=\"1\">" + std::string(cell) + "</row></sheetData>"; }

// A row whose only value stands at `column`.
Row at_column(std::size_t column, CellValue value) {
  // Fills every column before the value with Empty, so column 26 gives a row of 27 cells.
  Row row(column, Empty{});
  row.push_back(std::move(value));
  return row;
}

// A cell without a usable reference goes to the column after the previous cell. With C4, B4 and
// then a bare cell, the bare one lands in column C and replaces the 1 there, giving Empty, 2, 3.
// Rows work alike: a number of 0 or "x" is ignored and the next row is taken.
TEST(SheetReader, PlacesCellsByRowAndColumn) {
  const struct {
    std::string xml;
    Rows rows;
  } cases[] = {
      {R"(<row r="3"><c r="C3" t="s"><v>0</v></c></row>)", {{}, {}, {Empty{}, Empty{}, Text{"first"}}}},
      {R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>)",
       {{Number{1}, Number{2}}, {Number{3}}}},
      {R"(<row r="4"><c r="C4"><v>1</v></c><c r="B4"><v>2</v></c><c><v>3</v></c></row>)",
       {{}, {}, {}, {Empty{}, Number{2}, Number{3}}}},
      {R"(<row><c r="A1"><v>1</v></c><c r="A1"><v>2</v></c></row>)", {{Number{2}}}},
      {R"(<row><c r="D1" s="1"/><c r="B1"><v>5</v></c></row>)", {{Empty{}, Number{5}}}},
      {R"(<row r="0"><c><v>1</v></c></row><row r="x"><c><v>2</v></c></row>)", {{Number{1}}, {Number{2}}}},
      {R"(<row><c r="b1"><v>1</v></c><c r="$C$1"><v>2</v></c></row>)", {{Empty{}, Number{1}, Number{2}}}},
      {R"(<row><c r="AA1"><v>1</v></c></row>)", {at_column(26, Number{1})}},
      {R"(<row r="3"><c><v>3</v></c></row><row r="1"><c><v>1</v></c></row>)",
       {{Number{1}}, {}, {Number{3}}}},  // rows never reorder
      {R"(<row><c><f>SUM(A2)</f><v>4</v></c></row>)", {{Number{4}}}},
      // A row element that stores nothing makes no row, here or before it.
      {R"(<row><c t="n"><v/></c></row>)", {}},
      {R"(<row r="2"/><row r="1"><c><v>1</v></c></row>)", {{Number{1}}}},
      {R"(<row r="1"><c><v>1</v></c></row><row r="3" ht="30" customHeight="1"><c r="B3" s="1"/></row>)",
       {{Number{1}}}},
  };
  for (const auto& c : cases) {
    const auto got = Sheet{}.read(c.xml);
    ASSERT_TRUE(got) << c.xml;
    // Lengths are compared too, so padding made for a cell without a value would fail the test. D1
    // with only a style must not stretch its row to four cells.
    EXPECT_EQ(*got, c.rows) << c.xml;
  }
}

// The row bound applies only once a value is stored, so a formatted but empty row 1,048,576
// passes, while an empty inline text counts as a value and fails at row 300,001. The column bound
// applies to every cell element, with a value or not. AMJ is column 1,024 (1*676 + 13*26 + 10),
// the last one accepted. A row number at the 64-bit maximum must not wrap, or the next row would
// land at the top of the sheet.
TEST(SheetReader, RefusesRowsColumnsAndCellsOutOfBounds) {
  const struct {
    std::string xml;
    std::optional<XlError> error;
  } cases[] = {
      {R"(<row r="300000"><c><v>1</v></c></row>)", std::nullopt},
      {R"(<row r="300001"><c><v>1</v></c></row>)", XlError::TooManyRows},
      {R"(<row r="300001"><c t="inlineStr"><is><t></t></is></c></row>)", XlError::TooManyRows},
      // Excel writes the sheet's last row for a height, a format or a comment.
      {R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576" ht="15" customHeight="1"/>)", std::nullopt},
      {R"(<row r="1048576"><c r="A1048576" s="1"/></row>)", std::nullopt},
      {R"(<row r="18446744073709551615"/><row/><row r="99999999999999999999999"><c/></row>)", std::nullopt},
      {R"(<row r="18446744073709551615"/><row><c><v>1</v></c></row>)", XlError::TooManyRows},
      {one_cell(R"(<c r="AMJ1"><v>1</v></c>)"), std::nullopt},
      {one_cell(R"(<c r="AMK1"><v>1</v></c>)"), XlError::TooManyColumns},
      {one_cell(R"(<c r="AMK1" s="1"/>)"), XlError::TooManyColumns},  // no value, still counted
      {one_cell(R"(<c r="AMJ1"/><c/>)"), XlError::TooManyColumns},
      {one_cell(R"(<c t="s"/>)"), XlError::BrokenFile},
      {one_cell(R"(<c t="s"><v>x</v></c>)"), XlError::BrokenFile},
      {one_cell(R"(<c t="s"><v>3</v></c>)"), XlError::BrokenFile},
      {one_cell(R"(<c t="s"><v> 2 </v></c>)"), std::nullopt},
      {R"(<c><v>1</v></c>)", XlError::BrokenFile},  // a value before any row
      {R"(<c/><c><v></v></c><row/>)", std::nullopt},  // nothing stored, nothing broken
      {one_cell("<c t=\"str\"><v>" + std::string(400'000, 'a') + "</v></c>"), std::nullopt},
      {one_cell("<c t=\"str\"><v>" + std::string(399'999, 'a') + "</v><v>bc</v></c>"), XlError::TooManyRows},
      {one_cell("<c t=\"inlineStr\"><is><t>" + std::string(400'001, 'a') + "</t></is></c>"), XlError::TooManyRows},
      {one_cell(R"(<c><v>1</v></c><!DOCTYPE x>)"), XlError::BrokenFile},
  };
  for (const auto& c : cases) {
    const auto got = Sheet{}.read(c.xml);
    if (!c.error) {
      // Some inputs hold 400,000 characters, so the message shows only the first 80.
      EXPECT_TRUE(got) << c.xml.substr(0, 80);
    } else {
      ASSERT_FALSE(got) << c.xml.substr(0, 80);
      EXPECT_EQ(got.error(), *c.error) << c.xml.substr(0, 80);
    }
  }
}

// Text that is not a finite decimal number stays as trimmed text: "1e400" is too large and is kept
// as written, while "1e-400" becomes 0. Cells of type str and inlineStr keep their outer spaces. A
// date style turns a number into a date only from 1 up to, but not including, 2,958,466; other
// numbers stay numbers. An unknown type is read like a missing one.
TEST(SheetReader, DecodesCellsByTypeAndStyle) {
  const struct {
    std::string_view cell;
    CellValue value;
  } cases[] = {
      {R"(<c t="b"/>)", Bool{false}},
      {R"(<c t="b"><v> 1 </v></c>)", Bool{true}},
      {R"(<c t="b"><v>TrUe</v></c>)", Bool{true}},
      {R"(<c t="b"><v>yes</v></c>)", Bool{false}},
      {R"(<c t="str"/>)", Text{""}},
      {R"(<c t="str"><v> a_x000A_b </v></c>)", Text{" a\nb "}},
      {R"(<c t="e"><v>#N/A</v></c>)", Error{"#N/A"}},
      {R"(<c t="s"><v>2</v></c>)", Text{"bc"}},
      {R"(<c t="s"><v>+1</v></c>)", Text{"second"}},
      {R"(<c><v> 42 </v></c>)", Number{42}},
      {R"(<c><v>1,5</v></c>)", Text{"1,5"}},
      {R"(<c><v>1e3</v></c>)", Number{1000}},
      {R"(<c><v>-.5E-1</v></c>)", Number{-0.05}},
      {R"(<c><v>7.</v></c>)", Number{7}},
      {R"(<c><v>INF</v></c>)", Text{"INF"}},
      {R"(<c><v>nan</v></c>)", Text{"nan"}},
      {R"(<c><v>1e400</v></c>)", Text{"1e400"}},
      {R"(<c><v>1e-400</v></c>)", Number{0}},
      {R"(<c><v>0x10</v></c>)", Text{"0x10"}},
      {R"(<c><v> 12 kg </v></c>)", Text{"12 kg"}},
      {R"(<c t="weird"><v>3</v></c>)", Number{3}},
      {R"(<c t=""><v>3</v></c>)", Number{3}},
      {R"(<c s="1"><v>45000.5</v></c>)", Date{2023, 3, 15, 43'200}},
      {R"(<c s="1"><v>0.5</v></c>)", Number{0.5}},
      {R"(<c s="1"><v>-1</v></c>)", Number{-1}},
      {R"(<c s="1"><v>2958465.99999</v></c>)", Date{9999, 12, 31, 86'399}},
      {R"(<c s="1"><v>2958466</v></c>)", Number{2958466}},
      {R"(<c s="0"><v>45000.5</v></c>)", Number{45000.5}},
      {R"(<c s="7"><v>45000.5</v></c>)", Number{45000.5}},  // beyond the style list
      {R"(<c s="1"><v>1</v></c>)", Date{1900, 1, 1, 0}},
      {R"(<c t="d"><v>2024-03-15</v></c>)", Date{2024, 3, 15, 0}},
      {R"(<c t="d"><v>2024-03-15T13:45:30.250Z</v></c>)", Date{2024, 3, 15, 49'530}},
      {R"(<c t="d"><v>2024-13-01</v></c>)", Text{"2024-13-01"}},
      {R"(<c t="d"><v>15/03/2024</v></c>)", Text{"15/03/2024"}},
      {R"(<c t="d"/>)", Text{""}},
      {R"(<c t="inlineStr"><is><r><t>a</t></r><r><t>b</t></r></is></c>)", Text{"ab"}},
      {R"(<c t="inlineStr"><is><t>A</t><rPh><t>B</t></rPh></is></c>)", Text{"A"}},
      {R"(<c t="inlineStr"><is><t> x_x005F_x0041_ </t></is></c>)", Text{" x_x0041_ "}},
      {R"(<c t="inlineStr"><v>9</v></c>)", Text{""}},
  };
  for (const auto& c : cases) {
    const auto got = Sheet{}.read(one_cell(c.cell));
    ASSERT_TRUE(got) << c.cell;
    // A single row is required before front() is used, as front() on an empty list is undefined.
    ASSERT_EQ(got->size(), 1u) << c.cell;
    EXPECT_EQ(cell_at(got->front(), 0), c.value) << c.cell;
  }
}

// The fraction of the serial is a part of 86,400 seconds, rounded to whole seconds: .25 gives
// 21,600. For 1.9999999999 the rounding reaches 86,400, which must become the next day at 0
// seconds. Serials 59 and 60 share 28 February, so 61 is 1 March. In the 1904 system day 0 is 1
// January 1904, so serial 1 is the 2nd.
TEST(SheetReader, DatesFromSerialNumbers) {
  const struct {
    double serial;
    bool date1904;
    Date date;
  } cases[] = {
      {1, false, {1900, 1, 1, 0}},
      {59, false, {1900, 2, 28, 0}},
      {60, false, {1900, 2, 28, 0}},  // the 29 February 1900 the calendar lacks
      {61, false, {1900, 3, 1, 0}},
      {25'569, false, {1970, 1, 1, 0}},
      {1, true, {1904, 1, 2, 0}},
      {25'569.25, false, {1970, 1, 1, 21'600}},
      {1 + 0.5 / 86'400, false, {1900, 1, 1, 1}},      // a half second rounds up
      {1.9999999999, false, {1900, 1, 2, 0}},          // carries a whole day
      {2'958'465, false, {9999, 12, 31, 0}},
      {2'958'465, true, {10'004, 1, 1, 0}},            // past the year 9999
  };
  for (const auto& c : cases) EXPECT_EQ(date_from_serial(c.serial, c.date1904), c.date) << c.serial;
}

// The parser is lenient about form but strict about ranges: month 1 to 12, day 1 to 31 and a year
// that fits 32 signed bits. Unreadable minutes or seconds count as zero, so "13:45:30+02:00" loses
// its seconds and gives 13*3600 + 45*60 = 49,500, with no shift for the offset. An unreadable hour
// fails the parse. 1,193,046 hours make 4,294,965,600 seconds, which still fits 32 bits; one hour
// more does not.
TEST(SheetReader, IsoDateCells) {
  const struct {
    std::string_view text;
    std::optional<Date> date;
  } cases[] = {
      {"2024-03-15", Date{2024, 3, 15, 0}},
      {" 2024-03-15 ", Date{2024, 3, 15, 0}},
      {"+2024-+3-15", Date{2024, 3, 15, 0}},
      {"2024-02-31", Date{2024, 2, 31, 0}},   // no month-length check
      {"2024-03-15-extra", Date{2024, 3, 15, 0}},
      {"2024-03-15T", Date{2024, 3, 15, 0}},
      {"2024-03-15T13", Date{2024, 3, 15, 46'800}},
      {"2024-03-15T13:xx:05", Date{2024, 3, 15, 46'805}},
      {"2024-03-15T13:45:30+02:00", Date{2024, 3, 15, 49'500}},
      {"2024-03-15T25:61:61ZZ", Date{2024, 3, 15, 25 * 3600 + 61 * 60 + 61}},
      {"2024-03-15T1193046:00", Date{2024, 3, 15, 4'294'965'600u}},
      {"2024-03-15T1193047:00", std::nullopt},   // would wrap 32 bits
      {"2024-03-15T0:0:99999999999", std::nullopt},
      {"2024-03-15Tx", std::nullopt},
      {"2024-03", std::nullopt},
      {"-2024-03-15", std::nullopt},
      {"2024--15", std::nullopt},
      {"2024-00-15", std::nullopt},
      {"2024-03-32", std::nullopt},
      {"2024-03-00", std::nullopt},
      {"2147483648-01-01", std::nullopt},
      {"2147483647-01-01", Date{2'147'483'647, 1, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso_date_cell(c.text), c.date) << c.text;
  // A failed parse leaves the cell the text of its value.
  const auto got = Sheet{}.read(one_cell(R"(<c t="d"><v>2024-03-15T1193047:00</v></c>)"));
  ASSERT_TRUE(got);
  EXPECT_EQ(cell_at(got->front(), 0), CellValue(Text{"2024-03-15T1193047:00"}));
}

// Letters count in base 26 with A as 1, and the result is then made zero-based: AA is 1*26 + 1 =
// 27, so index 26. XFD passes here because the limit of 1,024 columns is applied by the sheet
// read, not by this function.
TEST(SheetReader, ColumnIndexes) {
  const struct {
    std::string_view ref;
    std::optional<std::uint64_t> column;
  } cases[] = {
      {"A1", 0}, {"Z9", 25}, {"AA3", 26}, {"a1", 0}, {"AMJ7", 1023}, {"XFD1", 16383}, {"B", 1},
      {"$A$1", std::nullopt}, {"", std::nullopt}, {"1A", std::nullopt},
      {"ZZZZZZZZZZZZZZ", std::nullopt},  // beyond 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(column_index_from_ref(c.ref), c.column) << c.ref;
}

// One budget over two sheets: rows made, padding and stored cells each count.
// A program's saved results stay the values; the formulas that made them are
// listed beside the rows, those of empty cells and shared copies left out,
// and their texts count in the read's budget.
TEST(SheetReader, ListsTheFormulasOfStoredCells) {
  const std::string xml =
      R"(<sheetData><row r="5"><c r="I5"><v>1500</v></c></row>)"
      R"(<row r="22"><c r="B22" t="inlineStr"><is><t>Total</t></is></c>)"
      R"(<c r="I22"><f aca="false">SUM(I5:I21)</f><v>1925.5</v></c>)"
      R"(<c r="J22" t="str"><f t="shared" ref="J22:K22" si="0">I22&amp;"x"</f><v>1925.5x</v></c>)"
      R"(<c r="K22" t="str"><f t="shared" si="0"/><v>y</v></c><c r="L22"><f>A1</f></c></row></sheetData>)";
  const ReadLimits limits;
  const SharedStrings strings;
  const DateStyles styles;
  CellBudget budget(limits);
  std::vector<CellFormula> formulas;
  // The list of formulas is an optional last argument; the other tests leave it out and get only
  // rows.
  const auto rows = read_sheet_rows(xml, SheetInputs{strings, styles, false, limits}, budget, &formulas);
  ASSERT_TRUE(rows);
  // Positions are zero-based, so I22 is row 21, column 8.
  EXPECT_EQ((*rows)[21][8], CellValue{Number{1925.5}});
  // K22 refers to the shared formula without carrying its text, and L22 has a formula but no
  // value, so neither is listed. The entity in J22 arrives decoded as '&'.
  EXPECT_EQ(formulas, (std::vector<CellFormula>{{21, 8, "SUM(I5:I21)"}, {21, 9, "I22&\"x\""}}));
  // The cell texts take 13 bytes and the two formulas 11 and 7, so 31 in all. The numbers in I5
  // and I22 add nothing.
  EXPECT_EQ(budget.text_bytes_used(), std::string("Total1925.5xy").size() + formulas[0].text.size() + formulas[1].text.size());
}

TEST(SheetReader, CellBudgetCountsRowsPaddingAndCellsAcrossSheets) {
  const std::string first = R"(<row r="2"><c r="C2"><v>1</v></c></row>)";          // 2 rows, 3 slots
  const std::string second = R"(<row><c r="B1" t="inlineStr"><is><t>x</t></is></c></row>)";  // 1 row, 2 slots
  // The first sheet costs 2 rows and 3 slots, the second 1 row and 2 slots, 8 together. With a
  // bound of 7 the first sheet still passes and the second must fail.
  for (const std::uint64_t max_cells : {8u, 7u}) {
    const ReadLimits limits{.max_cells = max_cells};
    const SharedStrings strings;
    const DateStyles styles;
    const SheetInputs inputs{strings, styles, false, limits};
    // The budget is created once and handed to both reads; one for each sheet would let either
    // bound pass.
    CellBudget budget(limits);
    ASSERT_TRUE(read_sheet_rows(first, inputs, budget));
    const auto got = read_sheet_rows(second, inputs, budget);
    if (max_cells == 8) {
      EXPECT_TRUE(got);
      EXPECT_EQ(budget.cells_used(), 8u);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), XlError::TooMuchData);
    }
  }
}

TEST(SheetReader, TextBudgetCountsEachSharedStringCopy) {
  const SharedStrings strings{std::string(200'000, 's')};
  const DateStyles styles;
  const ReadLimits limits{.max_text_bytes = 1'000'000};
  const SheetInputs inputs{strings, styles, false, limits};
  // Five copies of 200,000 bytes meet the bound of 1,000,000 exactly, and the sixth goes over it.
  // The charge is made for each cell, although the string is stored once in the shared list.
  for (const int copies : {5, 6}) {
    std::string xml = "<row>";
    for (int i = 0; i < copies; ++i) xml += R"(<c t="s"><v>0</v></c>)";
    xml += "</row>";
    CellBudget budget(limits);
    const auto got = read_sheet_rows(xml, inputs, budget);
    if (copies == 5) {
      EXPECT_TRUE(got);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), XlError::TooMuchData);
    }
  }
  // A replaced value gives its bytes back.
  CellBudget budget(limits);
  std::string xml = "<row>";
  // Eight values for the same cell would cost 1,600,000 bytes if the replaced ones stayed charged.
  // Only the last copy is held, so 200,000 remain in use.
  for (int i = 0; i < 8; ++i) xml += R"(<c r="A1" t="s"><v>0</v></c>)";
  EXPECT_TRUE(read_sheet_rows(xml + "</row>", inputs, budget));
  EXPECT_EQ(budget.text_bytes_used(), 200'000u);
}

// 35 bytes a row make 1,025 cell slots; 300,000 such rows would need some
// 12 GB. The read stops within its budget instead.
TEST(SheetReader, WideRowsStopAtTheCellBudget) {
  std::string xml;
  xml.reserve(300'000 * 36);
  for (int i = 0; i < 300'000; ++i) xml += R"(<row><c r="AMJ1"><v>1</v></c></row>)";
  const ReadLimits limits;
  const SharedStrings strings;
  const DateStyles styles;
  const SheetInputs inputs{strings, styles, false, limits};
  CellBudget budget(limits);
  // The state is built here, not inside read_sheet_rows, because a failed read returns only its
  // error, and the rows made up to that point are what this test measures.
  SheetState state(inputs, budget);
  const XlStatus status = parse_xml(xml, [&](const XmlEvent& e) { return on_sheet_event(state, e); });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), XlError::TooMuchData);
  std::uint64_t slots = state.rows.size();
  // Counts as the budget does: one for each row and one for each cell slot, padding included.
  for (const Row& row : state.rows) slots += row.size();
  EXPECT_LE(slots, limits.max_cells);
  // Equality shows that the refused request was neither charged nor carried out, so the budget
  // matches what is really held even after a failure.
  EXPECT_EQ(slots, budget.cells_used());
}

}  // namespace
}  // namespace vx::xlsx
