#include "vx/xlsx/sheet_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

// Inside output, so that its cell kinds are the ones named here.
namespace vx::xlsx::output {
namespace {

OutputSheet sheet_of(std::vector<OutputColumn> columns, std::vector<std::vector<OutputCell>> rows = {}) {
  OutputSheet sheet;
  sheet.name = "S";
  sheet.columns = std::move(columns);
  sheet.rows = std::move(rows);
  return sheet;
}

// The sheetData of a written sheet, from the first data row on.
std::string data_rows(const OutputSheet& sheet) {
  const std::string xml = write_sheet_xml(sheet).value();
  const std::size_t from = xml.find("<row r=\"2\"");
  const std::size_t to = xml.find("</sheetData>");
  return from == std::string::npos ? std::string() : xml.substr(from, to - from);
}

TEST(SheetWriter, WritesTheWholeTemplate) {
  OutputSheet sheet = sheet_of({{"Name", 18, false, ColumnKind::Text}, {"id", 2, true, ColumnKind::Integer}},
                               {{Text{"Ali"}, Integer{7}}});
  sheet.right_to_left = true;
  EXPECT_EQ(write_sheet_xml(sheet).value(),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
            R"(<dimension ref="A1:B2"/>)"
            R"(<sheetViews><sheetView workbookViewId="0" rightToLeft="1"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection pane="bottomLeft"/></sheetView></sheetViews>)"
            R"(<sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="1" width="18.00" customWidth="1"/>)"
            R"(<col min="2" max="2" width="4.00" customWidth="1" hidden="1"/></cols><sheetData>)"
            R"(<row r="1" ht="30" customHeight="1"><c r="A1" t="inlineStr" s="1"><is><t xml:space="preserve">Name</t></is></c>)"
            R"(<c r="B1" t="inlineStr" s="1"><is><t xml:space="preserve">id</t></is></c></row>)"
            R"(<row r="2"><c r="A2" t="inlineStr" s="7"><is><t xml:space="preserve">Ali</t></is></c><c r="B2" s="5"><v>7</v></c></row>)"
            R"(</sheetData><autoFilter ref="A1:B2"/>)"
            R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)");
  const std::string head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  EXPECT_EQ(head.size(), 132u);
}

TEST(SheetWriter, HeaderOnlySheetsWidthsAndViews) {
  const std::string xml = write_sheet_xml(sheet_of({{"a"}, {"b"}, {"<c>", 100}})).value();
  EXPECT_NE(xml.find(R"(<dimension ref="A1:C1"/>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<autoFilter ref="A1:C1"/>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(width="80.00")"), std::string::npos);
  EXPECT_NE(xml.find(R"(<t xml:space="preserve">&lt;c&gt;</t>)"), std::string::npos);
  EXPECT_EQ(xml.find("rightToLeft"), std::string::npos);
  EXPECT_EQ(xml.find("<row r=\"2\""), std::string::npos);
  const struct {
    double width;
    std::string_view text;
  } widths[] = {{2, "4.00"}, {100, "80.00"}, {18, "18.00"}, {24.5, "24.50"}, {4.005, "4.00"},
                {std::nan(""), "4.00"}, {INFINITY, "80.00"}};
  for (const auto& w : widths) {
    const std::string part = write_sheet_xml(sheet_of({{"a", w.width}})).value();
    EXPECT_NE(part.find("width=\"" + std::string(w.text) + "\""), std::string::npos) << w.width;
  }
}

TEST(SheetWriter, SheetBounds) {
  EXPECT_EQ(write_sheet_xml(sheet_of({})).error(), XlError::BrokenFile);
  EXPECT_EQ(write_sheet_xml(sheet_of(std::vector<OutputColumn>(16'385))).error(), XlError::BrokenFile);
  const auto wide = write_sheet_xml(sheet_of(std::vector<OutputColumn>(16'384)));
  ASSERT_TRUE(wide);
  EXPECT_NE(wide->find(R"(<dimension ref="A1:XFD1"/>)"), std::string::npos);
  OutputSheet tall = sheet_of({{"a"}});
  tall.rows.resize(1'048'575);
  const auto written = write_sheet_xml(tall);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(R"(<row r="1048576"></row>)"), std::string::npos);
  tall.rows.emplace_back();
  EXPECT_EQ(write_sheet_xml(tall).error(), XlError::BrokenFile);
}

TEST(SheetWriter, WritesEachCellByItsKind) {
  const OutputColumn text{"t", 10, false, ColumnKind::Text};
  const OutputColumn money{"m", 10, false, ColumnKind::Money};
  const struct {
    OutputColumn column;
    OutputCell cell;
    std::string_view xml;
  } cases[] = {
      {text, Text{""}, R"(<c r="A2" t="inlineStr" s="7"><is><t xml:space="preserve"></t></is></c>)"},
      {money, Text{""}, R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve"></t></is></c>)"},
      {text, Empty{}, ""},
      {text, Number{std::nan("")}, ""},
      {text, Number{INFINITY}, ""},
      {text, Bool{true}, R"(<c r="A2" t="b"><v>1</v></c>)"},
      {text, Bool{false}, R"(<c r="A2" t="b"><v>0</v></c>)"},
      {text, Integer{42}, R"(<c r="A2" s="5"><v>42</v></c>)"},
      {text, Integer{-7}, R"(<c r="A2" s="5"><v>-7</v></c>)"},
      {text, Integer{std::numeric_limits<std::int64_t>::min()}, R"(<c r="A2" s="5"><v>-9223372036854775808</v></c>)"},
      {text, Number{0.5}, R"(<c r="A2" s="6"><v>0.5</v></c>)"},
      {text, Number{3}, R"(<c r="A2" s="6"><v>3</v></c>)"},
      {text, Number{0.0000001}, R"(<c r="A2" s="6"><v>0.0000001</v></c>)"},
      {text, Number{1e21}, R"(<c r="A2" s="6"><v>1000000000000000000000</v></c>)"},
      {text, Number{0.1 + 0.2}, R"(<c r="A2" s="6"><v>0.30000000000000004</v></c>)"},
      {text, Money{-1234}, R"(<c r="A2" s="4"><v>-12.34</v></c>)"},
      {text, Money{5}, R"(<c r="A2" s="4"><v>0.05</v></c>)"},
      {text, Money{0}, R"(<c r="A2" s="4"><v>0.00</v></c>)"},
      {text, Money{std::numeric_limits<std::int64_t>::min()}, R"(<c r="A2" s="4"><v>-92233720368547758.08</v></c>)"},
      {text, Date{2024, 1, 1}, R"(<c r="A2" s="2"><v>45292</v></c>)"},
      {text, Date{1900, 2, 28}, R"(<c r="A2" s="2"><v>59</v></c>)"},
      {text, Date{1900, 3, 1}, R"(<c r="A2" s="2"><v>61</v></c>)"},
      {text, Date{1900, 1, 1}, R"(<c r="A2" s="2"><v>1</v></c>)"},
      {text, Date{1970, 1, 1}, R"(<c r="A2" s="2"><v>25569</v></c>)"},
      {text, DateTime{2024, 1, 1, 0}, R"(<c r="A2" s="3"><v>45292</v></c>)"},
      {text, DateTime{2024, 1, 1, 43'200}, R"(<c r="A2" s="3"><v>45292.50000000</v></c>)"},
      {text, DateTime{2024, 1, 1, 34'200}, R"(<c r="A2" s="3"><v>45292.39583333</v></c>)"},
      {text, Text{std::string("a\0b\x0B" "c\xEF\xBF\xBF" "d\t\n\r", 12)}, R"(<c r="A2" t="inlineStr" s="7"><is><t xml:space="preserve">abcd)" "\t\n&#13;" R"(</t></is></c>)"},
      {text, Text{"\"&'<>"}, R"(<c r="A2" t="inlineStr" s="7"><is><t xml:space="preserve">&quot;&amp;'&lt;&gt;</t></is></c>)"},
      // An escape the reader would decode is written as its own escape.
      {text, Text{"_x0041_ and __x00e9_"}, R"(<c r="A2" t="inlineStr" s="7"><is><t xml:space="preserve">_x005F_x0041_ and __x005F_x00e9_</t></is></c>)"},
      {text, Text{"_x004_ _X0041_ _x00G1_"}, R"(<c r="A2" t="inlineStr" s="7"><is><t xml:space="preserve">_x004_ _X0041_ _x00G1_</t></is></c>)"},
  };
  for (const auto& c : cases) {
    const std::string rows = data_rows(sheet_of({c.column}, {{c.cell}}));
    EXPECT_EQ(rows, "<row r=\"2\">" + std::string(c.xml) + "</row>") << c.xml;
  }
  // Cells past the last column are not written; missing ones write nothing.
  EXPECT_EQ(data_rows(sheet_of({text}, {{Bool{true}, Bool{true}}, {}})),
            R"(<row r="2"><c r="A2" t="b"><v>1</v></c></row><row r="3"></row>)");
}

// The fraction of the day of every second is printf's "%.8f" of the quotient.
TEST(SheetWriter, EverySecondOfADayAsTheFractionPrintfGives) {
  std::vector<std::vector<OutputCell>> rows;
  for (std::uint32_t s = 0; s < 86'400; ++s) rows.push_back({DateTime{2024, 1, 1, s}});
  const std::string xml = write_sheet_xml(sheet_of({{"t", 10, false, ColumnKind::DateTime}}, std::move(rows))).value();
  std::size_t at = xml.find("<row r=\"2\"");
  for (std::uint32_t s = 0; s < 86'400; ++s) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%.8f", s / 86'400.0);  // "0.…": the zero is not written
    const std::string want = s == 0 ? "<v>45292</v>" : std::string("<v>45292") + (fraction + 1) + "</v>";
    at = xml.find("<v>", at);
    ASSERT_EQ(xml.compare(at, want.size(), want), 0) << s << ": " << xml.substr(at, 24);
    ++at;
  }
}

TEST(SheetWriter, GuardsFormulaLikeTexts) {
  const struct {
    std::string_view text;
    std::string_view written;
  } cases[] = {
      {"=SUM(A1:A3)", "'=SUM(A1:A3)"}, {"-5", "'-5"}, {"+20 100", "'+20 100"}, {"@x", "'@x"},
      {"\tx", "'\tx"}, {"\nx", "\nx"}, {" =x", " =x"}, {"a=b-c", "a=b-c"},
      {"5", "5"}, {"", ""}, {"'", "'"}, {"'a", "'a"},
      {"'=x", "''=x"}, {"'-5 mm", "''-5 mm"}, {"''+1", "'''+1"}, {"''", "''"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_inline_string_cell(out, "A1", 0, c.text);
    EXPECT_EQ(out, R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">)" + std::string(c.written) + "</t></is></c>")
        << c.text;
    EXPECT_EQ(unguard_cell_text(c.written), c.text) << c.text;
  }
  // A leading CR is guarded too, and written as a reference that keeps it.
  std::string out;
  write_inline_string_cell(out, "A1", 0, "\rx");
  EXPECT_EQ(out, R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">'&#13;x</t></is></c>)");
  EXPECT_EQ(unguard_cell_text("'\rx"), "\rx");
  // What no guard wrote stays as it is.
  EXPECT_EQ(unguard_cell_text("'a"), "'a");
  EXPECT_EQ(unguard_cell_text("'"), "'");
  EXPECT_EQ(unguard_cell_text("=x"), "=x");
}

TEST(SheetWriter, ColumnLetters) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16'383, "XFD"}};
  for (const auto& [index, letters] : cases) EXPECT_EQ(column_letters(index), letters) << index;
}

}  // namespace
}  // namespace vx::xlsx::output
