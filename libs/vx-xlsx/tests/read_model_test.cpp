/*
 * Checks the helpers around the rows and cells of a read sheet: the test for blank cells, reading
 * past a row's end, the removal of trailing empty rows and the budget that limits cells and text
 * bytes.
 */
#include "vx/xlsx/read_model.hpp"

#include <gtest/gtest.h>

namespace vx::xlsx {
namespace {

TEST(ReadModel, BlankCells) {
  const struct {
    CellValue cell;
    bool blank;
  } cases[] = {
      {Empty{}, true},
      {Text{""}, true},
      {Text{"  \n"}, true},
      {Text{"\xC2\xA0\xE3\x80\x80"}, true},  // no-break and ideographic spaces
      {Text{" a "}, false},
      {Number{0}, false},
      {Bool{false}, false},
      {Date{}, false},
      {Error{""}, false},
  };
  // The variant index in the message tells which cell type failed.
  for (const auto& c : cases) EXPECT_EQ(is_blank_cell(c.cell), c.blank) << c.cell.index();
}

TEST(ReadModel, ShortRowsReadEmptyBeyondTheirEnd) {
  const Row row{Text{"a"}, Number{2}};
  EXPECT_EQ(cell_at(row, 1), CellValue(Number{2}));
  // Column 2 equals the row's size, the first position past its end.
  EXPECT_EQ(cell_at(row, 2), CellValue(Empty{}));
  EXPECT_EQ(cell_at(Row{}, 0), CellValue(Empty{}));
}

TEST(ReadModel, TrailingRowsWithoutCellsAreDropped) {
  // The empty row in front must stay, since removing it would move "x" up a row.
  std::vector<Row> rows{{}, {Text{"x"}}, {}, {}};
  drop_trailing_empty_rows(rows);
  EXPECT_EQ(rows, (std::vector<Row>{{}, {Text{"x"}}}));
  std::vector<Row> none{{}, {}};
  drop_trailing_empty_rows(none);
  EXPECT_TRUE(none.empty());
}

TEST(ReadModel, BudgetPassesExactlyItsBound) {
  CellBudget budget(ReadLimits{.max_cells = 10, .max_text_bytes = 5});
  EXPECT_TRUE(budget.take_cells(4));
  EXPECT_TRUE(budget.take_cells(6));
  // A refused request charges nothing, so the count stays at 10.
  EXPECT_EQ(budget.take_cells(1).error(), XlError::TooMuchData);
  EXPECT_EQ(budget.cells_used(), 10u);
  EXPECT_TRUE(budget.take_value(Text{"abc"}));
  EXPECT_TRUE(budget.take_value(Number{1}));
  // "abc" has used 3 of 5 bytes and "#N/A" needs 4, so it is refused. Once the 3 are given back it
  // fits, leaving 4 in use. The number in between costs no text bytes.
  EXPECT_EQ(budget.take_value(Error{"#N/A"}).error(), XlError::TooMuchData);
  budget.give_back_text_bytes(3);
  EXPECT_TRUE(budget.take_value(Error{"#N/A"}));
  EXPECT_EQ(budget.text_bytes_used(), 4u);
}

}  // namespace
}  // namespace vx::xlsx
