// The export catalogue as a fixed table and the typed reading of returned cells.

#include "vx/dataio/sheets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vx/platform/clock.hpp"

namespace vx::dataio {
namespace {

using vx::xlsx::CellValue;

// These four wrap plain values as the cell types a workbook reader returns, to keep the case
// tables short. The kind of cell matters as much as its value: the text "2" and the number 2 are
// read differently as a flag.
CellValue text(std::string t) { return vx::xlsx::Text{std::move(t)}; }
CellValue number(double v) { return vx::xlsx::Number{v}; }
CellValue boolean(bool b) { return vx::xlsx::Bool{b}; }
// The fourth number is left out by most cases; a Date or Text column drops it, so only the day
// reaches the canonical text.
CellValue date(std::int32_t y, std::uint32_t m, std::uint32_t d, std::uint32_t s = 0) {
  return vx::xlsx::Date{y, m, d, s};
}

// 2026-06-01 UTC: two-digit years fall in the window ending at 2026.
const vx::platform::ManualClock kSheetsClock(1'780'272'000'000);

// Both lists are walked by index, so the order of the sheets is checked along with their contents.
// The column counts leave out the id: chairs counts 4, while its layout signature lists 5 names
// beginning with "id".
TEST(ExportCatalog, SheetsInOrderWithTablesModesAndColumnCounts) {
  struct Expected {
    std::string_view key, table;
    SheetMode mode;
    std::size_t columns;
  };
  const std::vector<Expected> expected = {
      {"patients", "patients", SheetMode::Editable, 14},
      {"appointments", "appointments", SheetMode::UpdateOnly, 13},
      {"visits", "visits", SheetMode::ReadOnly, 8},
      {"performed", "performed_procedures", SheetMode::ReadOnly, 14},
      {"plans", "treatment_plans", SheetMode::ReadOnly, 7},
      {"plan_items", "treatment_plan_items", SheetMode::ReadOnly, 12},
      {"invoices", "invoices", SheetMode::ReadOnly, 13},
      {"invoice_lines", "invoice_lines", SheetMode::ReadOnly, 8},
      {"payments", "payments", SheetMode::ReadOnly, 10},
      {"installments", "installments", SheetMode::ReadOnly, 7},
      {"catalog", "procedures_catalog", SheetMode::Editable, 11},
      {"doctors", "doctors", SheetMode::Editable, 7},
      {"chairs", "chairs", SheetMode::Editable, 4},
  };
  const auto catalog = export_sheet_catalog();
  // A fatal check, because the loop indexes `expected` by positions of the catalogue and a longer
  // catalogue would run past its end.
  ASSERT_EQ(catalog.size(), expected.size());
  std::size_t all = 0;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    EXPECT_EQ(catalog[i].key, expected[i].key);
    EXPECT_EQ(catalog[i].table, expected[i].table);
    EXPECT_EQ(catalog[i].mode, expected[i].mode) << catalog[i].key;
    EXPECT_EQ(catalog[i].columns.size(), expected[i].columns) << catalog[i].key;
    all += catalog[i].columns.size();
    for (const auto& c : catalog[i].columns) {
      // Widths may lie from 6 to 34, both ends included.
      EXPECT_GE(c.width, 6) << c.key;
      EXPECT_LE(c.width, 34) << c.key;
      // Nothing of a read-only sheet and no instant is ever written back.
      if (catalog[i].mode == SheetMode::ReadOnly || c.kind == SheetColumnKind::Instant) {
        // The write column names where a changed cell is stored, and a column without one has no
        // place to be written to. An instant lacks it even on an editable sheet.
        EXPECT_FALSE(c.write_column) << c.key;
      }
    }
  }
  // The total is the sum of the counts in the table above, so adding or removing a column means
  // changing both numbers.
  EXPECT_EQ(all, 128u);
}

// A signature is "id" followed by the column keys in sheet order, joined by commas. Renaming,
// moving, adding or dropping a column therefore changes it, and the text here has to be changed on
// purpose.
TEST(ExportCatalog, SignaturesLabelsAndStatementsArePinned) {
  EXPECT_EQ(layout_signature(*find_sheet_spec("chairs")), "id,name_ar,name_en,active,sort");
  EXPECT_EQ(layout_signature(*find_sheet_spec("patients")),
            "id,file_number,legacy_file_number,name_ar,name_en,gender,date_of_birth,national_id,phones,category,"
            "alerts,address,notes,merged_into,created_at");
  EXPECT_EQ(layout_signature(*find_sheet_spec("doctors")), "id,name_ar,name_en,specialty,phone,color,active,sort");
  EXPECT_EQ(layout_signature(*find_sheet_spec("catalog")),
            "id,code,name_ar,name_en,category,duration_min,price,scope,chart_effect,vat_exempt,active,sort");
  EXPECT_EQ(layout_signature(*find_sheet_spec("appointments")),
            "id,patient_file,patient,doctor,chair,start_at,end_at,duration_min,status,kind,procedure,reason,notes,"
            "walkin_phone");
  const auto& patients = *find_sheet_spec("patients");
  EXPECT_EQ(sheet_label_key(patients), "xl.sheet.patients");
  // Column indexes start after the id: phones stands at 7 counting from zero, though it is the
  // ninth name in the signature.
  EXPECT_EQ(column_label_key(patients, patients.columns[7]), "xl.col.patients.phones");
  EXPECT_EQ(patients.columns[7].kind, SheetColumnKind::Phones);
  EXPECT_EQ(patients.columns[7].write_column, "phones");
  const auto& catalog = *find_sheet_spec("catalog");
  // The key seen in the sheet and the column written in the table may differ: duration_min is
  // stored as default_duration_min, and price as default_price_pt.
  EXPECT_EQ(catalog.columns[4].write_column, "default_duration_min");
  EXPECT_EQ(catalog.columns[5].write_column, "default_price_pt");
  const auto& appointments = *find_sheet_spec("appointments");
  // Gathers the columns that can be written back. Of the 13 on this update-only sheet just two
  // qualify, so edits to times, status or doctor have no column to go to.
  std::vector<std::string_view> written;
  for (const auto& c : appointments.columns)
    if (c.write_column) written.push_back(c.key);
  EXPECT_EQ(written, (std::vector<std::string_view>{"reason", "notes"}));
  // An unknown key gives null and no failure, so callers have to check before they dereference.
  EXPECT_EQ(find_sheet_spec("settings"), nullptr);
}

// Negative zero loses its sign, so it cannot differ from a plain zero when texts are compared. No
// exponent is ever expected: 1e-7 is written out as 0.0000001 and 1e16 with all its digits.
TEST(NumberText, WholeNumbersAsIntegersOthersShortestPlain) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0"},       {-0.0, "0"},         {3.0, "3"},           {-12.0, "-12"},
      {2.5, "2.5"},     {0.1, "0.1"},        {1e15, "1000000000000000"}, {999999999999999.0, "999999999999999"},
      {1e-7, "0.0000001"}, {-0.125, "-0.125"}, {1e16, "10000000000000000"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(number_text(v), want) << v;
}

// The year, month and day are read as signed numbers from fixed places, so "2024-+1-+5" is a date
// while "2024-2-29", one byte short, is not. Leap years follow the century rule: 29 February
// exists in 2000 but not in 1900. A day of -1 parses as a number and then fails as no real day.
TEST(ParseIsoDateText, OnlyRealDaysOfTenBytes) {
  // The parentheses around IsoDate are needed: the preprocessor would otherwise split the braces
  // at their commas into extra macro arguments.
  EXPECT_EQ(parse_iso_date_text("2024-02-29"), (IsoDate{2024, 2, 29}));
  EXPECT_EQ(parse_iso_date_text("2000-02-29"), (IsoDate{2000, 2, 29}));
  EXPECT_EQ(parse_iso_date_text("2024-+1-+5"), (IsoDate{2024, 1, 5}));
  EXPECT_EQ(parse_iso_date_text("-001-12-31"), (IsoDate{-1, 12, 31}));
  for (std::string_view bad : {"2023-02-29", "2024-13-01", "2024-2-29", "2024/02/29", "2024-02-29T10", "1900-02-29",
                               "2024-04-31", "2024-00-10", "2024-01-00", "20a4-01-01", "2024-01--1", ""})
    EXPECT_FALSE(parse_iso_date_text(bad)) << bad;
}

// One cell read as one kind of column. `want` serves both outcomes, so `fails` has to be set for
// each expected issue code.
struct TypedCase {
  SheetColumnKind kind;
  CellValue cell;
  std::string want;  // the canonical text, or the issue code when `fails`
  bool fails = false;
};

TEST(ReadTypedCell, EveryKindAsTheTableSays) {
  // Flags take whole words, and blank text means "0" whereas an empty cell stays empty. Dates read
  // day before month, so "05/04/2000" is 5 April; the number 20240115 is read by its digits, and
  // 45000 is not taken for a day count. Phones are split at several separators and repeats are
  // dropped, but a slash does not split a number, and one bad piece refuses the whole cell. Text
  // loses a leading apostrophe before "=" but not before a letter, nor when blanks came first.
  // Instants always read as empty.
  const std::vector<TypedCase> cases = {
      {SheetColumnKind::Integer, number(1234.0), "1234"},
      {SheetColumnKind::Integer, number(1234.5), "invalid_number", true},
      {SheetColumnKind::Integer, text("  +0012  "), "12"},
      {SheetColumnKind::Integer, text("١٢"), "12"},
      {SheetColumnKind::Integer, text("+"), "invalid_number", true},
      {SheetColumnKind::Integer, text("12a"), "invalid_number", true},
      {SheetColumnKind::Integer, text("1 000"), "invalid_number", true},
      {SheetColumnKind::Integer, text("1,000"), "invalid_number", true},
      {SheetColumnKind::Integer, text("9223372036854775807"), "9223372036854775807"},
      {SheetColumnKind::Integer, text("9223372036854775808"), "invalid_number", true},
      {SheetColumnKind::Integer, text("-9223372036854775808"), "-9223372036854775808"},
      {SheetColumnKind::Integer, text("-0"), "0"},
      {SheetColumnKind::Integer, text("+007"), "7"},
      {SheetColumnKind::Integer, number(1e16), "10000000000000000"},
      {SheetColumnKind::Integer, number(1e300), "invalid_number", true},
      {SheetColumnKind::Integer, boolean(true), "1"},
      {SheetColumnKind::Integer, vx::xlsx::Empty{}, ""},
      {SheetColumnKind::Integer, text("   "), ""},
      {SheetColumnKind::Money, number(12.5), "1250"},
      {SheetColumnKind::Money, number(0.125), "13"},
      {SheetColumnKind::Money, number(-0.125), "-13"},
      {SheetColumnKind::Money, number(1e300), "9223372036854775807"},
      {SheetColumnKind::Money, number(-1e300), "-9223372036854775808"},
      {SheetColumnKind::Money, text("1,250.50 EGP"), "125050"},
      {SheetColumnKind::Money, text("250EGPEGP"), "25000"},
      {SheetColumnKind::Money, text("EGP 10"), "1000"},
      {SheetColumnKind::Money, text("10 egp"), "1000"},
      {SheetColumnKind::Money, text("٢٥٠ جنيه"), "25000"},
      {SheetColumnKind::Money, text("L.E. 1,250"), "125000"},
      // A currency word alone is no amount; blank is no price.
      {SheetColumnKind::Money, text("EGP"), "invalid_price", true},
      {SheetColumnKind::Money, text("جنيه"), "invalid_price", true},
      {SheetColumnKind::Money, text(" L.E. "), "invalid_price", true},
      {SheetColumnKind::Money, text("EGP EGP"), "invalid_price", true},
      {SheetColumnKind::Money, text("ج.م"), "invalid_price", true},
      {SheetColumnKind::Money, text("   "), ""},
      // A comma is only a thousands separator before a group of three digits.
      {SheetColumnKind::Money, text(",,,"), "invalid_price", true},
      {SheetColumnKind::Money, text("500,50"), "invalid_price", true},
      {SheetColumnKind::Money, text("500,50 EGP"), "invalid_price", true},
      {SheetColumnKind::Money, text("1.234,50"), "invalid_price", true},
      {SheetColumnKind::Money, text("١٬٢٥٠.٥٠"), "125050"},
      {SheetColumnKind::Money, text("12٫5"), "invalid_price", true},
      {SheetColumnKind::Money, text("١٢.٥"), "1250"},
      {SheetColumnKind::Money, text(".5"), "50"},
      {SheetColumnKind::Money, text("5."), "500"},
      {SheetColumnKind::Money, text("."), "invalid_price", true},
      {SheetColumnKind::Money, text("1e2"), "10000"},
      {SheetColumnKind::Money, text("nan"), "0"},
      {SheetColumnKind::Money, text("-Infinity"), "-9223372036854775808"},
      {SheetColumnKind::Money, text("1e999"), "9223372036854775807"},
      {SheetColumnKind::Money, text("0x10"), "invalid_price", true},
      {SheetColumnKind::Flag, text("YES"), "1"},
      {SheetColumnKind::Flag, text("Y"), "1"},
      {SheetColumnKind::Flag, text("True"), "1"},
      {SheetColumnKind::Flag, text("نعم"), "1"},
      {SheetColumnKind::Flag, text("أيوه"), "1"},
      {SheetColumnKind::Flag, text("لا"), "0"},
      {SheetColumnKind::Flag, text("no"), "0"},
      {SheetColumnKind::Flag, number(0), "0"},
      {SheetColumnKind::Flag, text("2"), "invalid_flag", true},
      {SheetColumnKind::Flag, text("١"), "invalid_flag", true},
      {SheetColumnKind::Flag, number(2), "1"},
      {SheetColumnKind::Flag, vx::xlsx::Empty{}, ""},
      {SheetColumnKind::Flag, text("   "), "0"},
      {SheetColumnKind::Date, date(2024, 2, 29, 37800), "2024-02-29"},
      {SheetColumnKind::Date, date(12024, 2, 29), "invalid_date", true},
      {SheetColumnKind::Date, text("05/04/2000"), "2000-04-05"},
      {SheetColumnKind::Date, text("not a date"), "invalid_date", true},
      {SheetColumnKind::Date, number(20240115), "2024-01-15"},
      {SheetColumnKind::Date, number(45000), "invalid_date", true},
      {SheetColumnKind::Date, text("٢٠٢٤-٠١-١٥"), "2024-01-15"},
      {SheetColumnKind::Date, vx::xlsx::Empty{}, ""},
      {SheetColumnKind::Phones, text("01012345678; 01012345678"), "+201012345678"},
      {SheetColumnKind::Phones, text("01012345678، 01198765432"), "+201012345678;+201198765432"},
      {SheetColumnKind::Phones, text("01012345678\n01198765432 | 0225551234"), "+201012345678;+201198765432;+20225551234"},
      {SheetColumnKind::Phones, text("010/1234/5678"), "+201012345678"},
      {SheetColumnKind::Phones, text("01012345678; abc"), "invalid_phone", true},
      {SheetColumnKind::Phones, text(" ;,|، "), ""},
      {SheetColumnKind::Phones, text("٠١٠١٢٣٤٥٦٧٨"), "+201012345678"},
      {SheetColumnKind::Instant, text("anything"), ""},
      {SheetColumnKind::Instant, date(2024, 1, 1, 60), ""},
      {SheetColumnKind::Text, text("'=1+1"), "=1+1"},
      {SheetColumnKind::Text, text("''-5 mm"), "'-5 mm"},
      {SheetColumnKind::Text, text("'abc"), "'abc"},
      {SheetColumnKind::Text, text("  '=x"), "'=x"},
      {SheetColumnKind::Text, number(123), "123"},
      {SheetColumnKind::Text, boolean(true), "1"},
      {SheetColumnKind::Text, date(2024, 2, 29), "2024-02-29"},
      {SheetColumnKind::Text, vx::xlsx::Error{"#N/A"}, ""},
  };
  // Held by reference so that the case number in the messages can be worked out from its address.
  for (const auto& c : cases) {
    const auto got = read_typed_cell(c.kind, c.cell, kSheetsClock);
    // Folds the text or the issue code into one string, which lets a single comparison serve both
    // outcomes and shows the code when a case fails unexpectedly.
    const std::string seen = got ? *got : std::string(got.error());
    EXPECT_EQ(seen, c.want) << "kind " << int(c.kind) << " case " << (&c - cases.data());
    // The string alone cannot tell an error from a success that happens to return the same text,
    // so the outcome is compared on its own.
    EXPECT_EQ(!got, c.fails) << "kind " << int(c.kind) << " case " << (&c - cases.data());
  }
}

}  // namespace
}  // namespace vx::dataio
