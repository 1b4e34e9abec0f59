// The owner's secret reset: who may reset, the order of the checks, both
// kinds of proof, and the stored secret afterwards.

#include "vx/db/clinic/owner_reset.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/db/clinic/credentials.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// The helpers turn a reset into one line of input and one text of outcome, so a table of cases can
// cover both kinds of proof.
class OwnerResetTest : public ClinicFixture {
 protected:
  // Marks the text as a typed code. A clinic key is passed as bytes instead, and the reset tells
  // the two apart by type.
  RecoverySecret code(std::string text) { return RecoveryCodeText{std::move(text)}; }
  std::string reset(std::string_view username, const RecoverySecret& proof, SecretKind kind,
                    std::string_view secret) {
    return outcome(reset_owner_secret(*db_, username, proof, kind, secret));
  }
};

// The user is checked first, then the rule for the new secret, then the proof. That is why a wrong
// code with the PIN "123" gives invalid_pin and not recovery_mismatch.
TEST_F(OwnerResetTest, RefusesInTheFixedOrderAndChangesNothing) {
  add_user("nurse", "5555");
  const std::string former = add_user("former", "5555", true);
  // Sets only the third field, which makes the account inactive while it remains an owner.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return update_user(tx, former, UserUpdate{{}, {}, false, {}}); }));
  // Joins the hashes of all users, so a secret changed on the wrong account would show too.
  const std::string hash_before = q("SELECT group_concat(secret_hash) FROM users");
  const RecoverySecret right = code(std::string(kRecoveryCode));
  struct Case {
    std::string username;
    RecoverySecret proof;
    SecretKind kind;
    std::string secret;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nobody", right, SecretKind::Pin, "4321", "not_an_owner"},
      {"nurse", right, SecretKind::Pin, "4321", "not_an_owner"},
      {"former", right, SecretKind::Pin, "4321", "not_an_owner"},           // an inactive owner
      {"owner", code("wrong"), SecretKind::Pin, "123", "invalid_pin"},      // the rule comes before the code
      {"owner", right, SecretKind::Pin, "1234567890123", "invalid_pin"},
      {"owner", right, SecretKind::Pin, "١٢٣٤", "invalid_pin"},             // Arabic-Indic digits
      {"owner", right, SecretKind::Password, "12345", "invalid_password"},
      {"owner", right, SecretKind::Password, std::string(129, 'a'), "invalid_password"},
      {"owner", code("ABCD-EFGH-JKMN-PQRS-TVWX-YZ02"), SecretKind::Pin, "4321", "recovery_mismatch"},
      {"owner", code("ABCD-EFGH-JKMN-PQRS-TVWX\nYZ01"), SecretKind::Pin, "4321", "recovery_mismatch"},
      {"owner", vx::core::SecretBytes(32), SecretKind::Pin, "4321", "recovery_mismatch"},
      {"owner", vx::core::SecretBytes(31), SecretKind::Pin, "4321", "recovery_mismatch"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the loop uses the same line for all of them.
    SCOPED_TRACE(c.username + " / " + c.secret + " / " + c.expected);
    EXPECT_EQ(reset(c.username, c.proof, c.kind, c.secret), c.expected);
  }
  EXPECT_EQ(q("SELECT group_concat(secret_hash) FROM users"), hash_before);
}

TEST_F(OwnerResetTest, ATypedCodeOrTheClinicKeyResetsAndTheOldSecretStopsWorking) {
  // The user name is trimmed and matched without regard to case. In the code, spaces may stand for
  // hyphens, and the letters o and l are read as 0 and 1, so "yzol" becomes YZ01.
  auto user = reset_owner_secret(*db_, "  OWNER ", code("abcd efgh jkmn pqrs tvwx yzol"), SecretKind::Password,
                                 "سلامسلام");
  ASSERT_TRUE(user) << db_error_display(user.error());
  EXPECT_EQ(user->id, kOwnerId);
  EXPECT_EQ(user->secret_kind, SecretKind::Password);
  // The old PIN must fail as soon as the password is set.
  EXPECT_EQ(outcome(verify_login(*db_, "owner", "1234")), "bad_credentials");
  EXPECT_EQ(outcome(verify_login(*db_, "owner", "سلامسلام")), "ok");
  // The owner is recorded as the one who made the change, although nobody was logged in.
  EXPECT_EQ(q("SELECT updated_by_user FROM users WHERE id = '" + std::string(kOwnerId) +
              "' AND secret_kind = 'password' AND secret_changed_at IS NOT NULL"),
            kOwnerId);

  // The clinic key replaces the code here, and the reset also switches the account back from a
  // password to a PIN. Twelve digits are accepted, while the thirteen in the refusal table are
  // not.
  EXPECT_EQ(reset("owner", test_odk(), SecretKind::Pin, "987654321012"), "ok");
  EXPECT_EQ(outcome(verify_login(*db_, "owner", "987654321012")), "ok");
  // The code keeps working after a reset.
  EXPECT_EQ(reset("owner", code(std::string(kRecoveryCode)), SecretKind::Pin, "2468"), "ok");
}

// A code can only be tried against the stored wrap, so without the row there is nothing to open. A
// key is merely compared, and a missing row counts as no match.
TEST_F(OwnerResetTest, WithoutAKeyRowTheCodeGivesNotFoundAndTheKeyAMismatch) {
  {
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec("DELETE FROM org_keys"));
  }
  EXPECT_EQ(reset("owner", code(std::string(kRecoveryCode)), SecretKind::Pin, "4321"), "not found");
  EXPECT_EQ(reset("owner", test_odk(), SecretKind::Pin, "4321"), "recovery_mismatch");
}

}  // namespace
}  // namespace vx::db
