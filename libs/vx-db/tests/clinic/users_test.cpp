/*
 * Drives the user functions of `vx/db/clinic/users.hpp` against the fixture's clinic, which
 * already holds one owner, `kOwnerId`. Writes go through `as_owner`, which hands each lambda a
 * write transaction, and results are compared as short `outcome` texts such as "ok" or
 * "last_owner". Stored state is then read back two ways: raw SQL through `q` and `qi` shows the
 * columns, while `user_get` and `list_users` show what callers see. Steps within a test build on
 * each other, so their order matters.
 */
#include "vx/db/clinic/users.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/core/secret_hash.hpp"

namespace vx::db {
namespace {

using testing::checked_user;
using testing::kOwnerId;
using testing::outcome;
using testing::written_hash_prefix;

class UsersTest : public testing::ClinicFixture {};

TEST_F(UsersTest, CreateStoresTheCheckedUserAndRedactsItsHash) {
  // The Arabic name must lose its padding, and the English one, spaces around a no-break space,
  // must count as blank and be stored as NULL. Trimming that knew only ASCII spaces would leave
  // U+00A0 behind.
  CheckedNewUser u = checked_user("sara", "5678", SecretKind::Password);
  u.display_name_ar = "  سارة  ";
  u.display_name_en = " \u00A0 ";
  u.preferred_language = Lang::En;
  const std::string id = vx::core::new_uuid7_text();
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return create_user(tx, id, u, false); }));

  const std::string row = "FROM users WHERE id = '" + id + "'";
  // The `coalesce` is needed because `||` with a NULL operand yields NULL, which would wipe out
  // the whole joined text.
  EXPECT_EQ(q("SELECT username || '|' || display_name_ar || '|' || coalesce(display_name_en, 'NULL') || '|' || "
              "secret_kind || '|' || is_owner || '|' || preferred_language || '|' || active " + row),
            "sara|سارة|NULL|password|0|en|1");
  EXPECT_TRUE(q("SELECT secret_hash " + row).starts_with(written_hash_prefix()));
  // The comparison runs inside SQLite and yields 1 when equal: creating a user stamps both times
  // with the same value.
  EXPECT_EQ(qi("SELECT secret_changed_at = created_at " + row), 1);
  // An insert is audited as one JSON object of the row, so the hash is picked out by its key;
  // `json_extract` also strips the JSON quotes.
  EXPECT_EQ(q("SELECT json_extract(new_value, '$.secret_hash') FROM audit_log WHERE op = 'insert' AND row_id = '" +
              id + "'"),
            "[redacted]");

  auto got = user_get(*db_, id);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (User{.id = id,
                         .username = "sara",
                         .display_name_ar = "سارة",
                         .display_name_en = std::nullopt,
                         .secret_kind = SecretKind::Password,
                         .is_owner = false,
                         .active = true,
                         .preferred_language = Lang::En}));
}

TEST_F(UsersTest, SecretChangeMovesItsTimeAndLeavesOnlyRedactedAudit) {
  const std::string id = add_user("sara", "5678");
  const std::int64_t before = qi("SELECT secret_changed_at FROM users WHERE id = '" + id + "'");
  // Moves the clock a minute on, so the strict greater-than check below cannot fail merely because
  // both writes fell in the same millisecond.
  db_->set_clock_offset_ms(60'000);
  ASSERT_TRUE(as_owner([&](WriteTx& tx) {
    return set_user_secret(tx, id, SecretKind::Password, testing::cached_hash("new password"));
  }));
  EXPECT_GT(qi("SELECT secret_changed_at FROM users WHERE id = '" + id + "'"), before);
  EXPECT_EQ(q("SELECT secret_kind FROM users WHERE id = '" + id + "'"), "password");
  // `group_concat` joins all matching rows, so a second audit row for the same change would alter
  // the text and fail. An update is audited per field with JSON values, hence the quotes around
  // each redacted word.
  EXPECT_EQ(q("SELECT group_concat(old_value || '>' || new_value) FROM audit_log WHERE op = 'update' AND "
              "field = 'secret_hash' AND row_id = '" + id + "'"),
            "\"[redacted]\">\"[redacted]\"");
  // Searches the whole log, not just this user's update, so the insert made by `add_user` is
  // covered too.
  EXPECT_EQ(qi("SELECT count(*) FROM audit_log WHERE old_value LIKE '%argon2%' OR new_value LIKE '%argon2%'"), 0);
}

TEST_F(UsersTest, UserNameIsTakenByLiveUsersOnlyInactiveIncluded) {
  const std::string sara = add_user("sara", "5678");
  // The positional fields are Arabic name, English name, active and language; this call
  // deactivates and clears the other three.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return update_user(tx, sara, UserUpdate{std::nullopt, std::nullopt, false, std::nullopt}); }));
  // Each call uses a fresh id, so the username is the only thing that can collide. It runs once
  // while the first user is inactive and once after the deletion.
  auto again = [&] {
    return as_owner([&](WriteTx& tx) { return create_user(tx, vx::core::new_uuid7_text(), checked_user("sara", "1111"), false); });
  };
  EXPECT_EQ(outcome(again()), "username_taken");
  EXPECT_EQ(qi("SELECT count(*) FROM users WHERE username = 'sara'"), 1);
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return delete_user(tx, std::string(kOwnerId), sara); }));
  EXPECT_EQ(outcome(again()), "ok");
}

// One story told in order: first the clinic has a single active owner, then a second one is added,
// and each expectation depends on who is active by then.
TEST_F(UsersTest, OwnerAndSelfRulesOfUpdateAndDelete) {
  const std::string owner(kOwnerId);
  const std::string sara = add_user("sara", "5678");
  const UserUpdate deactivate{std::nullopt, std::nullopt, false, std::nullopt};
  const UserUpdate activate{std::nullopt, std::nullopt, true, std::nullopt};
  auto update = [&](const std::string& id, const UserUpdate& u) {
    return outcome(as_owner([&](WriteTx& tx) { return update_user(tx, id, u); }));
  };
  auto remove = [&](const std::string& actor, const std::string& id) {
    return outcome(as_owner([&](WriteTx& tx) { return delete_user(tx, actor, id); }));
  };
  EXPECT_EQ(update(owner, deactivate), "last_owner");
  // The actor is sara, so the self rule stays out of the way and the owner rule answers. In the
  // next call both rules apply, and the self rule wins.
  EXPECT_EQ(remove(sara, owner), "last_owner");
  EXPECT_EQ(remove(owner, owner), "cannot_delete_self");
  EXPECT_EQ(remove("no-such-user", "no-such-user"), "cannot_delete_self");  // before any lookup
  EXPECT_EQ(remove(owner, "no-such-user"), "not found");
  EXPECT_EQ(update("no-such-user", activate), "not found");
  EXPECT_EQ(update(owner, activate), "ok");  // reactivating is never refused

  // A second active owner lifts the rule for either of them.
  std::string second = add_user("second", "9999", true);
  EXPECT_EQ(update(owner, deactivate), "ok");
  EXPECT_EQ(update(owner, deactivate), "ok");  // already inactive: not the last active one either
  // The first owner is inactive by now, which makes the second the only active one and brings the
  // rule back.
  EXPECT_EQ(update(second, deactivate), "last_owner");
  // Must precede the removal of the second owner, so that one active owner remains throughout.
  EXPECT_EQ(update(owner, activate), "ok");
  EXPECT_EQ(remove(owner, second), "ok");
  EXPECT_EQ(remove(owner, sara), "ok");  // a non-owner may always be deleted
  EXPECT_EQ(qi("SELECT count(*) FROM users WHERE deleted_at IS NULL"), 1);
}

TEST_F(UsersTest, ListPutsOwnersFirstThenNamesAndLeavesOutDeleted) {
  // Added in an order that matches neither the expected list nor its reverse, so insertion order
  // cannot pass for sorting by name.
  add_user("zaki", "1111");
  const std::string bassem = add_user("bassem", "1111");
  const std::string gone = add_user("adel", "1111");
  // Deactivated but not deleted: bassem must stay in the list, with the flag showing false.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return update_user(tx, bassem, UserUpdate{"باسم", "Bassem", false, Lang::Ar}); }));
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return delete_user(tx, std::string(kOwnerId), gone); }));
  auto users = list_users(*db_);
  ASSERT_TRUE(users);
  std::vector<std::string> names;
  for (const User& u : *users) names.push_back(u.username);
  EXPECT_EQ(names, (std::vector<std::string>{"owner", "bassem", "zaki"}));
  EXPECT_TRUE((*users)[0].is_owner);
  EXPECT_FALSE((*users)[1].active);
  EXPECT_EQ((*users)[1].display_name_en, "Bassem");
  EXPECT_EQ((*users)[1].preferred_language, Lang::Ar);
  EXPECT_EQ(outcome(user_get(*db_, gone)), "not found");
}

TEST_F(UsersTest, UpdateWritesAllFourColumnsAndLanguageHasItsOwnWrite) {
  const std::string id = add_user("sara", "5678");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return update_user(tx, id, UserUpdate{" سارة ", "Sara", true, Lang::En}); }));
  // The second update passes a blank Arabic name and no English name or language; all three were
  // set just before, so each must be seen to go.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return update_user(tx, id, UserUpdate{"  ", std::nullopt, true, std::nullopt}); }));
  auto u = user_get(*db_, id);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->display_name_ar, std::nullopt);  // absent clears, blank is NULL
  EXPECT_EQ(u->display_name_en, std::nullopt);
  EXPECT_EQ(u->preferred_language, std::nullopt);
  // Reads the column itself, because the reader also turns an empty string into an absent name and
  // would hide one that had been stored.
  EXPECT_EQ(q("SELECT coalesce(display_name_ar, 'NULL') FROM users WHERE id = '" + id + "'"), "NULL");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return set_preferred_language(tx, id, Lang::Ar); }));
  EXPECT_EQ(user_get(*db_, id)->preferred_language, Lang::Ar);
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return set_preferred_language(tx, "missing", Lang::Ar); })),
            "not found");
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return set_user_secret(tx, "missing", SecretKind::Pin, "x"); })),
            "not found");
}

// Reading must cope with rows that local writes would not produce: an empty name comes back as
// absent, and an `is_owner` of 7 as true.
TEST_F(UsersTest, RowsReadLeniently) {
  const std::string id = add_user("sara", "5678");
  // Values another device could have synced: empty names and unknown words.
  apply_as_remote("UPDATE users SET display_name_en = '', is_owner = 7 WHERE id = '" + id + "'");
  auto u = user_get(*db_, id);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->display_name_en, std::nullopt);
  EXPECT_TRUE(u->is_owner);
}

}  // namespace
}  // namespace vx::db
