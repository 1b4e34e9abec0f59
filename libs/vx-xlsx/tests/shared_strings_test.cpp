/*
 * Checks the reading of a workbook's shared strings, from markup to an ordered list of texts, and
 * the decoding of _xHHHH_ escapes inside them. Full reads go through read_strings, which supplies
 * default limits, while the escape decoder is also tested alone. Exact list comparison matters
 * because cells refer to these strings by position.
 */
#include "vx/xlsx/shared_strings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx::xlsx {
namespace {

std::expected<SharedStrings, XlError> read_strings(std::string_view xml, ReadLimits limits = {}) {
  return read_shared_strings(xml, limits);
}

// An empty si element must still give an empty string, or every later index would point at the
// wrong text. Runs inside one si are joined, while text within rPh or phoneticPr is left out.
TEST(SharedStrings, CollectsTheTextsOfEachString) {
  const struct {
    std::string_view xml;
    SharedStrings strings;
  } cases[] = {
      {"<sst><si><t>a</t></si><si/><si><r><t>b</t></r><r><t>c</t></r></si></sst>", {"a", "", "bc"}},
      {"<sst><si><t>X</t><rPh><t>Y</t></rPh><phoneticPr/></si></sst>", {"X"}},
      {"<sst><si><t xml:space='preserve'> a\nb </t></si></sst>", {" a\nb "}},
      {"<x:sst><x:si><x:t>&lt;q&gt;</x:t></x:si></x:sst>", {"<q>"}},
      {"<sst><si><t>one_x000D__x000A_two</t></si></sst>", {"one\r\ntwo"}},
      {"<sst><si><t>a</t>\n  </si>\n<si>\n<t>b</t></si></sst>", {"a", "b"}},
      // A guide left open keeps later text out, wherever it stands.
      {"<sst><rPh><si><t>hidden</t></si></sst>", {""}},
      {"<sst><si><t>a</t><phoneticPr><t>b</t></phoneticPr><t>c</t></si></sst>", {"ac"}},
  };
  for (const auto& c : cases) {
    const auto got = read_strings(c.xml);
    ASSERT_TRUE(got) << c.xml;
    // Comparing the whole list checks the number and order of the strings as well as their texts.
    EXPECT_EQ(*got, c.strings) << c.xml;
  }
}

TEST(SharedStrings, BoundsTheLengthAndTheCount) {
  const std::string exact(100'000, 'a');
  const std::string arabic(100'000, ' ');
  const struct {
    std::string xml;
    bool ok;
  } cases[] = {
      {"<si><t>" + exact + "</t></si>", true},
      {"<si><t>" + exact + "b</t></si>", false},
      // Counted over the pieces appended: two halves and one character more.
      {"<si><t>" + std::string(50'000, 'a') + "</t><t>" + std::string(50'000, 'b') + "</t></si>", true},
      {"<si><t>" + std::string(50'000, 'a') + "</t><t>" + std::string(50'001, 'b') + "</t></si>", false},
  };
  for (const auto& c : cases) {
    const auto got = read_strings(c.xml);
    EXPECT_EQ(got.has_value(), c.ok);
    if (!c.ok && !got) {
      // A string that is too long reports the same error as too many strings, so callers cannot
      // tell the two apart by the code.
      EXPECT_EQ(got.error(), XlError::TooManyRows);
    }
  }
  // Characters, not bytes: 100,000 two-byte letters pass.
  std::string alefs;
  // These letters take 200,000 bytes in all, so a bound that counted bytes would refuse them.
  for (int i = 0; i < 100'000; ++i) alefs += "\xD8\xA7";
  EXPECT_TRUE(read_strings("<si><t>" + alefs + "</t></si>"));

  // The lowered limit shows that the count bound comes from ReadLimits: two strings pass and the
  // third fails, even though all are empty.
  ReadLimits few{.max_shared_strings = 2};
  EXPECT_TRUE(read_strings("<si/><si/>", few));
  const auto three = read_strings("<si/><si/><si/>", few);
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error(), XlError::TooManyRows);
}

TEST(SharedStrings, BrokenMarkupFailsTheRead) {
  // The first string is complete before the DOCTYPE is met, yet the read returns an error and not
  // a partial list.
  const auto got = read_strings("<sst><si><t>a</t></si><!DOCTYPE x></sst>");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), XlError::BrokenFile);
}

// Decoded output is not scanned again. In "_x005F_x0041_" the first escape gives '_' and the rest,
// "x0041_", is copied as it stands; a second pass would turn the result into "A". The hex digits
// may be of either case, but the 'x' must be lower-case.
TEST(SharedStrings, DecodesEscapesInOnePass) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"word_x000D__x000A_word", "word\r\nword"},
      {"_x000d_", "\r"},
      {"_xD800_", "_xD800_"},     // a surrogate
      {"_x41_", "_x41_"},         // two digits
      {"_X0041_", "_X0041_"},     // upper-case X
      {"_x005F_x0041_", "_x0041_"},  // one pass
      {"_x0041", "_x0041"},       // no closing '_'
      {"__x0041_", "_A"},
      {"_x0633_", "\xD8\xB3"},
      {"_x00zz_", "_x00zz_"},
      {"no escape", "no escape"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_ooxml_escapes(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vx::xlsx
