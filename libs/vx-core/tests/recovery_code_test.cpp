#include "vx/core/recovery_code.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace vx::core {
namespace {

TEST(RecoveryCode, NewCodesAreSixGroupsOfTheAlphabet) {
  const std::regex shape("^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){5}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto code = new_recovery_code();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), RECOVERY_CODE_GROUPED_CHARS);
    EXPECT_TRUE(std::regex_match(*code, shape)) << *code;
    EXPECT_EQ(code->find_first_of("ILOU"), std::string::npos) << *code;
    seen.insert(*code);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RecoveryCode, GroupedAndBareFormsNormaliseAlike) {
  auto code = new_recovery_code();
  ASSERT_TRUE(code);
  std::string bare;
  for (char c : *code) {
    if (c != '-') bare.push_back(c);
  }
  EXPECT_EQ(normalize_recovery_code(*code), bare);
  EXPECT_EQ(normalize_recovery_code(bare), bare);
}

TEST(RecoveryCode, Normalisation) {
  struct Case {
    const char* typed;
    const char* normalised;
  };
  const Case cases[] = {
      {"abcd efgh-ijkl mnop-qrst uvwx", "ABCDEFGH1JK1MN0PQRSTUVWX"},
      {"O0", "00"},
      {"o0", "00"},
      {"il", "11"},
      {"\tAB-\tCD  ", "ABCD"},
      {"AB\nCD", "AB\nCD"},           // line breaks stay
      {"AB\rCD", "AB\rCD"},
      {"u", "U"},                      // letters outside the alphabet only change case
      {"a_b.c", "A_B.C"},              // other punctuation stays
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9"},  // é is not ASCII: unchanged
      {"\xe2\x80\x90", "\xe2\x80\x90"},            // U+2010 HYPHEN is not hyphen-minus
      {"\xef\xbd\x81", "\xef\xbd\x81"},            // fullwidth a stays
      // Arabic-keyboard digits: Eastern Arabic U+0660..U+0669 and Persian
      // U+06F0..U+06F9 read as the Western digit of the same value.
      {"\xd9\xa0\xd9\xa9-ab\xd9\xa5", "09AB5"},
      {"\xdb\xb0\xdb\xb9 \xdb\xb4", "094"},
      {"\xd9\x9f\xd9\xaa\xdb\xaf\xdb\xba", "\xd9\x9f\xd9\xaa\xdb\xaf\xdb\xba"},  // neighbours of the digits stay
      {"A\xd9", "A\xd9"},                          // a cut-off sequence stays
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_recovery_code(c.typed), c.normalised) << c.typed;
}

}  // namespace
}  // namespace vx::core
