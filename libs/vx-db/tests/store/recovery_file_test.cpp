/*
 * Takes a store through the loss of its database key and back: the recovery file is written beside
 * the store, and the key is then recovered with a recovery code or with the organisation key
 * itself. The fixture leaves a joined store, its key file and its recovery file on disk, and most
 * tests then change one of these and check which error comes out. An absent or malformed file
 * gives no_recovery_file; a well-formed file that does not fit the secret or the store gives
 * recovery_mismatch. The last tests cover join_organization, which the fixture itself relies on.
 */
#include "vx/db/store/recovery_file.hpp"

#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/db/store/join.hpp"
#include "vx/db/store/keystore.hpp"

namespace vx::db {
namespace {

using testing::query_text;
using testing::read_bytes;
using testing::StoreFixture;
using testing::write_bytes;
namespace fs = std::filesystem;

// Keys cheap to derive: the wrapped form carries its own parameters.
constexpr vx::core::KdfParams kTestParams{8, 1, 1};
// The organisation the fixture's store joins. Tests that need a different one change only the last
// digit, to c2 or c3.
const std::string kOrg = "0194a000-0000-7000-8000-0000000000c1";

// The handle opened in SetUp is local to it, so a test starts with the files on disk and opens the
// store itself when it needs one.
class RecoveryFileTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    code_ = *vx::core::new_recovery_code();
    odk_ = vx::core::SecretBytes(32);
    // Bytes fall from 200 to 169, all different, so a shifted or shortened key cannot compare
    // equal.
    for (std::size_t i = 0; i < 32; ++i) odk_[i] = static_cast<std::uint8_t>(200 - i);
    auto wrapped = vx::core::wrap_key_with_code(std::span<const std::uint8_t, 32>(odk_.data(), 32), code_, kTestParams);
    ASSERT_TRUE(wrapped);
    wrapped_ = *wrapped;
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(join_organization(*db, kOrg, odk_.span(), wrapped_));
    ASSERT_TRUE(write_db_key_file(db_key_path(root_), key_.span()));
    // Must follow the join: for a store without an organisation this call succeeds but writes no
    // file, as NothingWrittenWithoutAnOrganisation shows.
    ASSERT_TRUE(write_recovery_file(root_, *db, key_.span()));
  }
  fs::path file() const { return recovery_file_path(root_); }
  std::string code_;
  vx::core::SecretBytes odk_;
  // `odk_` wrapped under `code_`. The join stores these bytes in org_keys, and the recovery file
  // carries the stored bytes as hexadecimal.
  std::vector<std::uint8_t> wrapped_;
};

TEST_F(RecoveryFileTest, FileLayoutAndUnchangedRewrite) {
  auto bytes = read_bytes(file());
  std::string text(bytes.begin(), bytes.end());
  // Pins the exact text, including key order and two-space indent; the check of the ending also
  // rules out a newline after the closing brace.
  EXPECT_TRUE(text.starts_with("{\n  \"format\": \"tallow-mere-db-key-recovery\",\n  \"v\": 1,\n  \"orgId\": \"" + kOrg +
                               "\",\n  \"wrappedOdk\": \""));
  EXPECT_TRUE(text.ends_with("\"\n}"));
  auto parsed = read_recovery_file(root_);
  ASSERT_TRUE(parsed);
  // Counted in hexadecimal digits, two to a byte, so 208 digits are 104 wrapped bytes.
  EXPECT_EQ(parsed->wrapped_odk.size(), 208u);
  EXPECT_EQ(parsed->sealed_db_key.size(), 144u);

  auto db = open();
  ASSERT_TRUE(write_recovery_file(root_, *db, key_.span()));
  EXPECT_EQ(read_bytes(file()), bytes);  // same nonce: the file was not written again

  // Upper-case hexadecimal is rewritten in lower case at the next refresh.
  std::string upper = text;
  auto at = upper.find(parsed->wrapped_odk);
  // Raises only the digits of this one value. The key names have to keep their case, because a
  // file with "orgID" for "orgId" no longer counts as a recovery file.
  for (std::size_t i = at; i < at + 208; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  write_bytes(file(), std::vector<std::uint8_t>(upper.begin(), upper.end()));
  ASSERT_TRUE(write_recovery_file(root_, *db, key_.span()));
  EXPECT_EQ(read_recovery_file(root_)->wrapped_odk, parsed->wrapped_odk);
}

TEST_F(RecoveryFileTest, NewRecoveryCodeRewritesTheFile) {
  auto db = open();
  ASSERT_TRUE(db);
  const std::string new_code = *vx::core::new_recovery_code();
  auto rewrapped =
      vx::core::wrap_key_with_code(std::span<const std::uint8_t, 32>(odk_.data(), 32), new_code, kTestParams);
  ASSERT_TRUE(rewrapped);
  {
    // Changes the code behind the file's back: the same organisation key, wrapped anew, goes into
    // the store while the file still holds the old wrapping. The block ends the hold on the writer
    // before the file is refreshed.
    auto c = db->lock_writer();
    auto st = c->prepare("UPDATE org_keys SET wrapped_odk = ?1");
    ASSERT_TRUE(st && st->bind_blob(1, *rewrapped) && st->run());
  }
  ASSERT_TRUE(write_recovery_file(root_, *db, key_.span()));
  auto parsed = read_recovery_file(root_);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->wrapped_odk, vx::core::to_hex(*rewrapped));
  // Recovery opens the store itself and returns its own handle, so this one is closed first.
  db.reset();
  // The old code no longer opens it; the new one does.
  auto old_code = recover_db_key_with_code(root_, RecoveryCodeText{code_}, "t");
  ASSERT_FALSE(old_code);
  EXPECT_EQ(old_code.error().text(), "recovery_mismatch");
  EXPECT_TRUE(recover_db_key_with_code(root_, RecoveryCodeText{new_code}, "t"));
}

TEST_F(RecoveryFileTest, NothingWrittenWithoutAnOrganisation) {
  fs::path other = root_ / "other";
  fs::create_directories(other / "db");
  auto db = open_database((other / "db" / "dental.db").string(), key_.span(), "t");
  ASSERT_TRUE(db);
  ASSERT_TRUE(write_recovery_file(other, **db, key_.span()));
  EXPECT_FALSE(fs::exists(recovery_file_path(other)));
}

TEST_F(RecoveryFileTest, RecoveryOnAnotherComputer) {
  // Another machine key stands in for another computer. The key file is intact, yet it now reads
  // as KeyUnreadable, which is a successful result of the read and not an error.
  use_machine_key("machine-b.key");
  auto unreadable = read_db_key_file(db_key_path(root_));
  ASSERT_TRUE(unreadable);
  ASSERT_TRUE(std::holds_alternative<KeyUnreadable>(*unreadable));

  // Taken before the wrong code is tried, to show that a failed recovery leaves both files byte
  // for byte as they were and sets no old key aside.
  auto key_before = read_bytes(db_key_path(root_));
  auto file_before = read_bytes(file());
  auto wrong = recover_db_key_with_code(root_, RecoveryCodeText{"AAAA-BBBB-CCCC-DDDD-EEEE-FFFF"}, "t");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(db_error_display(wrong.error()), "validation failed: recovery_mismatch");
  EXPECT_EQ(read_bytes(db_key_path(root_)), key_before);
  EXPECT_EQ(read_bytes(file()), file_before);
  EXPECT_FALSE(fs::exists(root_ / "keys" / "db.key.old"));

  // Typed in lower case without hyphens, as people do.
  std::string typed;
  for (char c : code_)
    if (c != '-') typed += static_cast<char>(std::tolower(c));
  auto db = recover_db_key_with_code(root_, RecoveryCodeText{typed}, "t");
  ASSERT_TRUE(db) << db_error_display(db.error());
  EXPECT_EQ(db_org_id(**db), kOrg);
  // The unreadable key file is kept as db.key.old, and the new db.key can be read under this
  // machine's key and holds the same database key as before.
  EXPECT_EQ(read_bytes(root_ / "keys" / "db.key.old"), key_before);
  db->reset();
  auto again = read_db_key_file(db_key_path(root_));
  ASSERT_TRUE(again);
  ASSERT_TRUE(std::holds_alternative<KeyLoaded>(*again));
  EXPECT_TRUE(std::get<KeyLoaded>(*again).key.equals(key_.span()));
}

// Passing the key itself in place of a RecoveryCodeText needs no code. The first recovery does not
// use the file up: the second call still reads it and reports a mismatch, not a missing file.
TEST_F(RecoveryFileTest, RecoveryWithTheOrganisationKey) {
  auto db = recover_db_key_with_code(root_, odk_, "t");
  ASSERT_TRUE(db) << db_error_display(db.error());
  db->reset();
  vx::core::SecretBytes other(32);
  auto wrong = recover_db_key_with_code(root_, other, "t");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "recovery_mismatch");
}

TEST_F(RecoveryFileTest, DamagedFilesAreNoRecoveryFile) {
  auto original = read_bytes(file());
  std::string text(original.begin(), original.end());
  // Returns a copy with the first `from` replaced, so each damage stands alone. `from` must occur
  // in the text, since replace throws when find returns npos.
  auto with = [&](std::string from, std::string to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Each entry breaks one thing: the format name, the version number, the version's type, the case
  // of a key, the JSON as a whole, and the length of the sealed key, which grows from 144 digits
  // to 145. The code tried is the right one, so only the file can be at fault.
  const std::vector<std::string> damaged = {
      with("tallow-mere-db-key-recovery", "tallow-mere-db-key-recoverz"),
      with("\"v\": 1", "\"v\": 2"),
      with("\"v\": 1", "\"v\": \"1\""),
      with("\"orgId\"", "\"orgID\""),
      "not json",
      with("\"sealedDbKey\": \"", "\"sealedDbKey\": \"0"),
  };
  for (const auto& d : damaged) {
    write_bytes(file(), std::vector<std::uint8_t>(d.begin(), d.end()));
    auto r = recover_db_key_with_code(root_, RecoveryCodeText{code_}, "t");
    ASSERT_FALSE(r) << d;
    EXPECT_EQ(r.error().text(), "no_recovery_file") << d;
  }
  fs::remove(file());
  auto r = recover_db_key_with_code(root_, RecoveryCodeText{code_}, "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no_recovery_file");
}

TEST_F(RecoveryFileTest, StoreOfAnotherOrganisationIsAMismatch) {
  // A file made for this clinic, beside a store that belongs to another one.
  auto saved = read_bytes(file());
  fs::remove(db_path());
  // The write-ahead log and shared-memory file belong to the removed database and must not be left
  // beside the new one. Removing a file that is not there is no error.
  fs::remove(db_path() + "-wal");
  fs::remove(db_path() + "-shm");
  {
    auto db = open();
    // Database key, organisation key and wrapping are the same as before; only the organisation's
    // id differs, so the mismatch must come from the id.
    ASSERT_TRUE(join_organization(*db, "0194a000-0000-7000-8000-0000000000c2", odk_.span(), wrapped_));
  }
  write_bytes(file(), saved);
  auto r = recover_db_key_with_code(root_, RecoveryCodeText{code_}, "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "recovery_mismatch");
}

TEST_F(RecoveryFileTest, JoinTwiceIsRefused) {
  auto db = open();
  auto again = join_organization(*db, "0194a000-0000-7000-8000-0000000000c3", odk_.span(), wrapped_);
  ASSERT_FALSE(again);
  EXPECT_EQ(db_error_display(again.error()), "forbidden: this device already belongs to an organization");
  auto c = db->lock_reader();
  EXPECT_EQ(query_text(*c, "SELECT org_id FROM local_device"), kOrg);
  // Reads "NULL1" when no recovery code is kept in plain text and the confirmation time equals the
  // creation time. A null time would turn the whole expression null and fail the check.
  EXPECT_EQ(query_text(*c, "SELECT coalesce(recovery_code, 'NULL') || (recovery_confirmed_at = created_at) FROM org_keys"),
            "NULL1");
}

TEST_F(RecoveryFileTest, JoinOverLeftoverKeysRollsBack) {
  fs::path other = root_ / "other";
  fs::create_directories(other / "db");
  auto db = open_database((other / "db" / "dental.db").string(), key_.span(), "t");
  ASSERT_TRUE(db);
  {
    auto c = (*db)->lock_writer();
    // Takes the singleton row that the join needs for its own keys, so the join fails and must
    // leave no organisation id behind.
    ASSERT_TRUE(c->exec("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, x'00', x'00', 0)"));
  }
  auto r = join_organization(**db, kOrg, odk_.span(), wrapped_);
  ASSERT_FALSE(r);
  EXPECT_FALSE(db_org_id(**db));
  auto c = (*db)->lock_reader();
  EXPECT_EQ(query_text(*c, "SELECT org_id FROM local_device"), "NULL");
}

}  // namespace
}  // namespace vx::db
