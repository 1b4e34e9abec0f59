// Opening a backup for a restore: which key opens it, what a code does, and
// the checks made only once the whole file is verified.

#include "vx/db/backup/restore_inspection.hpp"

#include <gtest/gtest.h>

#include "restore_fixture.hpp"
#include "vx/core/key_wrap.hpp"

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

// One flipped bit: with the right key (the code, or this computer's own) the
// file is damaged, never the code; a wrong code is still a wrong code, unless
// the header itself no longer holds a wrapped key.
TEST_F(RestoreInspection, ADamagedBackupIsCorruptWhateverRightKeyOpensIt) {
  add_patient("Mona");
  const fs::path sound = backup();
  const std::vector<std::uint8_t> bytes = read_bytes(sound);
  auto fd = open_backup_file(sound);
  ASSERT_TRUE(fd);
  auto head = read_backup_header(fd->get());
  ASSERT_TRUE(head) << outcome(head);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t org_at = text.find("\"orgId\":\"") + 9;
  const std::size_t wrapped_at = text.find("\"wrappedOdk\":\"") + 14;
  const std::uint64_t manifest_payload = head->manifest_offset + BACKUP_RECORD_HEAD_BYTES;
  ASSERT_GT(bytes.size() - 1200, manifest_payload) << "the manifest is shorter than the damage wants";
  struct Case {
    std::string name;
    std::size_t at;
    std::uint8_t bit;
    std::string wrong_code;
    // The clinic's key itself, handed in (the escrow form) or this computer's
    // own: none when the header no longer names this clinic.
    std::optional<std::string> with_the_key;
  };
  const Case cases[] = {
      {"the manifest, 40 bytes before the end", bytes.size() - 40, 0x01, "backup_wrong_code", "backup_corrupt"},
      {"the manifest, 1,200 bytes before the end", bytes.size() - 1200, 0x20, "backup_wrong_code", "backup_corrupt"},
      {"the manifest's first sealed byte", manifest_payload, 0x80, "backup_wrong_code", "backup_corrupt"},
      {"a database chunk", head->data_start + BACKUP_RECORD_HEAD_BYTES + 40, 0x04, "backup_wrong_code",
       "backup_corrupt"},
      {"the header's clinic", org_at, 0x01, "backup_wrong_code", std::nullopt},
      // The key itself never reads the wrapped key.
      {"the header's wrapped key form", wrapped_at, 0x01, "backup_corrupt", "ok"},
  };
  auto other = other_computer(true);
  ASSERT_TRUE(other);
  const std::string escrow = escrow_code(odk_.span(), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> damaged = bytes;
    damaged[c.at] ^= c.bit;
    const fs::path file = root_ / "damaged.qlbak";
    write_bytes(file, damaged);
    for (Db* computer : {static_cast<Db*>(nullptr), other.get()}) {
      EXPECT_EQ(outcome(read_backup_with_key_text(file, computer, kRecoveryCode)), "backup_corrupt");
      EXPECT_EQ(outcome(read_backup_with_key_text(file, computer, "ABCD-EFGH-JKMN-PQRS-TVWX-YZ02")), c.wrong_code);
    }
    if (c.with_the_key) {
      EXPECT_EQ(outcome(read_backup_with_key_text(file, other.get(), escrow)), *c.with_the_key);
      EXPECT_EQ(outcome(read_backup_with_key_text(file, db_.get(), std::nullopt)), *c.with_the_key);
    }
  }
  // Another clinic's key opens neither the manifest nor the records.
  EXPECT_EQ(outcome(read_backup_with_key_text(sound, other.get(), escrow_code(backup_test_odk().span(), true))),
            "backup_wrong_code");
}

// The header's wrapped key with hex digits changed to others: a change that
// leaves no wrapped key of the program's form (its magic, its Argon2 costs out
// of range) is damage whatever the code; a change anywhere in its salt or its
// sealed part fails the one tag check exactly as a wrong code does, with the
// right code as with a wrong one. Nothing else in the file bears on the code
// (the rest is sealed under the key the wrapped key holds), so these two
// cannot be told apart: the refusal is a wrong code, and the interface says
// the file may be damaged.
TEST_F(RestoreInspection, AWrappedKeyChangedInItsSealedPartIsToldAsAWrongCodeWhateverTheCode) {
  const fs::path sound = backup();
  const std::vector<std::uint8_t> bytes = read_bytes(sound);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t wrapped_at = text.find("\"wrappedOdk\":\"") + 14;
  ASSERT_EQ(text.find('"', wrapped_at), wrapped_at + 2 * vx::core::WRAPPED_KEY_BYTES);
  struct Case {
    std::string part;
    std::size_t hex_at;      // the first hex digit changed
    std::string new_digits;  // written from there
    std::string expected;    // with the right code and with a wrong one
  };
  const Case cases[] = {
      {"its magic", 0, "57", "backup_corrupt"},
      {"its memory cost, past the bound", 14, "ff", "backup_corrupt"},
      {"its passes, none", 16, "00000000", "backup_corrupt"},
      {"its salt", 40, "", "backup_wrong_code"},
      {"its nonce", 70, "", "backup_wrong_code"},
      {"the sealed key", 130, "", "backup_wrong_code"},
      {"its tag's last digit", 207, "", "backup_wrong_code"},
  };
  auto other = other_computer(true);
  ASSERT_TRUE(other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    std::vector<std::uint8_t> changed = bytes;
    std::string digits = c.new_digits;
    // One digit for another, when none is given.
    if (digits.empty()) digits = std::string(1, changed[wrapped_at + c.hex_at] == '0' ? '1' : '0');
    for (std::size_t i = 0; i < digits.size(); ++i) changed[wrapped_at + c.hex_at + i] = static_cast<std::uint8_t>(digits[i]);
    ASSERT_NE(changed, bytes);
    const fs::path file = root_ / "changed.qlbak";
    write_bytes(file, changed);
    EXPECT_EQ(outcome(read_backup_with_key_text(file, other.get(), kRecoveryCode)), c.expected);
    EXPECT_EQ(outcome(read_backup_with_key_text(file, other.get(), "ABCD-EFGH-JKMN-PQRS-TVWX-YZ02")), c.expected);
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
