#include "vx/core/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace vx::core {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, bool> cases[] = {
      {""sv, true},
      {"Reception"sv, true},
      {"عيادة النور"sv, true},
      {"\xF0\x9F\xA6\xB7"sv, true},          // a four-byte character
      {"\xF4\x8F\xBF\xBF"sv, true},          // U+10FFFF, the last one
      {"a\0b"sv, true},                      // NUL is a character
      {"\xC0\x80"sv, false},                 // overlong NUL
      {"\xE0\x80\xAF"sv, false},             // overlong "/"
      {"\xED\xA0\x80"sv, false},             // a surrogate
      {"\xF4\x90\x80\x80"sv, false},         // past U+10FFFF
      {"\xE2\x82"sv, false},                 // cut short
      {"\x80"sv, false},                     // a stray continuation byte
      {"\xFF"sv, false},
      // After ASCII runs of whole and broken eight-byte words.
      {"0123456789abcdef عيادة"sv, true},
      {"01234567\xFF"sv, false},
      {"0123456\xC0\x80"sv, false},
      {"0123456789abcdef\xE2\x82"sv, false},
      {"0123456789abcdefg\xED\xA0\x80xyz"sv, false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << ::testing::PrintToString(text);
}

TEST(Utf8, TakesWholeCharactersUpToTheCount) {
  const struct {
    std::string_view text;
    std::size_t n;
    std::string_view taken;
  } cases[] = {
      {"backup_folder_unavailable", 0, ""},
      {"", 40, ""},
      {"abc", 40, "abc"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"عيادة النور", 5, "عيادة"},               // two bytes each: five characters, ten bytes
      {"ab\xF0\x9F\xA6\xB7" "cd", 3, "ab\xF0\x9F\xA6\xB7"},  // a four-byte character at the cut
      {"ab\xF0\x9F\xA6\xB7" "cd", 2, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(take_chars(c.text, c.n), c.taken) << c.text << " " << c.n;
  const std::string fifty(50, 'e');
  EXPECT_EQ(take_chars(fifty, 40), std::string(40, 'e'));
}

}  // namespace
}  // namespace vx::core
