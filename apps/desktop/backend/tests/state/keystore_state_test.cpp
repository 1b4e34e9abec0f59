// The key-store state's description, which is also the text of every
// "unavailable" reply, and the rule that a recovered store is installed once.

#include <gtest/gtest.h>

#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "data_fixture.hpp"
#include "state/keystore_state.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Pins the exact text for each variant: a struct-like form with named fields, where KeystoreFailed
// is written as plain "Failed". Quotes, backslashes, newlines, tabs and carriage returns inside a
// message come out as two-character escapes, and a NUL as \0.
TEST(KeystoreStateDebug, WritesEachVariantWithQuotedTexts) {
  struct Case {
    KeystoreState state;
    std::string text;
  };
  // The expected texts are raw literals, so a \n in them is a backslash and a letter. The message
  // with a NUL is built with its length, 3, because a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {KeystoreReady{}, "Ready"},
      {NeedsRecoveryCode{"keyMissing", true}, R"(NeedsRecoveryCode { reason: "keyMissing", has_recovery_file: true })"},
      {NeedsRecoveryCode{"keyMismatch", false},
       R"(NeedsRecoveryCode { reason: "keyMismatch", has_recovery_file: false })"},
      {KeystoreFailed{"disk full"}, R"(Failed { message: "disk full" })"},
      {KeystoreFailed{"say \"no\"\nthen\tstop\r\\"}, R"(Failed { message: "say \"no\"\nthen\tstop\r\\" })"},
      {KeystoreFailed{std::string("a\0b", 3)}, R"(Failed { message: "a\0b" })"},
  };
  for (const Case& c : cases) EXPECT_EQ(keystore_state_debug(c.state), c.text);
}

TEST(KeystoreStateDebug, EscapesControlsSeparatorsAndCombiningMarksButNotPrintableText) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"\x07", R"("\u{7}")"},
      {"\x7f", R"("\u{7f}")"},
      {"a b", R"("a b")"},
      {"\u00a0", R"("\u{a0}")"},        // no-break space
      {"\u200b", R"("\u{200b}")"},      // zero-width space (format)
      {"\u2028", R"("\u{2028}")"},      // line separator
      {"e\u0301", R"("e\u{301}")"},     // combining acute accent
      {"\u0645\u064e", "\"\u0645\\u{64e}\""},  // Arabic letter, then a fatha
      {"\u0639\u064a\u0627\u062f\u0629", "\"\u0639\u064a\u0627\u062f\u0629\""},
      {"caf\xc3", "\"caf\uFFFD\""},     // a cut UTF-8 sequence
      {"'", R"("'")"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quote(c.text), c.quoted) << c.text;
}

// No store is ever opened in this state, so even KeystoreReady gives an error, reading "database
// unavailable: Ready".
TEST(DbOrUnavailable, GivesExactlyTheDescriptionOfTheCurrentState) {
  TempDir d;
  AppState state(d.path(), kTestVersion);
  const std::vector<KeystoreState> states = {
      KeystoreReady{},
      NeedsRecoveryCode{"keyUnreadable", false},
      KeystoreFailed{"migration_failed from_version=3 restored=true: \"boom\"\n"},
  };
  for (const KeystoreState& ks : states) {
    set_keystore_state(state, ks);
    auto db = db_or_unavailable(state);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), AppErrorKind::Unavailable);
    EXPECT_EQ(app_error_code(db.error()), "unavailable");
    EXPECT_EQ(app_error_display(db.error()), "database unavailable: " + keystore_state_debug(ks));
  }
}

TEST(InstallRecoveredDatabase, OnlyWhileTheRecoveryCodeIsAskedForAndOnlyOnce) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", false);
  // Each call reads the key file and opens the same store afresh, so every install attempt below
  // has a handle of its own to give away.
  auto open = [&] {
    auto read = vx::db::read_db_key_file(folder.key_file());
    auto key = std::get<vx::db::KeyLoaded>(std::move(*read)).key;
    auto db = vx::db::open_database(folder.db_file().string(), key.span(), kTestVersion);
    return std::make_pair(std::move(*db), key);
  };

  // The refusal depends on the key-store state, not on an open store: the message is the same
  // although db is still null.
  AppState failed(folder.data(), kTestVersion);
  set_keystore_state(failed, KeystoreFailed{"x"});
  auto [db0, key0] = open();
  auto refused = install_recovered_database(failed, std::move(db0), key0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(vx::db::db_error_display(refused.error()), "forbidden: database is already open");
  EXPECT_EQ(failed.db.get(), nullptr);

  AppState state(folder.data(), kTestVersion);
  set_keystore_state(state, NeedsRecoveryCode{"keyMismatch", true});
  auto [db1, key1] = open();
  ASSERT_TRUE(install_recovered_database(state, std::move(db1), key1));
  EXPECT_NE(state.db.get(), nullptr);
  EXPECT_EQ(keystore_state_snapshot(state), KeystoreState(KeystoreReady{}));
  {
    // The key is read under its mutex, in a block of its own so that the lock is not held during
    // the second install.
    std::lock_guard lock(state.db_key_mutex);
    ASSERT_TRUE(state.db_key);
    EXPECT_TRUE(state.db_key->equals(key1.span()));
  }

  // The first install left the state at KeystoreReady, so this one is refused. Comparing pointers
  // shows that the first handle is still in place, which the store's contents could not, as both
  // handles open the same file.
  auto [db2, key2] = open();
  vx::db::Db* first = state.db.get();
  EXPECT_FALSE(install_recovered_database(state, std::move(db2), key2));
  EXPECT_EQ(state.db.get(), first);
}

// KeystoreReady is also the starting value, before any store is opened, so it does not by itself
// mean that db is set.
TEST(AppStateAtConstruction, StartsSignedOutWithTheDefaultsAndNoKey) {
  TempDir d;
  AppState state(d.path() / "Quillora", kTestVersion);
  EXPECT_EQ(state.blobs_dir, d.path() / "Quillora" / "blobs");
  EXPECT_FALSE(state.session.user);
  EXPECT_EQ(state.session.auto_lock, std::chrono::seconds(900));
  EXPECT_FALSE(state.db_key);
  EXPECT_EQ(state.sync_scheduler->schedule.policy, Policy{});
  EXPECT_EQ(keystore_state_snapshot(state), KeystoreState(KeystoreReady{}));
}

}  // namespace
}  // namespace vx::app
