/*
 * Checks normalize_search_text and search_words by comparing their results with literal UTF-8
 * texts. Most tests pass a table of input and expected output to one shared helper, so a new rule
 * is covered by adding a row. Non-ASCII characters are often written as escapes, because marks and
 * unusual spaces would be invisible in the source.
 */
#include "vx/core/search_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::core {
namespace {

struct Case {
  std::string input;
  std::string output;
};

// A failed row is reported with its input and the loop goes on, so one run shows every broken row
// of a table.
void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(normalize_search_text(c.input), c.output) << "input: " << c.input;
}

// Runs of mixed white space become one ASCII space and the ends are trimmed, so a text of white
// space only becomes empty.
TEST(NormalizeSearchText, CollapsesWhiteSpace) {
  expect_all({
      {"", ""},
      {" \t\r\n ", ""},
      {"\u00A0\u3000", ""},
      {"  Ahmed Ali  ", "ahmed ali"},
      {"ahmed   ali", "ahmed ali"},
      {"ahmed\t\nali", "ahmed ali"},
      {"ahmed\u00A0ali", "ahmed ali"},
      {"ahmed\u3000ali", "ahmed ali"},
      {"ahmed\u2028\u205F\u0085ali", "ahmed ali"},
      {"a\u000Bb\u000Cc", "a b c"},
      // Not White_Space: the zero-width space is an ordinary character.
      {"a\u200Bb", "a\u200Bb"},
  });
}

TEST(NormalizeSearchText, LowerCasesLetters) {
  expect_all({
      {"Ahmed", "ahmed"},
      {"AHMED", "ahmed"},
      {"ahmed", "ahmed"},
      {"ÉLODIE", "élodie"},
      {"\u0130", "i\u0307"},  // full mapping: two characters
      {"ΟΔΟΣ", "οδοσ"},       // each character alone: no final-sigma rule
      {"Straße", "straße"},
  });
}

TEST(NormalizeSearchText, FoldsArabicLetterForms) {
  expect_all({
      {"\u0623\u062D\u0645\u062F", "\u0627\u062D\u0645\u062F"},  // alef with hamza above at the start
      {"\u0625\u0628\u0631\u0627\u0647\u064A\u0645", "\u0627\u0628\u0631\u0627\u0647\u064A\u0645"},
      {"\u0622\u0645\u0627\u0644", "\u0627\u0645\u0627\u0644"},
      {"\u0671\u0644", "\u0627\u0644"},
      {"\u0641\u0627\u0637\u0645\u0629", "\u0641\u0627\u0637\u0645\u0647"},  // teh marbuta
      {"\u0645\u0635\u0637\u0641\u0649", "\u0645\u0635\u0637\u0641\u064A"},  // alef maksura
      {"\u0645\u0624\u0645\u0646", "\u0645\u0648\u0645\u0646"},
      {"\u0642\u0627\u0626\u062F", "\u0642\u0627\u064A\u062F"},
  });
}

// Marks go before spaces are collapsed or trimmed, as far as the result shows: "Ali", a space and
// a lone fatha give "ali" with no trailing space.
TEST(NormalizeSearchText, DropsMarksAndTatweelWithoutSplitting) {
  expect_all({
      // Muhammad with fatha, shadda and damma, and with a tatweel.
      {"\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F", "\u0645\u062D\u0645\u062F"},
      {"\u0645\u062D\u0640\u0640\u0645\u062F", "\u0645\u062D\u0645\u062F"},
      {"\u0643\u062A\u0627\u0628\u064B", "\u0643\u062A\u0627\u0628"},  // tanween
      {"\u0647\u0670\u0630\u0627", "\u0647\u0630\u0627"},              // superscript alef
      {"\u0645\u065F", "\u0645"},
      // A dropped mark between two spaces leaves one separator.
      {"\u0639\u0644\u064A \u064E \u062D\u0633\u0646", "\u0639\u0644\u064A \u062D\u0633\u0646"},
      {"\u064E Ali", "ali"},
      {"Ali \u064E", "ali"},
  });
}

TEST(NormalizeSearchText, MakesArabicIndicDigitsAscii) {
  expect_all({
      {"\u0661\u0662\u0663", "123"},
      {"\u06F1\u06F2\u06F3", "123"},
      {"\u0660\u0669 \u06F0\u06F9", "09 09"},
  });
}

// The control-character row splits its literal after \x01, since a hex escape would otherwise take
// the following b as another digit.
TEST(NormalizeSearchText, KeepsPunctuationAndSymbols) {
  expect_all({
      {"O'Brien", "o'brien"},
      {"Abdel-Rahman", "abdel-rahman"},
      {"#1 (a/b) \u00B5\u00BF", "#1 (a/b) \u00B5\u00BF"},
      {std::string("a\x01" "b", 3), std::string("a\x01" "b", 3)},
  });
}

TEST(NormalizeSearchText, IllFormedUtf8ReadsAsReplacementCharacter) {
  expect_all({
      {"A\xFF" "B", "a\uFFFD" "b"},
      {"\xC3", "\uFFFD"},
  });
}

// Words come out normalised, in text order. A text that normalises to nothing gives an empty list,
// not a list holding one empty word.
TEST(SearchWords, SplitsTheNormalisedTextAtWhiteSpace) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(search_words("  Ahmed\u3000 \u0623\u062D\u0645\u062F\tALI "), (Words{"ahmed", "\u0627\u062D\u0645\u062F", "ali"}));
  EXPECT_EQ(search_words(" \u064E \u0640 "), Words{});  // a mark and a tatweel only
  EXPECT_EQ(search_words(""), Words{});
}

}  // namespace
}  // namespace vx::core
