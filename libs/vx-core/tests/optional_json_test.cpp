/*
 * Fixes how optional JSON members are read and written. On the way in, read_optional_text gives
 * none for an absent or null member, the text for a string, and the caller's reason for any other
 * type. On the way out, or_null turns an empty optional into null and keeps the type of a held
 * value. Both directions are tried with sorted and with ordered JSON objects.
 */
#include "vx/core/optional_json.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vx::core {
namespace {

using Read = std::expected<std::optional<std::string>, std::string>;

// The caller's reason names the refused value, so the tests see which value
// the reader handed it.
auto refuse_naming(const char* member) {
  // The lambda keeps the pointer, not a copy of the name, so the name must outlive it; the callers
  // pass string literals.
  return [member](const nlohmann::json& value) { return std::string(member) + ": " + value.type_name(); };
}

TEST(OptionalJson, ReadsAnOptionalTextMember) {
  struct Case {
    const char* what;
    const char* object;
    // Value and error are both text, so an expected refusal has to be wrapped in std::unexpected;
    // a bare string would count as a successful read.
    Read read;
  };
  const std::vector<Case> cases = {
      {"absent", R"({"other":"x"})", std::optional<std::string>{}},
      {"null", R"({"note":null})", std::optional<std::string>{}},
      {"a string", R"({"note":"قلع"})", std::optional<std::string>{"قلع"}},
      {"an empty string is kept, not none", R"({"note":""})", std::optional<std::string>{""}},
      {"a number is refused", R"({"note":7})", std::unexpected(std::string("note: number"))},
      {"false is refused", R"({"note":false})", std::unexpected(std::string("note: boolean"))},
      {"an object is refused", R"({"note":{"a":"b"}})", std::unexpected(std::string("note: object"))},
      {"an array is refused", R"({"note":["x"]})", std::unexpected(std::string("note: array"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto object = nlohmann::json::parse(c.object);
    // The reason carries the type name of the value it was given: for 7 it must come out as "note:
    // number", which fails if the reader passes the enclosing object instead.
    EXPECT_EQ(read_optional_text(object, "note", refuse_naming("note")), c.read);
    // The value reader is the same reader, handed the member or nullptr.
    EXPECT_EQ(read_optional_text(json_member(object, "note"), refuse_naming("note")), c.read);
  }
}

// ordered_json is a separate type from json, so the refusing callback must take that type too.
TEST(OptionalJson, ReadsOrderedObjectsAlike) {
  const auto object = nlohmann::ordered_json::parse(R"({"b":"2","a":null,"c":1})");
  auto refuse = [](const nlohmann::ordered_json&) { return std::string("refused"); };
  EXPECT_EQ(read_optional_text(object, "b", refuse), Read{"2"});
  EXPECT_EQ(read_optional_text(object, "a", refuse), Read{std::nullopt});
  EXPECT_EQ(read_optional_text(object, "z", refuse), Read{std::nullopt});
  EXPECT_EQ(read_optional_text(object, "c", refuse), Read{std::unexpected(std::string("refused"))});
}

TEST(OptionalJson, WritesNoneAsNullAndKeepsTheNumberType) {
  EXPECT_EQ(or_null(std::optional<std::string>{}).dump(), "null");
  EXPECT_EQ(or_null(std::optional<std::string>{"a\"b"}).dump(), R"("a\"b")");
  EXPECT_EQ(or_null(std::optional<std::string>{""}).dump(), R"("")");
  // This is the largest 64-bit unsigned value, 2^64 - 1. Stored through a signed integer it would
  // come out as -1.
  EXPECT_TRUE(or_null(std::optional<std::uint64_t>{18446744073709551615u}).is_number_unsigned());
  EXPECT_EQ(or_null(std::optional<std::uint64_t>{18446744073709551615u}).dump(), "18446744073709551615");
  EXPECT_TRUE(or_null(std::optional<std::int64_t>{-3}).is_number_integer());
  EXPECT_EQ(or_null(std::optional<std::int64_t>{-3}).dump(), "-3");
  // A held false is a value, so the choice of null must rest on whether the optional holds
  // something, not on what it holds.
  EXPECT_EQ(or_null(std::optional<bool>{false}).dump(), "false");
  // Written into a reply in member order, or into a sorted document.
  EXPECT_EQ((nlohmann::ordered_json{{"z", or_null(std::optional<int>{})}, {"a", or_null(std::optional<int>{1})}}).dump(),
            R"({"z":null,"a":1})");
  // Plain json sorts its keys, so "z", though given first, is written after "a". The extra
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((nlohmann::json{{"z", or_null<nlohmann::json>(std::optional<int>{})},
                            {"a", or_null<nlohmann::json>(std::optional<int>{1})}})
                .dump(),
            R"({"a":1,"z":null})");
}

}  // namespace
}  // namespace vx::core
