#include "vx/xlsx/styles.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx::xlsx {
namespace {

DateStyles flags_of(std::string_view xml) {
  const auto got = read_date_styles(std::string(xml));
  EXPECT_TRUE(got) << xml;
  return got.value_or(DateStyles{});
}

TEST(Styles, FlagsTheDateStylesOfCellXfs) {
  const struct {
    std::string_view xml;
    DateStyles flags;
  } cases[] = {
      {R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy-m-d"/></numFmts>
          <cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf/></cellXfs></styleSheet>)",
       {false, true, true, false}},
      {R"(<numFmt numFmtId="14" formatCode="0.00"/><cellXfs><xf numFmtId="14"/><xf numFmtId="15"/></cellXfs>)",
       {false, true}},
      // cellStyleXfs do not shift the indexes.
      {R"(<cellStyleXfs><xf numFmtId="14"/><xf numFmtId="0"/></cellStyleXfs><cellXfs><xf numFmtId="0"/><xf numFmtId="22"/></cellXfs>)",
       {false, true}},
      {R"(<styleSheet><fonts/></styleSheet>)", {}},
      // numFmt anywhere, and a later one of the same id replaces the earlier.
      {R"(<cellXfs><xf numFmtId="170"/></cellXfs><x><numFmt numFmtId="170" formatCode="d/m"/></x>
          <numFmt numFmtId="170" formatCode="0.0"/>)",
       {false}},
      {R"(<numFmt numFmtId="171"/><cellXfs><xf numFmtId="171"/></cellXfs>)", {false}},
      {R"(<cellXfs><xf numFmtId="+14"/><xf numFmtId=" 14"/><xf numFmtId="x"/><xf numFmtId="99999999999"/></cellXfs>)",
       {true, false, false, false}},
      {R"(<cellXfs><xf numFmtId="13"/><xf numFmtId="27"/><xf numFmtId="36"/><xf numFmtId="37"/><xf numFmtId="45"/>
          <xf numFmtId="47"/><xf numFmtId="48"/><xf numFmtId="50"/><xf numFmtId="58"/><xf numFmtId="59"/></cellXfs>)",
       {false, true, true, false, true, true, false, true, true, false}},
      {R"(<cellXfs><xf numFmtId="14" numFmtId="0"/></cellXfs>)", {true}},  // the first attribute counts
  };
  for (const auto& c : cases) EXPECT_EQ(flags_of(c.xml), c.flags) << c.xml;
}

TEST(Styles, AbsentPartHasNoFlagsAndBrokenPartFails) {
  const auto none = read_date_styles(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  const auto broken = read_date_styles(std::string("<cellXfs><xf numFmtId=14/></cellXfs>"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), XlError::BrokenFile);
}

TEST(Styles, ClassifiesFormatCodes) {
  const struct {
    std::string_view code;
    bool date;
  } cases[] = {
      {"d/m/yyyy", true},     {"mmm-yy", true},    {"h:mm AM/PM", true}, {"[h]:mm:ss", true},
      {"[$-409]d-mmm", true}, {"0 pcs", true},     {"[MM]", true},       {"[ss].00", true},
      {"0.00", false},        {"#,##0", false},    {"0.00E+00", false},  {"@", false},
      {"[Red]0.00", false},   {"General", false},  {"0 \"days\"", false}, {"\\d0", false},
      {"_d0", false},         {"*y0", false},      {"[hhh]0", false},    {"GENERAL d", false},
      {"\"open", false},      {"[h", true},       {"Y", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_date_format_code(c.code), c.date) << c.code;
}

}  // namespace
}  // namespace vx::xlsx
