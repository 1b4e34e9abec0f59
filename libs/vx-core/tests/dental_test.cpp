/*
 * Covers the tooth chart rules, all of which start from a two-digit FDI code: quadrant in the
 * tens, position in the units. From that code come validity, labels in three numbering systems,
 * the chart order and facts such as jaw and quadrant. Surface sets are normalised to a fixed
 * letter order, compared for overlap, and relabelled for front teeth when shown. The stored texts
 * of conditions and numberings must match exactly, and an unknown text gives an empty optional.
 */
#include "vx/core/dental.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vx::core {
namespace {

TEST(IsValidFdi, AcceptsExactlyTheRealTeeth) {
  for (const int code : {11, 18, 21, 28, 31, 38, 41, 48, 51, 55, 61, 65, 71, 75, 81, 85}) {
    EXPECT_TRUE(is_valid_fdi(static_cast<std::uint8_t>(code))) << code;
  }
  // The refused codes sit around the edges of the quadrants: permanent ones end at position 8 and
  // primary ones at 5, so 48 is a tooth and 49 is not, 55 is and 56 is not.
  for (const int code : {0,  9,  10, 19, 20, 29, 39, 40, 49,  50,  56, 59,
                         60, 66, 76, 86, 89, 90, 91, 99, 100, 111, 255}) {
    EXPECT_FALSE(is_valid_fdi(static_cast<std::uint8_t>(code))) << code;
  }
  int valid = 0;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  // The total is 4 quadrants of 8 permanent teeth plus 4 of 5 primary teeth, 52.
  for (int code = 0; code < 256; ++code) valid += is_valid_fdi(static_cast<std::uint8_t>(code));
  EXPECT_EQ(valid, 52);
}

TEST(ToothLabel, InEveryNumbering) {
  struct Case {
    int code;
    const char* universal;
    const char* palmer;
    const char* palmer_short;
  };
  // Universal numbers run along the upper arch from 18 to 28 and back along the lower one from 38
  // to 48: 38 is 17, so 36 is 19. Primary teeth do the same with letters: 81 is P, so 84 is S.
  // Palmer names the quadrant and then the position, as a letter for primary teeth, so position 5
  // becomes E. Its short form drops the quadrant, so "8" alone fits four teeth.
  const Case cases[] = {
      {18, "1", "UR8", "8"},  {11, "8", "UR1", "1"},  {21, "9", "UL1", "1"},
      {28, "16", "UL8", "8"}, {38, "17", "LL8", "8"}, {31, "24", "LL1", "1"},
      {36, "19", "LL6", "6"}, {41, "25", "LR1", "1"}, {48, "32", "LR8", "8"},
      {55, "A", "URE", "E"},  {51, "E", "URA", "A"},  {61, "F", "ULA", "A"},
      {65, "J", "ULE", "E"},  {75, "K", "LLE", "E"},  {71, "O", "LLA", "A"},
      {81, "P", "LRA", "A"},  {84, "S", "LRD", "D"},  {85, "T", "LRE", "E"},
  };
  for (const Case& c : cases) {
    const auto code = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(tooth_label(code, ToothNumbering::Fdi), std::to_string(c.code));
    EXPECT_EQ(tooth_short_label(code, ToothNumbering::Fdi), std::to_string(c.code));
    EXPECT_EQ(tooth_label(code, ToothNumbering::Universal), c.universal) << c.code;
    EXPECT_EQ(tooth_short_label(code, ToothNumbering::Universal), c.universal) << c.code;
    EXPECT_EQ(tooth_label(code, ToothNumbering::Palmer), c.palmer) << c.code;
    EXPECT_EQ(tooth_short_label(code, ToothNumbering::Palmer), c.palmer_short) << c.code;
  }
}

TEST(ToothLabel, UniversalNumbersEachToothOnce) {
  // Two teeth with one label would shrink a set below 32 or 20. Permanent codes end at 48 and
  // primary ones start at 51, so 49 separates them.
  std::set<std::string> permanent, primary;
  for (const std::uint8_t code : chart_teeth()) {
    (code > 49 ? primary : permanent).insert(tooth_label(code, ToothNumbering::Universal));
  }
  EXPECT_EQ(permanent.size(), 32u);
  EXPECT_EQ(primary.size(), 20u);
  EXPECT_EQ(*primary.begin(), "A");
  EXPECT_EQ(*primary.rbegin(), "T");
}

TEST(ChartTeeth, ListsTheArchesInChartOrder) {
  // Order matters in this comparison: permanent upper, permanent lower, primary upper, primary
  // lower. Within an arch the positions fall to 1 at the midline and rise again on the other side.
  const std::array<std::uint8_t, 52> expected = {
      18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28, 48, 47,
      46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38, 55, 54, 53, 52,
      51, 61, 62, 63, 64, 65, 85, 84, 83, 82, 81, 71, 72, 73, 74, 75,
  };
  EXPECT_EQ(chart_teeth(), expected);
  for (const std::uint8_t code : chart_teeth()) EXPECT_TRUE(is_valid_fdi(code)) << int{code};
}

TEST(ToothFacts, DerivesFromTheCode) {
  struct Case {
    int code;
    bool primary, upper, anterior;
    int quadrant, position;
  };
  // Primary quadrants 5 to 8 are reported as 1 to 4, so 84 gives quadrant 4, position 4. Quadrants
  // 1 and 2 are the upper jaw, and positions 1 to 3 are anterior, which is why 13 and 14 differ.
  const Case cases[] = {
      {11, false, true, true, 1, 1},  {13, false, true, true, 1, 3},
      {14, false, true, false, 1, 4}, {28, false, true, false, 2, 8},
      {33, false, false, true, 3, 3}, {48, false, false, false, 4, 8},
      {51, true, true, true, 1, 1},   {65, true, true, false, 2, 5},
      {73, true, false, true, 3, 3},  {84, true, false, false, 4, 4},
  };
  for (const Case& c : cases) {
    const ToothFacts f = tooth_facts(static_cast<std::uint8_t>(c.code));
    EXPECT_EQ(f.primary, c.primary) << c.code;
    EXPECT_EQ(f.upper_jaw, c.upper) << c.code;
    EXPECT_EQ(f.anterior, c.anterior) << c.code;
    EXPECT_EQ(f.quadrant, c.quadrant) << c.code;
    EXPECT_EQ(f.position, c.position) << c.code;
  }
}

TEST(NormalizeSurfaces, OrdersUpperCasesAndTrims) {
  struct Case {
    const char* text;
    std::optional<std::string> set;
  };
  // Letters come out in the order M, O, D, B, L with repeats removed, so "lLbB" becomes "BL". The
  // ideographic space literal is split before the d because d is a hex digit and would be taken
  // into the \x80 escape.
  const Case cases[] = {
      {"dom", "MOD"},
      {"lLbB", "BL"},
      {" o ", "O"},
      {"\t\nLBDOM\r\n", "MODBL"},
      {"\xC2\xA0m\xE2\x80\x83", "M"},  // no-break space, em space
      {"\xE3\x80\x80"
       "d",
       "D"},  // ideographic space
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\xC2\x85\xE2\x80\xA8", std::nullopt},  // next line, line separator
  };
  for (const Case& c : cases) {
    const auto got = normalize_surfaces(c.text);
    // Two layers are tested: blank text is a success that holds no set, not an error.
    ASSERT_TRUE(got.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*got, c.set) << '"' << c.text << '"';
  }
}

TEST(NormalizeSurfaces, RefusesAnyOtherCharacter) {
  const char* const cases[] = {
      "M O",           "M,O",   "X", "MODX", "\xEF\xBC\xAD",  // full-width M
      "M\xE2\x80\x8B",                                        // zero-width space is not White_Space
      "\xC2",          "M\xFF",
  };
  for (const char* text : cases) {
    EXPECT_EQ(normalize_surfaces(text).error(), SurfaceError::InvalidSurfaces)
        << '"' << text << '"';
  }
  // The explicit length keeps the NUL inside the view. As a plain C string the text would end
  // after "M" and be accepted.
  EXPECT_EQ(normalize_surfaces(std::string_view("M\0O", 3)).error(), SurfaceError::InvalidSurfaces);
}

TEST(SurfacesOverlap, SharesALetterOrCoversTheWholeTooth) {
  using S = std::optional<std::string_view>;
  EXPECT_TRUE(surfaces_overlap(S("MO"), S("DO")));
  EXPECT_FALSE(surfaces_overlap(S("M"), S("DL")));
  // An absent set stands for the whole tooth, so it overlaps any set and also another absent one.
  EXPECT_TRUE(surfaces_overlap(std::nullopt, S("B")));
  EXPECT_TRUE(surfaces_overlap(S("B"), std::nullopt));
  EXPECT_TRUE(surfaces_overlap(std::nullopt, std::nullopt));
  EXPECT_TRUE(surfaces_overlap(S("MODBL"), S("L")));
}

TEST(SurfaceLettersForTooth, AnteriorTeethShowIncisalAndFacial) {
  struct Case {
    int code;
    const char* surfaces;
    const char* shown;
  };
  const Case cases[] = {
      {11, "MOB", "MIF"}, {14, "MOB", "MOB"}, {33, "DL", "DL"},
      {53, "OB", "IF"},   {54, "OB", "OB"},   {23, "MODBL", "MIDFL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(surface_letters_for_tooth(static_cast<std::uint8_t>(c.code), c.surfaces), c.shown)
        << c.code << " " << c.surfaces;
  }
}

TEST(ToothCondition, MatchesExactTextOnly) {
  // The array follows the order of the ToothCondition values, since the loop compares its index
  // with the number behind the enum. A condition added or moved there needs the same place here.
  const char* const texts[] = {"caries", "filling",           "crown", "rct", "missing", "implant",
                               "bridge", "extraction_needed", "other"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const auto condition = tooth_condition_from_text(texts[i]);
    ASSERT_TRUE(condition.has_value()) << texts[i];
    EXPECT_EQ(static_cast<std::size_t>(*condition), i);
    EXPECT_EQ(tooth_condition_text(*condition), texts[i]);
  }
  EXPECT_EQ(tooth_condition_from_text("extraction_needed"), ToothCondition::ExtractionNeeded);
  for (const char* text : {"Caries", "caries ", " caries", "", "decay", "CARIES"}) {
    EXPECT_EQ(tooth_condition_from_text(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(ToothNumbering, StoredTexts) {
  EXPECT_EQ(tooth_numbering_from_text("fdi"), ToothNumbering::Fdi);
  EXPECT_EQ(tooth_numbering_from_text("universal"), ToothNumbering::Universal);
  EXPECT_EQ(tooth_numbering_from_text("palmer"), ToothNumbering::Palmer);
  EXPECT_EQ(tooth_numbering_from_text("FDI"), std::nullopt);
  EXPECT_EQ(tooth_numbering_text(ToothNumbering::Universal), "universal");
  EXPECT_EQ(tooth_numbering_text(ToothNumbering::Palmer), "palmer");
  EXPECT_EQ(tooth_numbering_text(ToothNumbering::Fdi), "fdi");
}

}  // namespace
}  // namespace vx::core
