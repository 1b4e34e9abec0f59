// The clinic's users and the session as reply JSON, and a new user and a
// user's changes decoded from a command's argument.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/shared/user_input.hpp"
#include "commands/shared/user_json.hpp"

namespace vx::app {
namespace {

using vx::db::Lang;
using vx::db::SecretKind;
using vx::db::User;

// The two rows complement each other: each optional member is null in one and set in the other,
// and both flags take both values. The two bools in the initialiser are the owner flag and then
// the active flag, so swapping them would compile and show only here.
TEST(UserJson, WritesEveryMemberInOrderAbsentOnesAsNull) {
  struct Case {
    User user;
    const char* shown;
  } cases[] = {
      {{"u-1", "sara", "سارة", std::nullopt, SecretKind::Password, false, true, Lang::En},
       R"({"id":"u-1","username":"sara","displayNameAr":"سارة","displayNameEn":null,"secretKind":"password",)"
       R"("isOwner":false,"preferredLanguage":"en","active":true})"},
      {{"u-2", "owner", std::nullopt, "Owner", SecretKind::Pin, true, false, std::nullopt},
       R"({"id":"u-2","username":"owner","displayNameAr":null,"displayNameEn":"Owner","secretKind":"pin",)"
       R"("isOwner":true,"preferredLanguage":null,"active":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(user_to_json(c.user).dump(), c.shown) << c.user.id;
}

TEST(UserJson, InputsDecodeByTheirCamelCaseKeys) {
  using nlohmann::json;
  // An explicit null reads as an absent name. The username keeps its capital and the secret its
  // outer spaces, so decoding neither folds nor trims.
  auto nu = new_user_from_json(json::parse(
      R"({"username":"Sara","displayNameAr":null,"secretKind":"password","secret":" pw ","preferredLanguage":"ar"})"));
  ASSERT_TRUE(nu);
  EXPECT_EQ(nu->username, "Sara");
  EXPECT_EQ(nu->display_name_ar, std::nullopt);
  EXPECT_EQ(nu->secret_kind, SecretKind::Password);
  EXPECT_EQ(nu->secret, " pw ");
  EXPECT_EQ(nu->preferred_language, Lang::Ar);
  // Each text breaks one rule: username missing, kind in the wrong case, secret as a number,
  // unknown language, name as a number, and an array in place of the object.
  const char* bad_new[] = {
      R"({"secretKind":"pin","secret":"1234"})",
      R"({"username":"sara","secretKind":"PIN","secret":"1234"})",
      R"({"username":"sara","secretKind":"pin","secret":1234})",
      R"({"username":"sara","secretKind":"pin","secret":"1234","preferredLanguage":"fr"})",
      R"({"username":"sara","secretKind":"pin","secret":"1234","displayNameEn":5})",
      R"([])",
  };
  for (const char* text : bad_new) EXPECT_FALSE(new_user_from_json(json::parse(text))) << text;

  // An update must carry active as a real boolean. Leaving it out is refused and not read as
  // "unchanged", and the text "yes" is not converted.
  auto up = user_update_from_json(json::parse(R"({"displayNameEn":"Sara","active":false})"));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->display_name_en, "Sara");
  EXPECT_FALSE(up->active);
  EXPECT_FALSE(user_update_from_json(json::parse(R"({"displayNameEn":"Sara"})")));
  EXPECT_FALSE(user_update_from_json(json::parse(R"({"active":"yes"})")));
}

// The user is nested whole, in the same key order as user_to_json writes alone, and the session's
// own two members follow it.
TEST(SessionTest, ReplyJsonKeepsItsKeyOrder) {
  SessionInfo info{User{"u-1", "amal", std::nullopt, "amal", SecretKind::Password, false, true, Lang::En}, true, 15};
  EXPECT_EQ(session_info_to_json(info).dump(),
            R"({"user":{"id":"u-1","username":"amal","displayNameAr":null,"displayNameEn":"amal",)"
            R"("secretKind":"password","isOwner":false,"preferredLanguage":"en","active":true},)"
            R"("locked":true,"autoLockMinutes":15})");
}

}  // namespace
}  // namespace vx::app
