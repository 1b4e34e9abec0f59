/*
 * Tests the file that holds the database key, sealed to one computer. Writing seals the key and
 * puts the bytes in place through a working file; reading gives one of three answers, loaded,
 * missing or unreadable, and keeps errors for a lookup that itself fails. The difference matters
 * to callers, since a missing key leads the user to recovery. The tests work on real files below
 * the fixture's root and switch machine keys to stand for two computers.
 */
#include "vx/db/store/keystore.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "store_fixture.hpp"

namespace vx::db {
namespace {

using testing::read_bytes;
using testing::StoreFixture;
namespace fs = std::filesystem;
using testing::write_bytes;

class KeyStore : public StoreFixture {
 protected:
  fs::path key_path() const { return db_key_path(root_); }
};

// The size is checked first, as a file may be shorter than the four bytes read here.
bool starts_with_magic(const std::vector<std::uint8_t>& b) {
  return b.size() >= 4 && std::string(b.begin(), b.begin() + 4) == "VXK2";
}

TEST_F(KeyStore, WriteThenReadGivesTheKeyAndCreatesTheFolder) {
  ASSERT_FALSE(fs::exists(root_ / "keys"));
  ASSERT_TRUE(write_db_key_file(key_path(), key_.span()));
  auto bytes = read_bytes(key_path());
  EXPECT_TRUE(starts_with_magic(bytes));
  // The key never sits in the file in the clear.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), key_.data(), key_.data() + 32), bytes.end());
  EXPECT_FALSE(fs::exists(root_ / "keys" / "db.tmp"));
  auto read = read_db_key_file(key_path());
  ASSERT_TRUE(read);
  auto* loaded = std::get_if<KeyLoaded>(&*read);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->key.equals(key_.span()));
}

// A file without the leading "VXK2" is taken whole as a sealed blob. Reading it has a side effect:
// once the key is loaded, the file is written again with the mark.
TEST_F(KeyStore, OlderBareBlobIsReadAndRewrittenInCurrentForm) {
  auto blob = machine_protect(key_.span(), KEY_FILE_SEAL_LABEL);
  ASSERT_TRUE(blob);
  fs::create_directories(key_path().parent_path());
  write_bytes(key_path(), *blob);
  auto read = read_db_key_file(key_path());
  ASSERT_TRUE(read);
  ASSERT_TRUE(std::holds_alternative<KeyLoaded>(*read));
  EXPECT_TRUE(std::get<KeyLoaded>(*read).key.equals(key_.span()));
  EXPECT_TRUE(starts_with_magic(read_bytes(key_path())));
}

// In these cases the read itself succeeds and the answer is KeyUnreadable with a reason.
TEST_F(KeyStore, UnreadableCases) {
  fs::create_directories(key_path().parent_path());
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string reason;
  };
  const std::string unseal = "key store error: this computer could not unlock the database key";
  // Three bytes are too few to hold the mark, so they go the way of a bare blob and fail to
  // unseal. The 16-byte key is sealed correctly under the right label, so it gets past unsealing
  // and is stopped by the length check, with a reason of its own.
  std::vector<Case> cases = {
      {"three bytes taken whole as a blob", [&] { write_bytes(key_path(), {'V', 'X', 'K'}); }, unseal},
      {"sealed under another label",
       [&] {
         auto blob = machine_protect(key_.span(), DEVICE_SEED_SEAL_LABEL);
         std::vector<std::uint8_t> c{'V', 'X', 'K', '2'};
         c.insert(c.end(), blob->begin(), blob->end());
         write_bytes(key_path(), c);
       },
       unseal},
      {"unseals to 16 bytes",
       [&] {
         std::vector<std::uint8_t> short_key(16, 9);
         auto blob = machine_protect(short_key, KEY_FILE_SEAL_LABEL);
         std::vector<std::uint8_t> c{'V', 'X', 'K', '2'};
         c.insert(c.end(), blob->begin(), blob->end());
         write_bytes(key_path(), c);
       },
       "unexpected key length"},
      {"sealed on another computer",
       [&] {
         use_machine_key("machine-b.key");
         ASSERT_TRUE(write_db_key_file(key_path(), key_.span()));
         use_machine_key("machine-a.key");
       },
       unseal},
  };
  for (auto& c : cases) {
    c.prepare();
    // Taken after the case is prepared: a key that cannot be read must stay byte for byte as it
    // was, since the rewrite belongs to a successful read.
    auto before = read_bytes(key_path());
    auto read = read_db_key_file(key_path());
    ASSERT_TRUE(read) << c.what;
    auto* u = std::get_if<KeyUnreadable>(&*read);
    ASSERT_NE(u, nullptr) << c.what;
    EXPECT_EQ(u->reason, c.reason) << c.what;
    EXPECT_EQ(read_bytes(key_path()), before) << c.what;
  }
}

TEST_F(KeyStore, OnlyAnAbsentFileIsMissing) {
  auto absent = read_db_key_file(key_path());
  ASSERT_TRUE(absent);
  EXPECT_TRUE(std::holds_alternative<KeyMissing>(*absent));

  // A lookup that fails for another reason must not send the user to recovery.
  fs::create_directories(key_path().parent_path());
  // A relative target is looked up from the link's own folder, so this link leads to itself.
  // Following it fails with an error other than "not found".
  fs::create_symlink("db.key", key_path());
  auto looped = read_db_key_file(key_path());
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind(), DbErrorKind::Io);
}

TEST_F(KeyStore, FailedRenameLeavesTheOldKeyFileAndNoWorkingFile) {
  // A non-empty folder where the key file should be makes the rename fail.
  fs::create_directories(key_path() / "occupied");
  auto w = write_db_key_file(key_path(), key_.span());
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind(), DbErrorKind::Io);
  EXPECT_TRUE(fs::is_directory(key_path() / "occupied"));
  // The working file must go on failure too, or sealed key bytes would be left behind.
  EXPECT_FALSE(fs::exists(root_ / "keys" / "db.tmp"));
}

TEST_F(KeyStore, NewKeysAreThirtyTwoFreshBytes) {
  auto a = new_db_key();
  auto b = new_db_key();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_FALSE(a->equals(b->span()));
}

}  // namespace
}  // namespace vx::db
