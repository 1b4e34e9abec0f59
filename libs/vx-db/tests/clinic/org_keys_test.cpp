/*
 * Checks the life of a clinic's key row: a recovery sheet that can be read until it is confirmed,
 * a setup stage that follows the confirmation, and a data key that a recovery code can open. Most
 * tests use the fixture's clinic, while the stage test opens databases of its own to get a device
 * without an organisation and one without a key row. Confirming erases the stored code, so the
 * sheet has to be read first. Replacing the wrap takes two calls, one that makes a new code with
 * its wrap and one that stores the wrap.
 */
#include "vx/db/clinic/org_keys.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/db/store/join.hpp"

namespace vx::db {
namespace {

using testing::kCheapWrap;
using testing::kOrgId;
using testing::kRecoveryCode;
using testing::outcome;
using testing::test_odk;

// A failed read becomes 9, which is none of the stages 0, 1 and 2 expected in these tests, so an
// error cannot pass for a stage.
int stage(Db& db) { return org_setup_stage(db).value_or(9); }

class OrgKeysTest : public testing::ClinicFixture {
 protected:
  // Joins three columns into one text to compare before and after a call. Without coalesce a
  // single NULL column would make the whole joined text NULL and hide changes in the others.
  std::string keys_row() {
    return q("SELECT hex(wrapped_odk) || '|' || coalesce(recovery_code, 'NULL') || '|' || "
             "coalesce(recovery_confirmed_at, 'NULL') FROM org_keys");
  }
};

TEST_F(OrgKeysTest, SheetIsPendingUntilConfirmedThenGone) {
  EXPECT_EQ(stage(*db_), 1);
  auto sheet = load_recovery_sheet(*db_);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->org_id, kOrgId);
  EXPECT_EQ(sheet->recovery_code, kRecoveryCode);
  EXPECT_EQ(sheet->created_at, qi("SELECT created_at FROM org_profile"));
  EXPECT_EQ(sheet->org_name_ar, "عيادة النيل");
  EXPECT_EQ(sheet->org_name_en, "Nile Clinic");

  {
    // The writer is held for this block alone and is released before the reads that follow.
    auto w = db_->lock_writer();
    ASSERT_TRUE(confirm_recovery_sheet(*w, 1'700'000'000'123));
  }
  EXPECT_EQ(stage(*db_), 2);
  EXPECT_EQ(q("SELECT coalesce(recovery_code, 'NULL') || '|' || recovery_confirmed_at FROM org_keys"),
            "NULL|1700000000123");
  EXPECT_EQ(outcome(load_recovery_sheet(*db_)), "forbidden: recovery sheet already confirmed");
  // Confirming changes the key row but leaves no audit entry for that table.
  EXPECT_EQ(qi("SELECT count(*) FROM audit_log WHERE tbl = 'org_keys'"), 0);
}

// The sheet passes the stored name on as it is, unlike load_org_profile, which reads an empty name
// back as missing.
TEST_F(OrgKeysTest, SheetKeepsAnEmptyNameApartFromAMissingOne) {
  apply_as_remote("UPDATE org_profile SET name_ar = NULL, name_en = ''");
  auto sheet = load_recovery_sheet(*db_);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->org_name_ar, std::nullopt);
  EXPECT_EQ(sheet->org_name_en, "");
}

TEST_F(OrgKeysTest, StageFollowsTheOrganisationAndTheKeyRow) {
  // No organisation.
  auto a = root_ / "a";
  std::filesystem::create_directories(a);
  auto fresh = open_database((a / "dental.db").string(), key_.span(), "t");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(stage(**fresh), 0);
  EXPECT_EQ(outcome(load_recovery_sheet(**fresh)), "not found");
  // A joined device is complete at once and never shows a sheet.
  auto odk = test_odk();
  std::vector<std::uint8_t> wrapped(104, 0);
  ASSERT_TRUE(join_organization(**fresh, std::string(kOrgId), odk.span(), wrapped));
  EXPECT_EQ(stage(**fresh), 2);
  EXPECT_EQ(outcome(load_recovery_sheet(**fresh)), "forbidden: recovery sheet already confirmed");
  // An organisation id without a key row.
  auto b = root_ / "b";
  std::filesystem::create_directories(b);
  const std::string bare_path = (b / "dental.db").string();
  {
    auto first = open_database(bare_path, key_.span(), "t");
    ASSERT_TRUE(first);
    auto w = (*first)->lock_writer();
    // Sets the organisation id directly, without a join or a creation, so that no key row comes
    // with it. At the end of the block the writer is released before its database closes, because
    // locals are destroyed in reverse order.
    ASSERT_TRUE(w->exec("UPDATE local_device SET org_id = '" + std::string(kOrgId) + "'"));
  }
  auto reopened = open_database(bare_path, key_.span(), "t");
  ASSERT_TRUE(reopened);
  Db* bare = reopened->get();
  // The organisation id alone is enough for stage 1. The calls that need the key row then answer
  // "not found", while the plain key comparison answers false instead of failing.
  EXPECT_EQ(stage(*bare), 1);
  EXPECT_EQ(outcome(load_recovery_sheet(*bare)), "not found");
  EXPECT_EQ(outcome(new_wrapped_recovery_code(*bare, kCheapWrap)), "not found");
  EXPECT_EQ(outcome(recovery_code_opens_odk(*bare, kRecoveryCode)), "not found");
  EXPECT_EQ(odk_matches(*bare, std::span<const std::uint8_t, 32>(odk.data(), 32)).value_or(true), false);
}

// A wrap must be exactly 104 bytes and begin with VXW1. The first two cases have the right start
// and miss the length by one, and the third has the right length but a wrong second byte.
TEST_F(OrgKeysTest, WrappedKeyIsReplacedOnlyByAWellFormedWrap) {
  const std::string before = keys_row();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } refused[] = {
      {"103 bytes", [] { std::vector<std::uint8_t> b(103, 0); std::copy_n("VXW1", 4, b.begin()); return b; }()},
      {"105 bytes", [] { std::vector<std::uint8_t> b(105, 0); std::copy_n("VXW1", 4, b.begin()); return b; }()},
      {"no magic", std::vector<std::uint8_t>(104, 'V')},
      {"empty", {}},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(outcome(set_recovery_wrapped_odk(*db_, c.bytes)), "recovery_blob_invalid") << c.what;
    EXPECT_EQ(keys_row(), before) << c.what;
  }
  // A fresh code opens the key once its wrap is stored; the old one no longer does.
  auto fresh = new_wrapped_recovery_code(*db_, kCheapWrap);
  ASSERT_TRUE(fresh);
  // 29 characters are six groups of four plus five hyphens, as in ABCD-EFGH-JKMN-PQRS-TVWX-YZ02.
  EXPECT_EQ(fresh->recovery_code.size(), 29u);
  EXPECT_EQ(keys_row(), before);  // not stored by itself
  ASSERT_TRUE(set_recovery_wrapped_odk(*db_, fresh->wrapped_odk));
  // The fallback is the opposite of the expected answer here and in the next check, so a returned
  // error fails the test.
  EXPECT_EQ(recovery_code_opens_odk(*db_, fresh->recovery_code).value_or(false), true);
  EXPECT_EQ(recovery_code_opens_odk(*db_, kRecoveryCode).value_or(true), false);
  EXPECT_EQ(q("SELECT recovery_code FROM org_keys"), kRecoveryCode);  // code and stage untouched
  EXPECT_EQ(stage(*db_), 1);
}

TEST_F(OrgKeysTest, TypedCodesAreNormalisedBeforeOpening) {
  // Built from a bare pointer, so kRecoveryCode must be backed by null-terminated text.
  std::string lower = kRecoveryCode.data();
  // The cast is needed because tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string bare;
  for (char c : kRecoveryCode)
    if (c != '-') bare += c;
  struct Case {
    std::string code;
    bool opens;
  } cases[] = {
      {std::string(kRecoveryCode), true},
      {lower, true},
      {bare, true},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ02", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = recovery_code_opens_odk(*db_, c.code);
    // A wrong or empty code is an ordinary false, not an error.
    ASSERT_TRUE(r) << c.code;
    EXPECT_EQ(*r, c.opens) << c.code;
  }
}

TEST_F(OrgKeysTest, DataKeyComparison) {
  auto odk = test_odk();
  // The span is a view of odk, so the bit flipped below also changes key. Flipping the last byte
  // shows that the comparison reaches the end of the key.
  std::span<const std::uint8_t, 32> key(odk.data(), 32);
  EXPECT_EQ(odk_matches(*db_, key).value_or(false), true);
  odk[31] ^= 1;
  EXPECT_EQ(odk_matches(*db_, key).value_or(true), false);
  {
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec("UPDATE org_keys SET odk = zeroblob(31)"));
  }
  // A stored key of 31 bytes counts as no match in both yes-or-no checks, but is an error when a
  // new wrap has to be made from it.
  EXPECT_EQ(odk_matches(*db_, key).value_or(true), false);
  EXPECT_EQ(outcome(new_wrapped_recovery_code(*db_, kCheapWrap)), "key store error: bad ODK length");
  EXPECT_EQ(recovery_code_opens_odk(*db_, kRecoveryCode).value_or(true), false);
}

}  // namespace
}  // namespace vx::db
