/*
 * Checks the JSON helpers that notice what an ordinary parse hides: a key repeated within one
 * object, and nesting that is too deep. One function refuses such texts, two report the repeats,
 * and json_depth_within measures depth without parsing, so it can run before a parse. Keys count
 * as repeated only within the same object.
 */
#include "vx/core/strict_json.hpp"

#include <gtest/gtest.h>

namespace vx::core {
namespace {

TEST(StrictJson, RefusesARepeatedKeyAtAnyDepthAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"b":2})", true},
      {"  {\"a\":[1,{\"a\":2}]}\n", true},  // the same key in different objects
      {R"([{"a":1},{"a":2}])", true},
      {R"({"a":1,"a":1})", false},
      {R"({"x":{"a":1,"b":{},"a":2}})", false},
      {R"([1,{"k":true,"k":false}])", false},
      {R"({"a":1} x)", false},
      {R"({"a":)", false},
      {"", false},
  };
  // Malformed text and a refused repeat look alike here: neither gives a value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse_json_refusing_repeats(c.text);
    EXPECT_EQ(value.has_value(), c.accepted);
  }
  EXPECT_EQ(parse_json_refusing_repeats(R"({"x":{"a":1,"b":[2]}})")->dump(), R"({"x":{"a":1,"b":[2]}})");
}

// RefusedAtTop looks only at the keys of the outermost object. Repeats further down are let
// through, inside arrays too.
TEST(StrictJson, CanRefuseRepeatsOnlyAmongTheTopLevelKeys) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"a":1})", false},
      {R"({"v":{"k":1,"k":2},"w":[{"k":1,"k":2}]})", true},
      {R"([{"a":1},{"a":2}])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_json_refusing_repeats(c.text, RepeatedKeys::RefusedAtTop).has_value(), c.accepted);
  }
  // With a tolerated repeat the last value wins, so k is 2.
  EXPECT_EQ(parse_json_refusing_repeats(R"({"v":{"k":1,"k":2}})", RepeatedKeys::RefusedAtTop)->dump(),
            R"({"v":{"k":2}})");
}

// First means the repeat completed earliest in the text. In the third row the second k comes
// before the second a, so k is named although a was seen first.
TEST(StrictJson, NamesTheFirstRepeatedKey) {
  struct Case {
    std::string text;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"b":{"a":2}})", std::nullopt},
      {R"({"c":{"nameAr":"x","gender":"y","nameAr":"z"}})", "nameAr"},
      {R"({"a":1,"b":{"k":1,"k":2},"a":3})", "k"},
      {R"({"a":1,"a":)", std::nullopt},  // not JSON at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_repeated_key(c.text), c.key);
  }
}

// The path leads to the object holding the repeat and is empty for the top level. A key is listed
// once per object however often it recurs: three qty give one entry. Entries follow the order in
// which the repeats are met, and a text that isn't JSON gives none, even if a repeat came before
// the error.
TEST(StrictJson, ReportsWhereEachRepeatedKeySits) {
  using Path = std::vector<std::string>;
  struct Case {
    std::string text;
    std::vector<RepeatedMember> repeats;
  };
  const std::vector<Case> cases = {
      {R"({"input":{"qty":1,"x":[1,{"qty":2}]}})", {}},
      {R"({"input":{"qty":1,"qty":2,"qty":3,"x":0,"x":1}})", {{Path{"input"}, "qty"}, {Path{"input"}, "x"}}},
      {R"({"id":"a","discount":{"kind":"amount","value":1,"kind":"percent"}})", {{Path{"discount"}, "kind"}}},
      // Array positions count primitive and container elements alike.
      {R"({"input":["a",null,[1],{"kind":"x","kind":"y"}]})", {{Path{"input", "3"}, "kind"}}},
      {R"({"input":{"discount":{"value":1,"value":2}},"input":{}})",
       {{Path{"input", "discount"}, "value"}, {Path{}, "input"}}},
      {R"({"a":1,"a":)", {}},  // not JSON at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(repeated_members(c.text), c.repeats);
  }
}

// A deep text keeps one path, not one per level: 20,000 levels cost a few
// megabytes here, where a path per level would hold 200 million names.
TEST(StrictJson, ReportsARepeatDeepDownWithOnePath) {
  constexpr std::size_t kLevels = 20'000;
  std::string text;
  for (std::size_t i = 0; i < kLevels; ++i) text += R"({"a":)";
  text += R"({"k":1,"k":2})";
  // Closes the outer levels; the innermost object with the two k keys is already closed.
  text.append(kLevels, '}');
  const auto found = repeated_members(text);
  // Must hold before found[0] is read.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].key, "k");
  EXPECT_EQ(found[0].path, std::vector<std::string>(kLevels, "a"));
}

TEST(StrictJson, MeasuresNestingWithoutParsing) {
  struct Case {
    std::string text;
    std::size_t max;
    bool within;
  };
  // Depth counts the brackets open at once, so {"a":[{"b":[]}]} reaches 4, and a bare number has
  // depth 0. In the string rows an escaped quote doesn't end the string, while the quote after an
  // escaped backslash does.
  const std::vector<Case> cases = {
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {R"({"a":[{"b":[]}]})", 4, true},
      {R"({"a":[{"b":[]}]})", 3, false},
      // Brackets inside strings, escaped quotes included, are text.
      {R"(["[[[[", "\"[[[", "\\"])", 1, true},
      {R"(["\\\"[[[[[[["])", 1, true},
      // Siblings do not add up.
      {"[[],[],[[]]]", 3, true},
      // Not JSON, still measured: the parse refuses it afterwards.
      {"]]]][[", 2, true},
      {"[[[", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_depth_within(c.text, c.max), c.within);
  }
  // Far deeper than the limit, and still answered with a plain false.
  EXPECT_FALSE(json_depth_within(std::string(100'000, '[') + std::string(100'000, ']'), 256));
  // The limit is inclusive: 256 levels are within 256.
  EXPECT_TRUE(json_depth_within(std::string(256, '[') + std::string(256, ']'), 256));
}

}  // namespace
}  // namespace vx::core
