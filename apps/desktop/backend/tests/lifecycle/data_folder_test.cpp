// The data folder's two migrations: the nested older folder (copied to a
// staging folder, verified, moved up once) and the takeover of an older
// per-user folder's database and keys.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "data_fixture.hpp"
#include "lifecycle/data_folder.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Kind = MigrationOutcome::Kind;

class NestedMigration : public ::testing::Test {
 protected:
  fs::path d() const { return tmp_.path() / "Quillora"; }
  // The older folder lies inside the data folder, so its contents move up one level within the
  // same tree.
  fs::path legacy() const { return d() / "Tallowmere"; }

  // An older folder with a store, keys, a log and an empty sub-folder.
  void fill_legacy() {
    write_file(legacy() / "db" / "dental.db", std::string(1000, 'd'));
    write_file(legacy() / "keys" / "db.key", "VXK2key");
    write_file(legacy() / "logs" / "quillora.log", "old log\n");
    // An empty folder adds nothing to the file count or bytes but must still be carried over.
    fs::create_directories(legacy() / "blobs" / "empty");
  }

  TempDir tmp_;
};

TEST_F(NestedMigration, MovesTheVerifiedCopyUpAndRecordsIt) {
  fill_legacy();
  const MigrationOutcome out = migrate_data_folder(d());
  ASSERT_EQ(out.kind, Kind::Done) << out.code;
  EXPECT_EQ(out.files, 3u);
  // The lengths of the three files: 1000 for the database, 7 for "VXK2key" and 8 for "old log"
  // with its newline, 1015 in all.
  EXPECT_EQ(out.bytes, 1000u + 7u + 8u);
  EXPECT_EQ(read_file(d() / "db" / "dental.db"), std::string(1000, 'd'));
  EXPECT_EQ(read_file(d() / "keys" / "db.key"), "VXK2key");
  EXPECT_TRUE(fs::is_directory(d() / "blobs" / "empty"));
  EXPECT_FALSE(fs::exists(d() / ".migrating"));
  // The older folder is renamed to old-data-backup, not deleted, so the original database stays
  // readable there.
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_EQ(read_file(d() / "old-data-backup" / "db" / "dental.db"), std::string(1000, 'd'));
  EXPECT_EQ(read_file(d() / "migrated.json"), R"({"files":3,"bytes":1015})");

  auto line = migration_log_line(out);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->error);
  EXPECT_EQ(line->target, "data_folder_migrated");
  EXPECT_EQ(line->message, "files=3 bytes=1015");

  // Never again for this folder, whatever the older folder holds later.
  fill_legacy();
  EXPECT_EQ(migrate_data_folder(d()).kind, Kind::NotRun);
}

// The backup name is taken, so the older folder is neither renamed nor merged into it. The
// migration still counts as done and writes its marker, which keeps the next start from copying
// again.
TEST_F(NestedMigration, AnExistingOldDataBackupLeavesTheOlderFolderInPlace) {
  fill_legacy();
  fs::create_directories(d() / "old-data-backup");
  EXPECT_EQ(migrate_data_folder(d()).kind, Kind::Done);
  EXPECT_TRUE(fs::exists(legacy() / "db" / "dental.db"));
  EXPECT_TRUE(fs::exists(d() / "migrated.json"));
  EXPECT_TRUE(fs::is_empty(d() / "old-data-backup"));
}

TEST_F(NestedMigration, DoesNotRunWithoutWorkOrOnceTheFolderHasADatabaseOrAMarker) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& d, const fs::path& legacy)> prepare;
  };
  const std::vector<Case> cases = {
      {"no older folder", [](const fs::path& d, const fs::path&) { fs::create_directories(d); }},
      {"empty older folder", [](const fs::path&, const fs::path& l) { fs::create_directories(l); }},
      {"older folder is a file", [](const fs::path&, const fs::path& l) { write_file(l, "x"); }},
      {"db is a file",
       [](const fs::path& d, const fs::path& l) {
         write_file(l / "a", "a");
         write_file(d / "db", "");
       }},
      {"marker present",
       [](const fs::path& d, const fs::path& l) {
         write_file(l / "a", "a");
         write_file(d / "migrated.json", "{}");
       }},
  };
  for (const Case& c : cases) {
    TempDir t;
    const fs::path dd = t.path() / "Quillora";
    c.prepare(dd, dd / "Tallowmere");
    const auto before = names_in(dd);
    const MigrationOutcome out = migrate_data_folder(dd);
    EXPECT_EQ(out.kind, Kind::NotRun) << c.name;
    EXPECT_FALSE(migration_log_line(out)) << c.name;
    // The same names before and after mean that a skipped migration leaves neither a marker nor a
    // staging folder.
    EXPECT_EQ(names_in(dd), before) << c.name;
  }
}

TEST_F(NestedMigration, FailuresMoveNothingAndAreRetriedAtTheNextStart) {
  // A file that changes size between the copy and the check.
  fill_legacy();
  // The hook runs after the copy and before the check. It lengthens the source key from 7 bytes,
  // so the staged copy no longer matches it.
  MigrationHooks grow{[this] { write_file(legacy() / "keys" / "db.key", "VXK2key, longer now"); }};
  MigrationOutcome out = migrate_data_folder(d(), grow);
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.code, "verify_failed");
  EXPECT_FALSE(fs::exists(d() / ".migrating"));
  EXPECT_FALSE(fs::exists(d() / "db"));

  // An entry that the data folder already has (the start-up routine makes logs).
  fs::create_directories(d() / "logs");
  // Two attempts with the same result show that a failure writes no marker and leaves the older
  // folder ready for another try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    out = migrate_data_folder(d());
    EXPECT_EQ(out.code, "target_not_empty");
    EXPECT_FALSE(fs::exists(d() / ".migrating"));
    // Only logs clashes, yet db is not moved up either: one clash stops the whole move, so the
    // data folder never holds half a migration.
    EXPECT_FALSE(fs::exists(d() / "db"));
    EXPECT_TRUE(fs::exists(legacy() / "db" / "dental.db"));
  }
  auto line = migration_log_line(out);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->error);
  EXPECT_EQ(line->target, "data_folder_migration");
  EXPECT_EQ(line->message, "code=target_not_empty");

  // Something that cannot be copied: a FIFO.
  fs::remove_all(d() / "logs");
  // A FIFO is neither a regular file nor a folder, and opening one to read could block until a
  // writer appears.
  ASSERT_EQ(::mkfifo((legacy() / "pipe").c_str(), 0600), 0);
  out = migrate_data_folder(d());
  EXPECT_EQ(out.code, "copy_failed");
  EXPECT_FALSE(fs::exists(d() / ".migrating"));

  fs::remove(legacy() / "pipe");
  write_file(d() / ".migrating" / "left" / "over", "from an earlier attempt");
  out = migrate_data_folder(d());
  EXPECT_EQ(out.kind, Kind::Done);
  // The leftovers of an earlier attempt are cleared before copying; otherwise they would be moved
  // up with the verified files.
  EXPECT_FALSE(fs::exists(d() / "left"));
}

class Takeover : public ::testing::Test {
 protected:
  fs::path d() const { return tmp_.path() / "Quillora"; }
  fs::path first() const { return tmp_.path() / "user" / "com.quillora.app"; }
  fs::path second() const { return tmp_.path() / "local" / "com.quillora.tallowmere"; }

  // The tag marks each file with its source, so a database from one candidate paired with the key
  // of another would show.
  void fill(const fs::path& c, const std::string& tag) {
    write_file(c / "db" / "dental.db", "db " + tag);
    write_file(c / "db" / "dental.db.recovery", "rec " + tag);
    // Lies one level too deep: only files directly inside db are taken over.
    write_file(c / "db" / "sub" / "deep", "not copied");
    write_file(c / "keys" / "db.key", "key " + tag);
  }
  // The order of the list is the order of preference.
  void run() { migrate_user_folders(d(), {first(), second()}); }

  TempDir tmp_;
};

TEST_F(Takeover, CopiesTheFirstCandidatesDatabaseAndKeysFlat) {
  fill(first(), "1");
  fill(second(), "2");
  run();
  EXPECT_EQ(read_file(d() / "db" / "dental.db"), "db 1");
  EXPECT_EQ(read_file(d() / "db" / "dental.db.recovery"), "rec 1");
  EXPECT_EQ(read_file(d() / "keys" / "db.key"), "key 1");
  EXPECT_FALSE(fs::exists(d() / "db" / "sub"));
  EXPECT_TRUE(fs::exists(first() / "db" / "dental.db"));  // the older folder stays

  // Once the data folder has a database nothing is copied again.
  write_file(first() / "keys" / "db.key", "changed");
  // The changed key is ignored because the database decides: replacing the key beside a database
  // already in use could leave that database unreadable.
  run();
  EXPECT_EQ(read_file(d() / "keys" / "db.key"), "key 1");
}

TEST_F(Takeover, TakesALaterCandidateOnlyWhenEarlierOnesHaveNoDatabase) {
  // A key alone does not make a candidate. Were it copied, the second folder's database would end
  // up beside a key that is not its own.
  write_file(first() / "keys" / "db.key", "key without a database");
  fill(second(), "2");
  run();
  EXPECT_EQ(read_file(d() / "db" / "dental.db"), "db 2");
  EXPECT_EQ(read_file(d() / "keys" / "db.key"), "key 2");
}

TEST_F(Takeover, CopiesNothingWhenTheDataFolderHasADatabaseAndNoKeysWhenTheDatabaseCopyFails) {
  fill(first(), "1");
  write_file(d() / "db" / "dental.db", "current");
  run();
  EXPECT_EQ(read_file(d() / "db" / "dental.db"), "current");
  EXPECT_FALSE(fs::exists(d() / "keys"));

  TempDir other;
  const fs::path od = other.path() / "Quillora";
  // With a file in its place the db folder cannot be created, so the database copy fails. The keys
  // must then stay behind as well, since they are of use only with their database.
  write_file(od / "db", "a file where the folder should be");
  migrate_user_folders(od, {first()});
  EXPECT_FALSE(fs::exists(od / "keys"));
}

TEST(UserFolderCandidates, ThePerUserFolderThenLocalAppDataWhenSet) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Copied before the variable is changed, since setenv may invalidate the text getenv returned.
  // Afterwards the pointer serves only to tell whether the variable was set.
  const std::string saved = xdg ? xdg : "";
  ::setenv("XDG_DATA_HOME", "/home/u/.data", 1);
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(user_folder_candidates(), std::vector<fs::path>{"/home/u/.data/com.quillora.app"});
  ::setenv("LOCALAPPDATA", "/legacy", 1);
  EXPECT_EQ(user_folder_candidates(),
            (std::vector<fs::path>{"/home/u/.data/com.quillora.app", "/legacy/com.quillora.tallowmere"}));
  ::unsetenv("LOCALAPPDATA");
  // A variable that was unset is removed again rather than set to empty, so later tests in this
  // process see the environment as it was.
  if (xdg) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vx::app
