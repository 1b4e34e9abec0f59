#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/secret_hash.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {
namespace {

using testing::checked_user;
using testing::kOwnerId;
using testing::outcome;
using testing::written_hash_prefix;

class LoginTest : public testing::ClinicFixture {};

// Every case of a sign-in in one test: each verification costs a full hash.
TEST_F(LoginTest, OnlyALiveActiveUserWithTheRightSecretSignsIn) {
  const std::string inactive = add_user("inactive", "2222");
  const std::string deleted = add_user("deleted", "3333");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) {
    return update_user(tx, inactive, UserUpdate{std::nullopt, std::nullopt, false, std::nullopt});
  }));
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return delete_user(tx, std::string(kOwnerId), deleted); }));

  struct Case {
    const char* username;
    const char* secret;
    const char* outcome;
  } cases[] = {
      {"  OWNER\t", "1234", "ok"},
      {"owner", "1235", "bad_credentials"},
      {"owner", " 1234", "bad_credentials"},  // secrets are never trimmed
      {"inactive", "2222", "bad_credentials"},
      {"deleted", "3333", "bad_credentials"},
      {"nobody", "1234", "bad_credentials"},
      {"", "", "bad_credentials"},
  };
  for (const auto& c : cases) {
    auto r = verify_login(*db_, c.username, c.secret);
    EXPECT_EQ(outcome(r), c.outcome) << c.username << " / " << c.secret;
    if (r) {
      EXPECT_EQ(r->id, kOwnerId);
    }
  }
  // The unknown names were checked against the process's dummy hash.
  auto dummy = dummy_hash_snapshot();
  ASSERT_TRUE(dummy);
  EXPECT_TRUE(dummy->starts_with(written_hash_prefix()));
  EXPECT_EQ(db_error_display(verify_login(*db_, "nobody", "x").error()), "validation failed: bad_credentials");
}

// A PIN typed on an Arabic or Persian keyboard layout is the same PIN; a
// password made of such digits is only the password typed that way.
TEST_F(LoginTest, APinMatchesInEveryDigitSetAPasswordOnlyAsTyped) {
  const std::string arabic_digits = "\u0661\u0662\u0663\u0664\u0665\u0666";
  const std::string keeper = vx::core::new_uuid7_text();
  ASSERT_TRUE(as_owner([&](WriteTx& tx) {
    return create_user(tx, keeper, checked_user("keeper", arabic_digits, SecretKind::Password), false);
  }));
  struct Case {
    const char* username;
    std::string secret;
    const char* outcome;
  } cases[] = {
      {"owner", "\u0661\u0662\u0663\u0664", "ok"},      // Eastern Arabic
      {"owner", "\u06F1\u06F2\u06F3\u06F4", "ok"},      // Persian
      {"owner", "1\u0662\u06F34", "ok"},                 // mixed
      {"owner", "\u0661\u0662\u0663\u0665", "bad_credentials"},
      {"keeper", arabic_digits, "ok"},
      {"keeper", "123456", "bad_credentials"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(verify_login(*db_, c.username, c.secret)), c.outcome) << c.secret;
  auto unlock = verify_user_secret(*db_, std::string(kOwnerId), "\u0661\u0662\u0663\u0664");
  ASSERT_TRUE(unlock);
  EXPECT_TRUE(*unlock);
  auto password = verify_user_secret(*db_, keeper, "123456");
  ASSERT_TRUE(password);
  EXPECT_FALSE(*password);
}

TEST_F(LoginTest, UserSecretIsCheckedOnlyForLiveActiveUsers) {
  const std::string sara = add_user("sara", "5678");
  auto check = [&](const std::string& id, const char* secret) -> std::string {
    auto r = verify_user_secret(*db_, id, secret);
    return r ? (*r ? "match" : "no match") : outcome(r);
  };
  EXPECT_EQ(check(sara, "5678"), "match");
  EXPECT_EQ(check(sara, "5679"), "no match");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) {
    return update_user(tx, sara, UserUpdate{std::nullopt, std::nullopt, false, std::nullopt});
  }));
  EXPECT_EQ(check(sara, "5678"), "no match");
  EXPECT_EQ(check("missing", "5678"), "no match");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return update_user(tx, sara, UserUpdate{}); }));
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return delete_user(tx, std::string(kOwnerId), sara); }));
  EXPECT_EQ(check(sara, "5678"), "no match");

  // A synced row that lost its hash is a database error, as at sign-in, not a
  // wrong secret.
  apply_as_remote(
      "INSERT INTO users (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, username, "
      "secret_kind, secret_hash) SELECT '0194a000-0000-7000-8000-00000000e001', org_id, 1000, 'remote-device', 1000, "
      "'remote-device', hlc_last, 'hashless', 'pin', NULL FROM local_device");
  const std::string broken = check("0194a000-0000-7000-8000-00000000e001", "5678");
  EXPECT_NE(broken, "match");
  EXPECT_NE(broken, "no match");
  EXPECT_EQ(broken, outcome(verify_login(*db_, "hashless", "5678")));
}

// Two live rows may share a name after sync or a restore from the trash; the
// sign-in must always resolve the name to the same one of them.
TEST_F(LoginTest, SharedNameResolvesToTheOldestRowThenTheSmallestId) {
  // Rows as sync could bring them, written past the uniqueness check.
  auto insert_users = [&](std::vector<std::pair<std::string, std::string>> rows, const std::string& name) {
    ASSERT_TRUE(as_owner([&](WriteTx& tx) -> DbResult<void> {
      for (const auto& [id, secret] : rows) {
        CheckedNewUser u = checked_user(name, secret);
        if (auto r = insert_row(tx, "users", id,
                                {{"username", u.username},
                                 {"secret_kind", std::string("pin")},
                                 {"secret_hash", u.secret_hash}});
            !r)
          return r;
      }
      return {};
    }));
  };
  // A row synced later from another device but created there earlier, with
  // the larger id: age decides, not arrival or id.
  insert_users({{"0194a000-0000-7000-8000-00000000d001", "6666"}}, "nour");
  apply_as_remote(
      "INSERT INTO users (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, username, "
      "secret_kind, secret_hash) SELECT '0194a000-0000-7000-8000-00000000d002', org_id, 1000, 'remote-device', 1000, "
      "'remote-device', hlc_last, 'nour', 'pin', '" + testing::cached_hash("5555") + "' FROM local_device");
  // Rows of one transaction share their time: the smaller id decides,
  // whichever was inserted first.
  insert_users({{"0194a000-0000-7000-8000-00000000c002", "3333"}, {"0194a000-0000-7000-8000-00000000c001", "4444"}},
               "omar");
  // A deleted user restored from the trash after her name was reused.
  const std::string first = add_user("sara", "1111");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return delete_user(tx, std::string(kOwnerId), first); }));
  db_->set_clock_offset_ms(20'000);
  add_user("sara", "2222");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return restore_row(tx, "users", first); }));

  struct Case {
    const char* username;
    const char* secret;
    std::string expected;  // the id signed in, or the code
  } cases[] = {
      {"nour", "5555", "0194a000-0000-7000-8000-00000000d002"},
      {"nour", "6666", "bad_credentials"},
      {"omar", "4444", "0194a000-0000-7000-8000-00000000c001"},
      {"omar", "3333", "bad_credentials"},
      {"sara", "1111", first},
      {"sara", "2222", "bad_credentials"},
  };
  for (const auto& c : cases) {
    auto r = verify_login(*db_, c.username, c.secret);
    EXPECT_EQ(r ? r->id : outcome(r), c.expected) << c.username << " / " << c.secret;
  }
}

}  // namespace
}  // namespace vx::db
