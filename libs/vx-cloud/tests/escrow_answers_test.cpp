// The readers of the escrow status, the set_recovery answer and a factor
// enrolment: which values count, and what every other form reads as.
#include "vx/cloud/escrow_answers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vx/cloud/factor_enrolment.hpp"

namespace vx::cloud {
namespace {

using nlohmann::json;

// The edges of the accepted range. The cases below also use 9223372036854775808, which is kMax + 1
// and the first value that must be refused.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The reader has no error path: a member of the wrong type falls back to its own default (false, 0
// or nothing) and leaves the others alone. In "releases 3.0" present stays true while both numbers
// are dropped.
TEST(EscrowStatusAnswer, OnlyTrueAndSigned64BitIntegersCount) {
  struct Case {
    std::string name;
    json answer;
    bool present;
    std::int64_t releases;
    std::optional<std::int64_t> set_at;
  };
  // The two values beyond 64 bits are held by the JSON library as unsigned numbers. A plain cast
  // would turn them into kMin and -1, both of which are legal answers, so the reader has to check
  // the range before converting.
  const std::vector<Case> cases = {
      {"all members", {{"present", true}, {"releases", 4}, {"set_at", 1700000000000}}, true, 4, 1700000000000},
      {"present false", {{"present", false}, {"releases", 1}}, false, 1, std::nullopt},
      {"no present with releases", {{"releases", 2}, {"set_at", 5}}, false, 2, 5},
      {"present as text", {{"present", "true"}}, false, 0, std::nullopt},
      {"present as 1", {{"present", 1}}, false, 0, std::nullopt},
      {"releases 3.0", {{"present", true}, {"releases", 3.0}, {"set_at", 3.0}}, true, 0, std::nullopt},
      {"negatives pass", {{"releases", -3}, {"set_at", -1}}, false, -3, -1},
      {"range edges", {{"releases", kMax}, {"set_at", kMin}}, false, kMax, kMin},
      {"beyond 64 bits", {{"releases", 9223372036854775808ULL}, {"set_at", 18446744073709551615ULL}}, false, 0,
       std::nullopt},
      {"texts and nulls", {{"releases", "2"}, {"set_at", nullptr}}, false, 0, std::nullopt},
      {"empty object", json::object(), false, 0, std::nullopt},
      {"not an object", json::array({true, 1, 2}), false, 0, std::nullopt},
      {"null", nullptr, false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const EscrowStatus status = read_escrow_status(c.answer);
    EXPECT_EQ(status.present, c.present) << c.name;
    EXPECT_EQ(status.releases, c.releases) << c.name;
    EXPECT_EQ(status.set_at, c.set_at) << c.name;
  }
}

// The JSON type decides, not the numeric value: 7 is read, while 7.0 is refused although it is
// whole. Negative numbers pass, so callers cannot take nothing to mean below zero.
TEST(RecoveryGenAnswer, AnIntegerInRangeOrNothing) {
  struct Case {
    std::string name;
    json answer;
    std::optional<std::int64_t> gen;
  };
  const std::vector<Case> cases = {
      {"seven", {{"recovery_gen", 7}}, 7},
      {"negative", {{"recovery_gen", -2}}, -2},
      {"largest", {{"recovery_gen", kMax}}, kMax},
      {"fraction", {{"recovery_gen", 7.5}}, std::nullopt},
      {"whole float", {{"recovery_gen", 7.0}}, std::nullopt},
      {"beyond 64 bits", {{"recovery_gen", 9223372036854775808ULL}}, std::nullopt},
      {"text", {{"recovery_gen", "7"}}, std::nullopt},
      {"absent", {{"ok", true}}, std::nullopt},
      {"not an object", json::array({7}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_recovery_gen(c.answer), c.gen) << c.name;
}

// Only a missing or non-text id fails the reading. An empty id is still a text and passes, so a
// caller that needs a usable id has to check for that itself.
TEST(FactorEnrolmentAnswer, TheIdIsRequiredTheRestDefaultsToEmpty) {
  struct Case {
    std::string name;
    json answer;
    bool ok;
    // In the failing cases these stay empty and are not compared.
    std::string id, secret, uri;
  };
  const std::vector<Case> cases = {
      {"whole", {{"id", "f1"}, {"type", "totp"}, {"totp", {{"secret", "ABC"}, {"uri", "otpauth://totp/x"}, {"qr_code", "q"}}}},
       true, "f1", "ABC", "otpauth://totp/x"},
      {"no uri", {{"id", "f2"}, {"totp", {{"secret", "S"}}}}, true, "f2", "S", ""},
      {"totp not an object", {{"id", "f3"}, {"totp", "S"}}, true, "f3", "", ""},
      {"secret not a text", {{"id", "f4"}, {"totp", {{"secret", 5}, {"uri", nullptr}}}}, true, "f4", "", ""},
      {"no totp", {{"id", "f5"}}, true, "f5", "", ""},
      {"empty id", {{"id", ""}}, true, "", "", ""},
      {"no id", {{"totp", {{"secret", "S"}, {"uri", "u"}}}}, false, "", "", ""},
      {"id a number", {{"id", 5}}, false, "", "", ""},
      {"not an object", json::array({"f1"}), false, "", "", ""},
  };
  for (const Case& c : cases) {
    auto enrolment = read_factor_enrolment(c.answer);
    // Every failure carries the same kind and message, whether the answer has no id, a numeric id
    // or is an array. The assertion comes first because error() may be read only when there is no
    // value.
    if (!c.ok) {
      ASSERT_FALSE(enrolment) << c.name;
      EXPECT_EQ(enrolment.error().kind, CloudError::Kind::Protocol) << c.name;
      EXPECT_EQ(enrolment.error().message, "no factor id") << c.name;
      continue;
    }
    ASSERT_TRUE(enrolment) << c.name;
    EXPECT_EQ(enrolment->id, c.id) << c.name;
    EXPECT_EQ(enrolment->secret, c.secret) << c.name;
    EXPECT_EQ(enrolment->uri, c.uri) << c.name;
  }
}

}  // namespace
}  // namespace vx::cloud
