#include "vx/core/one_line_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vx::core {
namespace {

using namespace std::string_view_literals;

TEST(OneLineText, RefusesLineBreaksAndControlCharacters) {
  const struct {
    std::string_view text;
    bool one_line;
  } cases[] = {
      {"Reception"sv, true},
      {"مكتب الاستقبال"sv, true},
      {"Dr. O'Neil-Smith (2)"sv, true},
      {""sv, true},
      {"a\u00A0b"sv, true},  // the no-break space is a space
      {"\u200Fعيادة\u200E"sv, true},
      {"a\u202Eb"sv, true},  // a direction control is no line break: it is removed instead
      {"a\0b"sv, false},
      {"a\nb"sv, false},
      {"a\r\nb"sv, false},
      {"a\rb"sv, false},
      {"a\tb"sv, false},
      {"a\x0B"sv, false},       // vertical tab
      {"a\x1b[2Jb"sv, false},   // a terminal's escape
      {"\x7f"sv, false},
      {"a\u0085b"sv, false},    // next line, a C1 control
      {"a\u009Fb"sv, false},
      {"a\u2028b"sv, false},
      {"a\u2029b"sv, false},
      {"a\xC0\x8A"sv, false},   // an overlong line feed
      {"a\xFF"sv, false},
  };
  for (const auto& [text, one_line] : cases) EXPECT_EQ(is_one_line(text), one_line) << ::testing::PrintToString(text);
}

TEST(OneLineText, RemovesDirectionControlsAndKeepsMarks) {
  const struct {
    std::string_view text;
    std::string_view kept;
  } cases[] = {
      {"Reception"sv, "Reception"sv},
      {"a\u202Eb"sv, "ab"sv},  // right-to-left override
      {"\u202A\u202B\u202C\u202D\u202Ex"sv, "x"sv},
      {"\u2066x\u2067y\u2068z\u2069"sv, "xyz"sv},
      {"\u200Fعيادة\u200E"sv, "\u200Fعيادة\u200E"sv},  // the marks reorder nothing beyond themselves
      {"a\u061Cb"sv, "a\u061Cb"sv},
      {"a\u2029b"sv, "a\u2029b"sv},  // refusing is is_one_line's part
      {"a\xFF\u202Eb"sv, "a\xFF" "b"sv},
  };
  for (const auto& [text, kept] : cases)
    EXPECT_EQ(without_bidi_controls(text), kept) << ::testing::PrintToString(text);
}

// A tab or a line end typed earlier, or synced from an older computer, shows
// as a space: each run of white space holding one folds to one space; the
// other controls stay for the check to refuse.
TEST(OneLineText, FoldsWhiteSpaceBreaksToOneSpace) {
  const struct {
    std::string_view text;
    std::string_view folded;
  } cases[] = {
      {"Sara\tAdel"sv, "Sara Adel"sv},
      {"Sara \t Adel"sv, "Sara Adel"sv},
      {"Sara  Adel"sv, "Sara  Adel"sv},  // ordinary spaces are the user's own
      {"a\r\nb"sv, "a b"sv},
      {"a\x0B\x0C" "b"sv, "a b"sv},
      {"a\u0085b\u2028c\u2029d"sv, "a b c d"sv},
      {"\tname\n"sv, " name "sv},  // the ends are the trim's
      {"a\u00A0\tb"sv, "a\u00A0 b"sv},  // a no-break space is no plain space: kept
      {"a\x1b\tb"sv, "a\x1b b"sv},     // an escape stays, for the check to refuse
      {"a\x07" "b"sv, "a\x07" "b"sv},
      {"a\xFF\tb"sv, "a\xFF b"sv},
  };
  for (const auto& [text, folded] : cases)
    EXPECT_EQ(with_white_space_breaks_folded(text), folded) << ::testing::PrintToString(text);
}

TEST(OneLineText, ANameFromElsewhereIsKeptOnlyWhenItFits) {
  EXPECT_EQ(one_line_text(" scan\u202E "), " scan ");  // nothing trimmed
  EXPECT_EQ(one_line_text("\u2066\u2069"), "");
  EXPECT_EQ(one_line_text("scan\nleft"), std::nullopt);
  EXPECT_EQ(one_line_text("a\xFF"), std::nullopt);
}

TEST(OneLineText, WalksTextsLongerThanAnyWindow) {
  std::string name(5'000, 'x');
  name += "\u202E";
  name += std::string(5'000, 'y');
  EXPECT_EQ(without_bidi_controls(name), std::string(5'000, 'x') + std::string(5'000, 'y'));
  EXPECT_TRUE(is_one_line(name));
  name += "\n";
  EXPECT_FALSE(is_one_line(name));
}

}  // namespace
}  // namespace vx::core
