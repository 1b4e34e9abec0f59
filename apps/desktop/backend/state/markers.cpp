#include "state/markers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "vx/db/store/atomic_file.hpp"
#include "vx/diag/log.hpp"
#include "vx/platform/file_read.hpp"

namespace fs = std::filesystem;

namespace vx::app {

namespace {

constexpr std::string_view kPreRestorePrefix = "pre-restore-";
// The live database's files, in the order they are set aside.
constexpr const char* kLiveDbFiles[] = {"dental.db", "dental.db-wal", "dental.db-shm", "dental.db.recovery"};

// An entry exists when the file system gives its own metadata.
bool has_entry(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool make_folder(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  return !ec;
}

bool rename_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

void remove_file(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Makes the renames in `folder` durable; a failure only weakens that.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string stamped(std::string_view prefix, const WallMs& now_ms) {
  const std::int64_t t = now_ms();
  return std::string(prefix) + std::to_string(t < 0 ? 0 : t);
}

// The backup folder named in the journal, when the journal reads and names a
// valid one.
std::optional<std::string> read_journal(const fs::path& journal) {
  auto read = vx::platform::read_file_text(journal, "restore journal", kMarkerMaxBytes);
  if (!read) return std::nullopt;
  const std::string& name = *read;
  if (name.size() <= kPreRestorePrefix.size() || !name.starts_with(kPreRestorePrefix)) return std::nullopt;
  for (char c : std::string_view(name).substr(kPreRestorePrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return name;
}

// Moves `from` into `folder` as `name`, or as `name` with a number added when
// an earlier attempt already set a file of that name aside there: nothing
// already set aside is ever replaced.
bool set_aside(const fs::path& from, const fs::path& folder, const std::string& name) {
  fs::path target = folder / name;
  for (int n = 1; has_entry(target); ++n) target = folder / (name + "." + std::to_string(n));
  return rename_entry(from, target);
}

const char* node_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// Whether the marker `name` asks for its work: only a regular file of that
// name does, as this program writes it. Anything else there (a folder, a
// link, a FIFO) was never written by it: it is moved out of the way once,
// beside the markers, and logged, so that neither this start nor any later
// one sets the clinic's data aside for it.
bool take_marker(const fs::path& d, const char* name, const WallMs& now_ms) {
  const fs::path p = d / name;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  const std::string aside = stamped(std::string(name) + ".not-a-marker-", now_ms);
  const bool moved = set_aside(p, d, aside);
  vx::diag::log_write(vx::diag::LogLevel::Warn, "startup",
                      std::string(name) + " is " + node_kind(st.st_mode) + ", not a file: not taken as a request; " +
                          (moved ? "set aside as " + aside : "could not be set aside"));
  return false;
}

class Steps {
 public:
  explicit Steps(const RestoreStepHook& hook) : hook_(hook) {}
  // False when the test hook makes this step fail.
  bool allow(std::string_view step) const { return !hook_ || hook_(step); }

 private:
  const RestoreStepHook& hook_;
};

}  // namespace

std::int64_t wall_now_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

void apply_start_markers(const fs::path& d, const WallMs& now_ms) {
  if (take_marker(d, kDiscardJoinMarker, now_ms)) {
    const fs::path f = d / stamped("unfinished-join-", now_ms);
    if (make_folder(f)) {
      rename_entry(d / "db", f / "db");
      rename_entry(d / "keys", f / "keys");
    }
    remove_file(d / kDiscardJoinMarker);
  }
  if (take_marker(d, kSignOutMarker, now_ms)) {
    const fs::path f = d / stamped("signed-out-", now_ms);
    if (make_folder(f)) {
      for (const char* name : {"db", "keys", "blobs"}) {
        if (has_entry(d / name)) rename_entry(d / name, f / name);
      }
    }
    remove_file(d / kSignOutMarker);
  }
}

bool staged_restore_pending(const fs::path& d) {
  const fs::path p = d / kRestorePendingFolder;
  return has_entry(p / "dental.db") || has_entry(p / "db.key") || has_entry(p / kRestoreJournal);
}

void apply_staged_restore(const fs::path& d, const WallMs& now_ms, const RestoreStepHook& hook) {
  const Steps steps(hook);
  const fs::path p = d / kRestorePendingFolder;
  const fs::path journal = p / kRestoreJournal;

  // A journal means an earlier start began this restore: it goes on with the
  // same backup folder and only the steps still to do.
  std::optional<std::string> backup_name;
  const bool resuming = has_entry(journal);
  if (resuming) {
    backup_name = read_journal(journal);
  } else if (!has_entry(p / "dental.db") || !has_entry(p / "db.key")) {
    remove_tree(p);
    return;
  }
  const bool fresh_name = !backup_name;
  if (fresh_name) backup_name = stamped(kPreRestorePrefix, now_ms);
  const fs::path s = d / "backups" / *backup_name;

  if (!steps.allow("create_backup_folder") || !make_folder(s)) return;
  if (fresh_name) {
    if (!steps.allow("write_journal")) return;
    if (!vx::db::write_file_atomically(
            journal, std::span(reinterpret_cast<const std::uint8_t*>(backup_name->data()), backup_name->size()))) {
      return;
    }
  }
  if (!steps.allow("create_db_folder") || !make_folder(d / "db")) return;

  // Once the restored database is in place the live files are its own, so
  // they are set aside only while it is still staged.
  if (has_entry(p / "dental.db")) {
    for (const char* name : kLiveDbFiles) {
      if (!has_entry(d / "db" / name)) continue;
      if (!steps.allow(std::string("set_aside ") + name) || !set_aside(d / "db" / name, s, name)) return;
    }
  }
  if (has_entry(p / "db.key") && has_entry(d / "keys" / "db.key")) {
    if (!steps.allow("set_aside db.key") || !set_aside(d / "keys" / "db.key", s, "db.key")) return;
  }
  sync_folder(s);
  if (!steps.allow("create_keys_folder") || !make_folder(d / "keys")) return;
  if (has_entry(p / "dental.db")) {
    if (!steps.allow("install dental.db") || !rename_entry(p / "dental.db", d / "db" / "dental.db")) return;
    sync_folder(d / "db");
  }
  if (has_entry(p / "db.key")) {
    if (!steps.allow("install db.key") || !rename_entry(p / "db.key", d / "keys" / "db.key")) return;
    sync_folder(d / "keys");
  }
  // Without info.json the restore is applied but not recorded in the audit log.
  if (has_entry(p / "info.json") && steps.allow("move info.json")) {
    rename_entry(p / "info.json", d / kRestoreAppliedMarker);
  }
  if (!steps.allow("remove staging")) return;
  remove_file(journal);
  remove_tree(p);
}

}  // namespace vx::app
