// Opening a backup for a restore: which key opens it, what a code does, and
// the checks made only once the whole file is verified.

#include "vx/db/backup/restore_inspection.hpp"

#include <gtest/gtest.h>

#include "restore_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

class RestoreInspection : public RestoreFixture {
 protected:
  // Another computer: a store of its own holding another clinic, or none.
  std::unique_ptr<Db> other_computer(bool with_clinic) {
    auto db = open_database((root_ / "db" / "other.db").string(), key_.span(), "1.0.0-test");
    EXPECT_TRUE(db) << outcome(db);
    if (!db) return nullptr;
    if (with_clinic) {
      NewOrganization org = new_org_for(**db);
      org.org_id = "0194a000-0000-7000-8000-0000000000cc";
      org.org_namespace = *vx::core::parse_uuid(org.org_id);
      auto r = create_organization(**db, creation_actor(), std::move(org));
      EXPECT_TRUE(r) << outcome(r);
    }
    return std::move(*db);
  }

  static std::string escrow_code(std::span<const std::uint8_t> key, bool padded) {
    return std::string(ESCROW_CODE_PREFIX) +
           vx::core::base64_encode_with_alphabet(key, vx::core::Base64Alphabet::Standard, padded);
  }
};

TEST_F(RestoreInspection, AnOwnBackupOpensWithTheLocalKeyWhateverCodeIsTyped) {
  add_patient("Mona");
  const fs::path file = backup();
  auto origin = inspect_backup_file(file, db_.get());
  ASSERT_TRUE(origin) << outcome(origin);
  EXPECT_EQ(origin->org_id, kOrgId);
  EXPECT_FALSE(origin->needs_code);
  for (std::optional<std::string_view> code : {std::optional<std::string_view>(), std::optional<std::string_view>("nonsense")}) {
    auto opened = read_backup_with_key_text(file, db_.get(), code);
    ASSERT_TRUE(opened) << outcome(opened);
    EXPECT_EQ(opened->manifest.counts.at("patients"), 1);
    EXPECT_EQ(opened->size_bytes, fs::file_size(file));
    EXPECT_EQ(opened->org_key.view(), odk_.view());
  }
}

TEST_F(RestoreInspection, AnOwnBackupNeverReadsTheWrappedKey) {
  const fs::path file = backup();
  std::vector<std::uint8_t> bytes = read_bytes(file);
  // Same length, so the trailer still points at the manifest.
  std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find("\"wrappedOdk\":\"") + 14;
  for (std::size_t i = at; i < at + 8; ++i) bytes[i] = 'z';
  write_bytes(file, bytes);
  EXPECT_EQ(outcome(read_backup_with_key_text(file, db_.get(), std::nullopt)), "ok");
  auto other = other_computer(true);
  EXPECT_EQ(outcome(read_backup_with_key_text(file, other.get(), "abcd")), "backup_corrupt");
  auto origin = inspect_backup_file(file, other.get());
  ASSERT_TRUE(origin);
  EXPECT_TRUE(origin->needs_code);
}

TEST_F(RestoreInspection, AnotherInstallationNeedsTheCodeOrTheEscrowKey) {
  const fs::path file = backup();
  for (bool with_clinic : {false, true}) {
    SCOPED_TRACE(with_clinic);
    fs::remove(root_ / "db" / "other.db");
    auto other = other_computer(with_clinic);
    ASSERT_TRUE(other);
    EXPECT_TRUE(inspect_backup_file(file, other.get())->needs_code);
    EXPECT_TRUE(inspect_backup_file(file, nullptr)->needs_code);
    struct Case {
      std::optional<std::string> code;
      std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "backup_needs_code"},
        {" \t ", "backup_needs_code"},
        {"abcd efgh jkmn pqrs tvwx yzol", "ok"},  // lower case, spaces, O and L
        {std::string(kRecoveryCode), "ok"},
        {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ02", "backup_wrong_code"},
        {escrow_code(odk_.span(), true), "ok"},
        {escrow_code(odk_.span(), false), "ok"},
        {escrow_code(odk_.span().first(31), true), "backup_wrong_code"},
        {"escrow-odk:***", "backup_wrong_code"},
        {escrow_code(backup_test_odk().span(), true), "backup_wrong_code"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.code.value_or("<none>"));
      auto opened = read_backup_with_key_text(
          file, other.get(), c.code ? std::optional<std::string_view>(*c.code) : std::nullopt);
      EXPECT_EQ(outcome(opened), c.expected);
    }
  }
}

TEST_F(RestoreInspection, SchemaVersionsAreJudgedAfterTheWholeFileVerified) {
  struct Case {
    std::int64_t schema;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{{19, "ok"}, {20, "ok"}, {21, "backup_too_new"}, {22, "backup_too_new"}}) {
    SCOPED_TRACE(c.schema);
    const fs::path file = backup("s" + std::to_string(c.schema) + ".qlbak");
    reseal_manifest(file, [&](Manifest& m) { m.schema_version = c.schema; });
    EXPECT_EQ(outcome(read_backup_with_key_text(file, db_.get(), std::nullopt)), c.expected);
  }
  // A damaged chunk outranks a schema that is too new.
  const fs::path file = backup("damaged.qlbak");
  reseal_manifest(file, [](Manifest& m) {
    m.schema_version = 22;
    m.db_sha256 = std::string(64, '0');
  });
  EXPECT_EQ(outcome(read_backup_with_key_text(file, db_.get(), std::nullopt)), "backup_corrupt");
}

TEST_F(RestoreInspection, AMissingFileIsUnreadable) {
  const fs::path file = root_ / "gone.qlbak";
  EXPECT_EQ(outcome(inspect_backup_file(file, db_.get())), "backup_unreadable");
  EXPECT_EQ(outcome(read_backup_with_key_text(file, db_.get(), std::nullopt)), "backup_unreadable");
}

}  // namespace
}  // namespace vx::db
