// Stored values as the export writes and the re-import compares them, and the
// small readings of a returned workbook.

#include "vx/dataio/table_rows.hpp"

#include <gtest/gtest.h>

#include "clinic/clinic_fixture.hpp"
#include "vx/dataio/reimport.hpp"

namespace vx::dataio::testing {
namespace {

using vx::xlsx::CellValue;

class TableValues : public ClinicFixture {
 protected:
  // Lets SQLite evaluate an expression and reads back the first column. The value thus arrives
  // with the storage class SQLite gives it, such as integer, real, text, blob or null, without a
  // table whose column types might convert it.
  SqlValue literal(const std::string& sql) {
    // The connection is declared before the statement, so the statement is destroyed first and
    // never outlives the lock it was prepared under.
    auto c = db_->lock_reader();
    auto st = c->prepare("SELECT " + sql);
    // The non-fatal checks are used because the fatal ones return without a value, which a
    // function returning SqlValue cannot do.
    EXPECT_TRUE(st) << sql;
    EXPECT_TRUE(st->step().value_or(false)) << sql;
    auto v = read_sql_value(*st, 0);
    EXPECT_TRUE(v) << sql;
    return v ? *v : SqlValue{};
  }
};

// NULL and blobs both export as empty text, so they cannot be told apart afterwards. Text keeps
// its outer blanks. A stored negative zero comes out as "-0", unlike in number_text, which gives
// "0". The product 1e308*10 overflows to infinity and is written as a word.
TEST_F(TableValues, ExportTextOfStoredValues) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NULL", ""},         {"x'00ff'", ""},        {"42", "42"},          {"-7", "-7"},
      {"3.0", "3"},         {"2.5", "2.5"},         {"0.0000001", "0.0000001"}, {"-0.0", "-0"},
      {"1e308*10", "inf"},  {"-1e308*10", "-inf"},  {"' a b '", " a b "},  {"-2.75", "-2.75"},
      {"9223372036854775807", "9223372036854775807"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(value_to_export_cell(literal(sql)), want) << sql;
}

// Text and reals follow different rules. Text is trimmed and must then be a whole number in ASCII
// digits that fits 64 bits, so '12.0' and '9223372036854775808' give nothing. A real is cut toward
// zero, -2.9 to -2, and stops at the 64-bit limits when too large. Arabic digits are refused here,
// though a returned cell may hold them.
TEST_F(TableValues, IntegerOfStoredValues) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"'+7'", 7},
      {"'-0'", 0},
      {"'12.0'", std::nullopt},
      {"'9223372036854775807'", 9223372036854775807},
      {"'9223372036854775808'", std::nullopt},
      {"'-9223372036854775808'", std::numeric_limits<std::int64_t>::min()},
      {"'  42  '", 42},
      {"'4 2'", std::nullopt},
      {"'1,000'", std::nullopt},
      {"'١٢'", std::nullopt},
      {"'+'", std::nullopt},
      {"''", std::nullopt},
      {"-2.9", -2},
      {"2.9", 2},
      {"1e300", std::numeric_limits<std::int64_t>::max()},
      {"-1e300", std::numeric_limits<std::int64_t>::min()},
      {"NULL", std::nullopt},
      {"x'01'", std::nullopt},
      {"5", 5},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(value_as_integer(literal(sql)), want) << sql;
}

// The re-import compares these texts with the canonical texts of returned cells. Only some kinds
// are trimmed: Text and Integer lose outer blanks, while Date and Phones keep them, so a stored
// '2024-01-15 ' differs from the same day without the blank. Any non-zero number is the flag "1",
// but the stored word 'yes' gives empty text, though a cell saying "YES" reads as "1".
TEST_F(TableValues, CompareTextByKind) {
  struct Case {
    SheetColumnKind kind;
    std::string sql, want;
  };
  const std::vector<Case> cases = {
      {SheetColumnKind::Text, "'  Nile  '", "Nile"},       {SheetColumnKind::Text, "3.0", "3"},
      {SheetColumnKind::Date, "'2024-01-15 '", "2024-01-15 "}, {SheetColumnKind::Phones, "' +201012345678'", " +201012345678"},
      {SheetColumnKind::Integer, "' 42 '", "42"},           {SheetColumnKind::Money, "2.9", "2"},
      {SheetColumnKind::Money, "NULL", ""},                 {SheetColumnKind::Instant, "1700000000000", "1700000000000"},
      {SheetColumnKind::Flag, "2", "1"},                    {SheetColumnKind::Flag, "0", "0"},
      {SheetColumnKind::Flag, "NULL", ""},                  {SheetColumnKind::Flag, "'yes'", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(db_value_compare_text(c.kind, literal(c.sql)), c.want) << c.sql;
}

TEST_F(TableValues, TheChairsStatementAndItsRows) {
  const auto& chairs = *find_sheet_spec("chairs");
  // The id comes first in the statement and the columns follow in sheet order; the loader relies
  // on that to pair values with columns.
  EXPECT_EQ(reimport_select_sql(chairs),
            "SELECT t.id, t.name_ar, t.name_en, t.active, t.sort FROM chairs t WHERE t.deleted_at IS NULL ORDER BY "
            "t.sort, t.created_at");
  auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
    // Chair c2 goes in before c1 but has the higher sort value, so the order expected below can
    // come only from the sorting. Each step hands its error back at once, and the message is shown
    // after the transaction.
    if (auto a = insert_row(tx, "chairs", "c2", {{"name_en", SqlValue{std::string("Two")}}, {"sort", SqlValue{std::int64_t{2}}}}); !a)
      return a;
    if (auto a = insert_row(tx, "chairs", "c1", {{"name_ar", SqlValue{std::string("واحد")}}, {"sort", SqlValue{std::int64_t{1}}}}); !a)
      return a;
    if (auto a = insert_row(tx, "chairs", "c3", {{"name_en", SqlValue{std::string("Gone")}}}); !a) return a;
    // A soft-deleted row stays in the table with deleted_at set, so c3 shows that the WHERE clause
    // leaves it out.
    return soft_delete_row(tx, "chairs", "c3");
  });
  ASSERT_TRUE(r) << db_error_display(r.error());
  auto c = db_->lock_reader();
  auto rows = load_rows_for_reimport(*c, chairs);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, "c1");
  EXPECT_EQ((*rows)[1].id, "c2");
  // The id is held apart from the values, so index 1 is name_en and index 2 is active, which reads
  // 1 although the insert did not give it.
  EXPECT_EQ(value_to_export_cell((*rows)[1].values[1]), "Two");
  EXPECT_EQ(value_as_integer((*rows)[1].values[2]), 1);
}

TEST_F(TableValues, AnIdThatIsNoTextOrATextThatIsNoUtf8FailsTheLoad) {
  const SheetColumn columns[] = {{"v", "t.v", std::nullopt, 10, SheetColumnKind::Text}};
  {
    // The columns have no declared type, so SQLite keeps each value in the class it was inserted
    // with; a text column would turn the later id 7 into '7'. The block ends the first hold on the
    // writer before it is taken again below.
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("CREATE TEMP TABLE odd (id, v, deleted_at); INSERT INTO odd VALUES ('a', 'fine', NULL);"));
  }
  // The temporary table lives on the writing connection only.
  SheetSpec spec{"odd", "odd", "odd t WHERE t.deleted_at IS NULL", "t.id", columns, SheetMode::Editable};
  auto c = db_->lock_writer();
  // First a load that succeeds, so that the failures after it can be put down to the added row and
  // not to the spec.
  auto ok = load_rows_for_reimport(*c, spec);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 1u);
  ASSERT_TRUE(c->exec("INSERT INTO odd VALUES (7, 'x', NULL)"));
  EXPECT_FALSE(load_rows_for_reimport(*c, spec));
  // The row with id 7 is removed first, leaving the text as the only cause of failure. The cast
  // keeps the bytes ff 41 unchanged, and ff never occurs in UTF-8.
  ASSERT_TRUE(c->exec("DELETE FROM odd WHERE id = 7; INSERT INTO odd VALUES ('b', CAST(x'ff41' AS TEXT), NULL)"));
  EXPECT_FALSE(load_rows_for_reimport(*c, spec));
  ASSERT_TRUE(c->exec("DROP TABLE odd"));
}

// Only whole numbers and text give a key; 2.5, booleans and dates read as empty instead of
// failing. Numbers too large stop at the 64-bit limit. Text is trimmed and loses a leading
// apostrophe before "=", as in a Text column.
TEST(MetaCellText, KeyCellsOfAReturnedWorkbook) {
  const std::vector<std::pair<CellValue, std::string>> cases = {
      {vx::xlsx::Number{2.5}, ""},
      {vx::xlsx::Number{3.0}, "3"},
      {vx::xlsx::Number{1e300}, "9223372036854775807"},
      {vx::xlsx::Text{"'=1"}, "=1"},
      {vx::xlsx::Text{"'a"}, "'a"},
      {vx::xlsx::Text{"  kind  "}, "kind"},
      {vx::xlsx::Bool{true}, ""},
      {vx::xlsx::Empty{}, ""},
      {vx::xlsx::Date{2024, 1, 1, 0}, ""},
  };
  for (const auto& [cell, want] : cases) EXPECT_EQ(meta_cell_text(&cell), want);
  // A null pointer stands for a cell that the row does not have, and reads like an empty one.
  EXPECT_EQ(meta_cell_text(nullptr), "");
}

// An exact name wins even when a sheet differing only in case comes earlier. Results are compared
// by address, which shows that the answer points into the vector passed in and is valid only as
// long as that vector is.
TEST(FindSheetByName, ExactFirstThenAsciiCase) {
  std::vector<vx::xlsx::ReadSheet> both{{"Patients", false, {}}, {"patients", false, {}}};
  EXPECT_EQ(find_sheet_by_name(both, "patients"), &both[1]);
  std::vector<vx::xlsx::ReadSheet> upper{{"PATIENTS", false, {}}, {"Other", false, {}}};
  EXPECT_EQ(find_sheet_by_name(upper, "patients"), &upper[0]);
  std::vector<vx::xlsx::ReadSheet> arabic{{"المرضى", false, {}}};
  EXPECT_EQ(find_sheet_by_name(arabic, "المرضى"), &arabic[0]);
  // The whole name has to match; a beginning of it is not enough.
  EXPECT_EQ(find_sheet_by_name(upper, "patient"), nullptr);
  std::vector<vx::xlsx::ReadSheet> accented{{"É", false, {}}};
  // Case is ignored for ASCII letters only, so the two accented letters count as different names.
  EXPECT_EQ(find_sheet_by_name(accented, "é"), nullptr);
}

// A row counts when at least one cell holds something. The number 0 does, but blanks and tabs do
// not, so two of the four rows after the header remain.
TEST(CountDataRows, FilledRowsAfterTheHeader) {
  using vx::xlsx::Row;
  const std::vector<Row> rows = {
      {vx::xlsx::Text{"id"}},
      {vx::xlsx::Text{"  "}, vx::xlsx::Text{" "}, vx::xlsx::Text{"\t"}},
      {vx::xlsx::Empty{}, vx::xlsx::Number{0}},
      {},
      {vx::xlsx::Text{"x"}},
  };
  EXPECT_EQ(count_data_rows(rows, 1), 2u);
  EXPECT_EQ(count_data_rows(std::span(rows).first(1), 1), 0u);
  // Starting past the end of an empty sheet gives zero and no failure.
  EXPECT_EQ(count_data_rows({}, 1), 0u);
}

// The list is capped but the counters are not, so the totals stay right for a sheet with many
// errors. Code that needs the number of errors has to use the counters, not the size of the list.
TEST(AddIssue, KeepsTheFirstHundredAndCountsOn) {
  ReimportAnalysis analysis;
  ReimportSheetSummary summary{"doctors", "Doctors"};
  for (std::uint32_t i = 0; i < 150; ++i) add_issue(analysis, summary, i + 2, "invalid_color", std::nullopt);
  EXPECT_EQ(analysis.issues.size(), 100u);
  EXPECT_EQ(analysis.errors, 150u);
  EXPECT_EQ(summary.errors, 150u);
  // The hundredth issue comes from i = 99 and is listed for row 99 + 2 = 101; the later ones are
  // counted without being kept.
  EXPECT_EQ(analysis.issues.back(), (ReimportIssue{"doctors", 101, "invalid_color", std::nullopt}));
}

// An emptied Money, Integer or Flag cell is not a change, so blanking it leaves the stored value
// alone. Emptied Text, Date and Phones cells are changes and do clear it. In the second call the
// flag counts because it went from "1" to "0", not because it was blank.
TEST(ChangedColumns, EmptiedNumbersNeverClearStoredValues) {
  const SheetColumn columns[] = {
      {"name", "", "name", 10, SheetColumnKind::Text},   {"price", "", "p", 10, SheetColumnKind::Money},
      {"count", "", "c", 10, SheetColumnKind::Integer},  {"on", "", "o", 10, SheetColumnKind::Flag},
      {"born", "", "b", 10, SheetColumnKind::Date},      {"phones", "", "phones", 10, SheetColumnKind::Phones},
  };
  // The first argument picks which columns are compared, by index into the column list.
  const std::vector<std::size_t> all = {0, 1, 2, 3, 4, 5};
  const std::vector<std::string> stored = {"Ali", "5000", "3", "1", "2000-01-01", "+201012345678"};
  EXPECT_EQ(changed_columns(all, columns, std::vector<std::string>{"Ali", "", "", "", "2000-01-01", "+201012345678"}, stored),
            std::vector<std::size_t>{});
  EXPECT_EQ(changed_columns(all, columns, std::vector<std::string>{"", "5000", "3", "0", "", ""}, stored),
            (std::vector<std::size_t>{0, 3, 4, 5}));
  // The result follows the order of the indexes asked for and is not sorted: 5 and 1 come back as
  // 5 and 1.
  EXPECT_EQ(changed_columns(std::vector<std::size_t>{5, 1}, columns,
                            std::vector<std::string>{"Ali", "1", "3", "1", "2000-01-01", "+2"}, stored),
            (std::vector<std::size_t>{5, 1}));
}

}  // namespace
}  // namespace vx::dataio::testing
