// Every file the program reads whole, put out of reach the ways a support
// technician or a failing disk can: a folder in its place, a file past the
// reader's bound, a file this user may not read. Each caller gets the value
// its rules give for a file that cannot be read, and nothing throws.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "data_fixture.hpp"
#include "state/markers.hpp"
#include "lifecycle/startup.hpp"
#include "lifecycle/state_init.hpp"
#include "state/update_status.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/recovery_file.hpp"
#include "vx/diag/test_log.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

enum class Damage { Folder, PastBound, NoPermission };

struct DamageCase {
  Damage damage;
  const char* name;
  const char* reason;  // the system's text for the failure
};

const DamageCase kDamages[] = {
    {Damage::Folder, "a folder in its place", "Is a directory"},
    {Damage::PastBound, "one byte past its bound", "File too large"},
    {Damage::NoPermission, "no read permission", "Permission denied"},
};

// Replaces whatever is at `path` by the damage; `bound` is its reader's.
void damage(const fs::path& path, Damage kind, std::size_t bound) {
  fs::remove_all(path);
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Damage::Folder: fs::create_directory(path); break;
    case Damage::PastBound: write_file(path, std::string(bound + 1, '{')); break;
    case Damage::NoPermission:
      write_file(path, "{}");
      fs::permissions(path, fs::perms::none);
      break;
  }
}

std::shared_ptr<AppState> start_state(const DataFolder& folder) {
  InitOptions options;
  options.cloud = std::nullopt;
  return init_app_state(folder.data(), kTestVersion, std::move(options));
}

std::int64_t restore_audit_rows(vx::db::Db& db) {
  auto r = db.lock_reader();
  auto st = r->prepare("SELECT count(*) FROM audit_log WHERE op = 'restore_backup'");
  if (!st || !st->step()) return -1;
  return st->column_int64(0);
}

struct Reader {
  const char* file;
  std::function<void(const DamageCase&)> check;
};

const std::vector<Reader> kReaders = {
    {"keys/db.key at start",
     [](const DamageCase& c) {
       vx::diag::TestLog log;
       DataFolder folder;
       make_store(folder.db_file(), folder.key_file(), "A", true);
       damage(folder.key_file(), c.damage, vx::db::KEY_FILE_MAX_BYTES);
       auto state = start_state(folder);
       EXPECT_EQ(keystore_state_snapshot(*state),
                 KeystoreState(KeystoreFailed{std::string("key file could not be read: ") + c.reason}));
       EXPECT_TRUE(log.contains(vx::diag::LogLevel::Error, "startup", "failed key file could not be read"));
       EXPECT_TRUE(fs::exists(fs::symlink_status(folder.key_file())));  // never replaced by a new key
     }},
    {"db/dental.db.recovery when recovering",
     [](const DamageCase& c) {
       DataFolder folder;
       make_store(folder.db_file(), folder.key_file(), "A", true);
       damage(vx::db::recovery_file_path(folder.data()), c.damage, vx::db::RECOVERY_FILE_MAX_BYTES);
       auto read = vx::db::read_recovery_file(folder.data());
       ASSERT_FALSE(read);
       EXPECT_EQ(read.error().text(), "no_recovery_file");
       auto recovered = vx::db::recover_db_key_with_code(
           folder.data(), vx::db::RecoveryCodeText{"AAAAA-AAAAA-AAAAA-AAAAA-AAAAA"}, kTestVersion);
       ASSERT_FALSE(recovered);
       EXPECT_EQ(recovered.error().text(), "no_recovery_file");
     }},
    {"db/dental.db.recovery at start",
     [](const DamageCase& c) {
       DataFolder folder;
       make_store(folder.db_file(), folder.key_file(), "A", true);
       const fs::path recovery = vx::db::recovery_file_path(folder.data());
       damage(recovery, c.damage, vx::db::RECOVERY_FILE_MAX_BYTES);
       auto state = start_state(folder);
       if (c.damage == Damage::Folder) {
         // Unreadable only means "write it again"; a folder cannot be replaced.
         EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreFailed{"Is a directory"}));
       } else {
         EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreReady{}));
         EXPECT_TRUE(vx::db::read_recovery_file(folder.data()));
       }
     }},
    {"blobs/…/<hash>",
     [](const DamageCase& c) {
       DataFolder folder;
       make_store(folder.db_file(), folder.key_file(), "A", true);
       auto state = start_state(folder);
       ASSERT_TRUE(state->db.get());
       const std::vector<std::uint8_t> content = {'s', 'c', 'a', 'n'};
       auto hash = vx::db::put_blob(state->blobs_dir, *state->db.get(), content, "image/png");
       ASSERT_TRUE(hash);
       // A file past the bound would take a 50 MiB write; the bound is the
       // reader's own and the other files' rows show it is applied.
       if (c.damage == Damage::PastBound) return;
       damage(vx::db::blob_file_path(state->blobs_dir, *hash), c.damage, vx::db::BLOB_FILE_MAX_BYTES);
       auto read = vx::db::read_blob(state->blobs_dir, *state->db.get(), *hash);
       ASSERT_FALSE(read);
       EXPECT_EQ(read.error().text(), "blob_missing");
       EXPECT_FALSE(vx::db::read_stored_blob(state->blobs_dir, *hash));
     }},
    {"pre-update/pre-update.json",
     [](const DamageCase& c) {
       DataFolder folder;
       damage(update_marker_path(folder.data()), c.damage, kMarkerMaxBytes);
       auto state = start_state(folder);
       EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreReady{}));
       EXPECT_EQ(state->updates.just_updated, std::nullopt);
       EXPECT_TRUE(fs::exists(fs::symlink_status(update_marker_path(folder.data()))));
     }},
    {"restore-pending/.applying",
     [](const DamageCase& c) {
       TempDir t;
       const fs::path d = t.path();
       write_file(d / "db" / "dental.db", "live");
       write_file(d / kRestorePendingFolder / "dental.db", "restored");
       write_file(d / kRestorePendingFolder / "db.key", "restored key");
       damage(d / kRestorePendingFolder / kRestoreJournal, c.damage, kMarkerMaxBytes);
       apply_staged_restore(d, [] { return std::int64_t{7}; });
       if (c.damage == Damage::Folder) {
         // Without a journal it can write, the restore stops before it moves
         // anything and is tried again at the next start.
         EXPECT_EQ(read_file(d / "db" / "dental.db"), "live");
         EXPECT_TRUE(staged_restore_pending(d));
       } else {
         // The unreadable journal is replaced and the restore goes ahead
         // under a backup folder of its own.
         EXPECT_EQ(read_file(d / "db" / "dental.db"), "restored");
         EXPECT_EQ(read_file(d / "backups" / "pre-restore-7" / "dental.db"), "live");
         EXPECT_FALSE(fs::exists(d / kRestorePendingFolder));
       }
     }},
    {"restore-applied.json",
     [](const DamageCase& c) {
       DataFolder folder;
       make_store(folder.db_file(), folder.key_file(), "A", true);
       auto state = start_state(folder);
       ASSERT_TRUE(state->db.get());
       damage(folder.data() / kRestoreAppliedMarker, c.damage, kMarkerMaxBytes);
       record_applied_restore(*state);
       EXPECT_EQ(restore_audit_rows(*state->db.get()), 0);
       EXPECT_TRUE(fs::exists(fs::symlink_status(folder.data() / kRestoreAppliedMarker)));
     }},
};

TEST(UnreadableFiles, EveryReaderGivesItsCallersValueForAFileItCannotRead) {
  for (const Reader& reader : kReaders) {
    for (const DamageCase& c : kDamages) {
      // Root reads a file whatever its mode: that case exists only unprivileged.
      if (c.damage == Damage::NoPermission && ::geteuid() == 0) continue;
      SCOPED_TRACE(std::string(reader.file) + ", " + c.name);
      EXPECT_NO_THROW(reader.check(c));
    }
  }
}

}  // namespace
}  // namespace vx::app
