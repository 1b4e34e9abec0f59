#include "vx/db/clinic/credentials.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/core/secret_hash.hpp"

namespace vx::db {
namespace {

template <class T>
std::string code_of(const DbResult<T>& r) {
  return r ? "ok" : r.error().text();
}

TEST(UsernameNormalisation, TrimsEveryWhiteSpaceAndLowerCasesFully) {
  struct Case {
    const char* typed;
    const char* normalised;
  } cases[] = {
      {"  Dr.Sara_2 \t", "dr.sara_2"},
      {"\u00A0omar\u3000\u2028", "omar"},  // no-break, ideographic and line separator spaces
      {"\u212Aarim", "karim"},             // the Kelvin sign lower-cases to an ASCII k
      {"\u0130", "i\u0307"},              // full mapping: one character becomes two
      {"\u039F\u03A3", "\u03BF\u03C3"},   // character by character: no final-sigma form
      {"sa ra", "sa ra"},                 // inner space is kept (and then fails the rule)
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_username(c.typed), c.normalised) << c.typed;
}

// Failing names never reach the hashing, so these cases cost nothing.
TEST(UsernameRule, RefusesNamesOutsideTheAlphabetOrLength) {
  const char* refused[] = {"ab", "abcdefghijklmnopqrstuvwxyz0123456", "sa ra", "sara!", "سارة", "", "   ", "ab\u00A0"};
  for (const char* name : refused) {
    NewUser u{name, std::nullopt, std::nullopt, SecretKind::Pin, "1234", std::nullopt};
    EXPECT_EQ(code_of(validate_new_credentials(u)), "invalid_username") << name;
  }
}

TEST(SecretRules, PinIsFourToTwelveAsciiDigitsPasswordSixToOneHundredTwentyEightCharacters) {
  struct Case {
    SecretKind kind;
    std::string secret;
    const char* code;
  } cases[] = {
      {SecretKind::Pin, "0042", "ok"},
      {SecretKind::Pin, "123456789012", "ok"},
      {SecretKind::Pin, "123", "invalid_pin"},
      {SecretKind::Pin, "1234567890123", "invalid_pin"},
      {SecretKind::Pin, "12a4", "invalid_pin"},
      {SecretKind::Pin, "\u0660\u0661\u0662\u0663", "invalid_pin"},  // Arabic-Indic digits
      {SecretKind::Pin, " 1234", "invalid_pin"},                      // never trimmed
      {SecretKind::Password, "abcde", "invalid_password"},
      {SecretKind::Password, "\u0633\u0644\u0627\u0645\u0639\u0645", "ok"},  // 6 letters, 12 bytes
      {SecretKind::Password, std::string(128, 'x'), "ok"},
      {SecretKind::Password, std::string(129, 'x'), "invalid_password"},
      {SecretKind::Password, "  abc ", "ok"},  // spaces count
      {SecretKind::Password, "", "invalid_password"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(code_of(validate_secret(c.kind, c.secret)), c.code) << c.secret;
}

TEST(ValidateNewCredentials, ChecksTheNameBeforeTheSecret) {
  NewUser u{"x", std::nullopt, std::nullopt, SecretKind::Pin, "12", std::nullopt};
  auto r = validate_new_credentials(u);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid_username");
  u.username = "sara";
  r = validate_new_credentials(u);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid_pin");
}

// The accepted edges share one test: each acceptance costs one full hash.
TEST(ValidateNewCredentials, AcceptedNamesAreNormalisedAndSecretsHashed) {
  struct Case {
    std::string typed;
    std::string stored;
  } cases[] = {
      {"  Dr.Sara_2 ", "dr.sara_2"},
      {"abc", "abc"},
      {std::string(32, 'a'), std::string(32, 'a')},
      {"\u212Aarim", "karim"},
  };
  for (const auto& c : cases) {
    NewUser u{c.typed, "  سارة ", std::nullopt, SecretKind::Pin, "0042", Lang::En};
    auto r = validate_new_credentials(u);
    ASSERT_TRUE(r) << c.typed;
    EXPECT_EQ(r->username, c.stored);
    EXPECT_EQ(r->secret_kind, SecretKind::Pin);
    EXPECT_EQ(r->preferred_language, Lang::En);
    EXPECT_EQ(r->display_name_ar, "  سارة ");  // trimmed when stored
    EXPECT_TRUE(r->secret_hash.starts_with(testing::written_hash_prefix())) << r->secret_hash;
    EXPECT_TRUE(vx::core::verify_secret("0042", r->secret_hash));
    EXPECT_FALSE(vx::core::verify_secret("42", r->secret_hash));
  }
}

}  // namespace
}  // namespace vx::db
