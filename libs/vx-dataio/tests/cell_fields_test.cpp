// What survives of a migrated cell: field texts without the characters other
// programs hide in them, and amounts read into piastres.

#include <gtest/gtest.h>

#include <variant>

#include "vx/dataio/migrate.hpp"

namespace vx::dataio {
namespace {

using namespace vx::xlsx;

TEST(XlCellFields, FieldTexts) {
  const std::vector<std::pair<CellValue, std::string>> cases = {
      {Text{" \u00a0Karim \u00a0  Fathy\u00a0 "}, "Karim Fathy"},
      {Text{"Karim\nFathy"}, "KarimFathy"},
      {Text{"Karim\r\n\tFathy"}, "KarimFathy"},
      {Text{"أحـــمد"}, "أحمد"},
      {Text{"\u200fأحمد\ufeff"}, "أحمد"},
      {Text{"Karim\u200b \u202bFathy\u202c\u0085"}, "Karim Fathy"},
      {Number{12345}, "12345"},
      {Number{12.5}, "12.5"},
      {Bool{true}, "TRUE"},
      {Date{2024, 1, 5, 9 * 3600 + 7 * 60}, "05/01/2024 09:07"},
      {Error{"#REF!"}, "#REF!"},
  };
  Mapping mapping;
  mapping.fields = {{ImportField::Address, 1}, {ImportField::Address, 0}};
  for (const auto& [cell, expected] : cases)
    EXPECT_EQ(clean_field_text(Row{Empty{}, cell}, mapping, ImportField::Address), expected) << expected;
  // A field the mapping does not name, or a column the row does not reach.
  EXPECT_EQ(clean_field_text(Row{Text{"x"}, Text{"y"}}, mapping, ImportField::Notes), "");
  EXPECT_EQ(clean_field_text(Row{Text{"x"}}, mapping, ImportField::Address), "");
}

TEST(XlCellFields, Amounts) {
  using Result = std::expected<std::optional<std::int64_t>, std::string>;
  const Result none = std::optional<std::int64_t>{};
  const Result invalid = std::unexpected(std::string("invalid_amount"));
  const auto pt = [](std::int64_t v) { return Result(std::optional<std::int64_t>(v)); };
  const std::vector<std::pair<CellValue, Result>> cases = {
      {Number{250.5}, pt(25050)},
      {Text{"1,250"}, pt(125000)},
      {Text{"١٬٢٥٠٫٥٠"}, pt(125050)},
      {Text{"1250 EGP"}, pt(125000)},
      {Text{"1250EGPEGP"}, pt(125000)},
      // Currency words before or after the amount, in either script and either digits.
      {Text{"1250 egp"}, pt(125000)},
      {Text{"EGP 1250"}, pt(125000)},
      {Text{"1250 EGP EGP"}, pt(125000)},
      {Text{"250 جنيه"}, pt(25000)},
      {Text{"٢٥٠ جنيه"}, pt(25000)},
      {Text{"٢٥٠٫٥٠ جنيهًا"}, pt(25050)},
      {Text{"250 جنيهاً"}, pt(25000)},
      {Text{"250 جنيه مصري"}, pt(25000)},
      {Text{"250 ج.م"}, pt(25000)},
      {Text{"250جم"}, pt(25000)},
      {Text{"L.E. 250"}, pt(25000)},
      {Text{"L.E. 1,250"}, pt(125000)},
      {Text{"250 le"}, pt(25000)},
      {Text{"1 pound"}, pt(100)},
      {Text{"1,250 Pounds"}, pt(125000)},
      {Text{"£250"}, pt(25000)},
      {Text{"جنيه"}, invalid},
      {Text{"12 جنيه 5"}, invalid},
      // A comma that cannot separate thousands is a mistyped amount, not a smaller or larger one.
      {Text{"1.234,50"}, invalid},
      {Text{"٥٠٠,٥٠"}, invalid},
      {Text{"500,50 جنيه"}, invalid},
      {Text{"1,2500"}, invalid},
      {Text{"0.125"}, pt(13)},
      {Text{"0.004"}, pt(0)},
      {Text{"0"}, none},
      {Text{"-50"}, none},
      {Number{-50}, none},
      {Empty{}, none},
      {Text{" \u00a0 "}, none},
      {Text{"99999999.99"}, pt(9999999999)},
      {Text{"100000000"}, invalid},
      {Number{1e9}, invalid},
      {Date{2024, 1, 5, 0}, invalid},
      {Bool{true}, invalid},
      {Text{"+12.5"}, pt(1250)},
      {Text{"1e2"}, pt(10000)},
      {Text{"0x10"}, invalid},
      {Text{"nan"}, invalid},
      {Text{"inf"}, invalid},
      {Text{"-inf"}, none},
      {Text{"+-5"}, invalid},
      {Text{"1e400"}, invalid},
      {Text{"1e-400"}, none},
      {Text{"12 5"}, invalid},
  };
  for (const auto& [cell, expected] : cases) {
    const auto got = read_amount_cell(cell);
    EXPECT_EQ(got, expected) << cell_to_text(cell);
  }
}

}  // namespace
}  // namespace vx::dataio
