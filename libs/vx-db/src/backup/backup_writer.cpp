#include "vx/db/backup/backup_writer.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/seal.hpp"
#include "backup/queued_record_writer.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/sha256_stream.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/platform/working_file.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

constexpr std::string_view kSnapshotExt = "snap.tmp";
constexpr std::string_view kTempExt = "qlbak.tmp";
// SQLite's online backup copies this many pages per step, then yields.
constexpr int kPagesPerStep = 512;
// How often the live file's copy tries to find the WAL checkpointed to its
// end before the keyed copy serves, and the pause between two tries.
constexpr int kCheckpointTries = 10;
constexpr auto kCheckpointPause = std::chrono::milliseconds(20);
// Checkpoints of the live file's copy without the writer's lock: each copies
// what the clinic's writes added during the one before and syncs it, until
// one copies at most this many frames within this time, its sync included
// (what came during it is as little: a long one, its syncs slow, let many
// writes come), or this many have run.
constexpr int kUnlockedCheckpoints = 8;
constexpr std::int64_t kFramesLeftForTheLock = 256;
constexpr auto kShortCheckpoint = std::chrono::milliseconds(50);
// Room a snapshot needs beyond the database file and its log: the small
// files SQLite makes beside it while its journal mode changes.
constexpr std::uint64_t kSnapshotSpareBytes = 4ull << 20;

// The snapshot is a working file read back within this call; the backup file
// is the one forced to storage. Without this, the snapshot's own commits
// (the copy's end, the change of journal mode) would force all its pages to
// the disk too.
DbResult<void> skip_snapshot_syncs(Connection& snap) {
  VX_DB_TRY(snap.exec("PRAGMA synchronous = OFF"));
  return {};
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The part of a file name before its last dot (the whole name without one).
std::string name_before_extension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_lower_hex_name(std::string_view name) {
  return name.size() == 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One line per finished step on standard error, when VX_BACKUP_TRACE is set.
class Trace {
 public:
  Trace(const vx::platform::Clock& clock)
      : clock_(clock), on_(std::getenv("VX_BACKUP_TRACE") != nullptr), start_ms_(clock.monotonic_ms()) {}
  void step(const char* name) const {
    if (!on_) return;
    double seconds = static_cast<double>(clock_.monotonic_ms() - start_ms_) / 1000.0;
    std::fprintf(stderr, "backup %-28s %8.1f s\n", name, seconds);
  }

 private:
  const vx::platform::Clock& clock_;
  bool on_;
  std::int64_t start_ms_;
};

// Ends the reading connection's read transaction however the snapshot ends.
struct ReadTransaction {
  Connection& conn;
  bool open = false;
  ~ReadTransaction() {
    if (open) (void)conn.exec("ROLLBACK");
  }
};

struct OnlineBackup {
  sqlite3_backup* handle = nullptr;
  ~OnlineBackup() {
    if (handle) sqlite3_backup_finish(handle);
  }
};

struct SnapshotFacts {
  std::map<std::string, std::int64_t> counts;
  std::int64_t schema_version = 0;
};

DbResult<SnapshotFacts> facts_of(Connection& conn) {
  auto counts = count_registry_rows(conn);
  if (!counts) return std::unexpected(counts.error());
  auto st = conn.prepare("PRAGMA user_version");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  SnapshotFacts facts{std::move(*counts), *row ? st->column_int64(0) : 0};
  return facts;
}

// The live database's file; none for a store without one.
std::optional<fs::path> live_database_file(Db& db) {
  auto w = db.lock_writer();
  const char* name = sqlite3_db_filename(w->raw(), "main");
  if (name == nullptr || *name == '\0') return std::nullopt;
  return fs::path(name);
}

// The snapshot's folder made (owner-only, when new) and found to have room
// for a copy of the live database: its file and its write-ahead log, whose
// pages the copy may carry. Told before anything is written.
DbResult<void> prepare_scratch(const fs::path& scratch, const std::optional<fs::path>& live) {
  std::error_code ec;
  if (fs::create_directories(scratch, ec)) fs::permissions(scratch, fs::perms::owner_all, ec);
  if (ec) return std::unexpected(DbError::io(ec));
  std::uint64_t need = kSnapshotSpareBytes;
  if (live) {
    for (const std::string& file : {live->string(), live->string() + "-wal"}) {
      struct stat st {};
      if (::stat(file.c_str(), &st) == 0) need += static_cast<std::uint64_t>(st.st_size);
    }
  }
  struct statvfs room {};
  if (::statvfs(scratch.c_str(), &room) != 0) return std::unexpected(DbError::io(errno));
  if (static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < need) return std::unexpected(DbError::io(ENOSPC));
  return {};
}

// Copies the live database into `snapshot_path` through SQLite's online
// backup into a keyed file. One read transaction, on a snapshot connection of
// the copy's own, spans every step: in WAL mode a commit by the writing
// connection between two steps would otherwise restart the copy, and a busy
// store's backup would never end; and the clinic's reads go on meanwhile.
DbResult<void> take_keyed_copy(Db& db, std::span<const std::uint8_t, 32> db_key, const fs::path& snapshot_path) {
  auto reader = db.open_snapshot_reader();
  if (!reader) return std::unexpected(reader.error());
  // Keyed before the first step, so the copied pages are written encrypted.
  auto snap = open_keyed_database_file(snapshot_path.string(), db_key);
  if (!snap) return std::unexpected(snap.error());
  if (auto r = skip_snapshot_syncs(*snap); !r) return r;
  // The online-backup calls answer bare SQLite codes, not results: converted by hand.
  OnlineBackup copy{sqlite3_backup_init(snap->raw(), "main", (*reader)->raw(), "main")};
  if (!copy.handle) return std::unexpected(sqlite_err(sqlite_error_from(snap->raw(), sqlite3_errcode(snap->raw()))));
  for (;;) {
    int rc = sqlite3_backup_step(copy.handle, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
      return std::unexpected(sqlite_err(sqlite_error_from(snap->raw(), rc)));
    std::this_thread::yield();
  }
  int rc = sqlite3_backup_finish(std::exchange(copy.handle, nullptr));
  if (rc != SQLITE_OK) return std::unexpected(sqlite_err(sqlite_error_from(snap->raw(), rc)));
  if (auto r = set_journal_mode_delete(*snap); !r) return r;
  snap->close();
  return {};
}

// Copies the bytes of an open file into a new one; false when the kernel
// cannot copy between them (the caller copies through memory then).
DbResult<void> copy_file_bytes(int from, int to, std::uint64_t size) {
  std::uint64_t done = 0;
  bool kernel = true;
  std::vector<char> buffer;
  while (done < size) {
    if (kernel) {
      loff_t in_off = static_cast<loff_t>(done), out_off = static_cast<loff_t>(done);
      const ssize_t n = ::copy_file_range(from, &in_off, to, &out_off, static_cast<std::size_t>(size - done), 0);
      if (n > 0) {
        done += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) return std::unexpected(DbError::io(std::make_error_code(std::errc::io_error)));
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
        return std::unexpected(DbError::io(errno));
      kernel = false;
      buffer.resize(1 << 20);
    }
    const ssize_t n = ::pread(from, buffer.data(), std::min<std::uint64_t>(buffer.size(), size - done),
                              static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(DbError::io(n < 0 ? errno : EIO));
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::pwrite(to, buffer.data() + put, static_cast<std::size_t>(n - put),
                                 static_cast<off_t>(done + static_cast<std::uint64_t>(put)));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return std::unexpected(DbError::io(w < 0 ? errno : EIO));
      put += w;
    }
    done += static_cast<std::uint64_t>(n);
  }
  return {};
}

// The live database file as the snapshot, its encrypted pages copied as they
// are (the file stays under the store's key). Under the writer's lock the WAL
// is checkpointed to its end and a read transaction begins on a connection
// of this call's own: with nothing left in the WAL that transaction reads the
// database file alone, and no checkpoint writes into the file until it ends,
// so the file holds exactly the pages it sees. The row counts are read in
// that transaction while the file is copied. None when the WAL could not be
// emptied (a reader held an older snapshot) or the key is not the store's:
// the keyed copy serves then. The bulk of the WAL goes into the file first,
// in checkpoints with the clinic's writes going on beside them, and onto the
// disk; under the lock only what they added during the last one is left, so
// the lock is held for a short checkpoint.
DbResult<std::optional<SnapshotFacts>> copy_live_file(Db& db, const std::optional<fs::path>& live_file,
                                                      std::span<const std::uint8_t, 32> db_key,
                                                      const fs::path& snapshot_path,
                                                      const BackupWriteOptions& options) {
  if (!live_file) return std::optional<SnapshotFacts>{};
  const std::string live = live_file->string();
  auto own = open_keyed_database_file(live, db_key);
  if (!own) return std::optional<SnapshotFacts>{};
  // Opened once, for the syncs below and the copy.
  auto opened = vx::platform::open_regular_file(live);
  if (!opened) return std::unexpected(DbError::io(opened.error()));
  vx::platform::UniqueFd in = std::move(*opened);
  // Their outcome does not matter: what they leave, the locked one takes.
  std::int64_t copied_before = 0;
  int unlocked_passes = 0;  // the ones that ran
  while (unlocked_passes < kUnlockedCheckpoints) {
    auto early = own->prepare("PRAGMA wal_checkpoint(PASSIVE)");
    const auto began = std::chrono::steady_clock::now();
    if (!early || !early->step().value_or(false)) break;
    ++unlocked_passes;
    // A checkpoint forces the database file to the disk only when it reaches
    // the end of the log, which beside a busy writer only the locked one does:
    // all the pages the ones before copied would be synced under the lock.
    // Synced with each pass, the locked one syncs only its own few.
    (void)::fdatasync(in.get());
    const bool short_pass = std::chrono::steady_clock::now() - began <= kShortCheckpoint;
    const std::int64_t copied = early->column_int64(2);
    // A log begun anew since the last pass counts from its start.
    const std::int64_t this_pass = copied >= copied_before ? copied - copied_before : copied;
    copied_before = copied;
    if (early->column_int64(0) != 0 || (this_pass <= kFramesLeftForTheLock && short_pass)) break;
  }
  ReadTransaction txn{*own};
  // A passive checkpoint waits for nobody: a reader in the middle of a read
  // of an older snapshot makes it stop short, and the next try may find it
  // done.
  for (int attempt = 0; !txn.open; ++attempt) {
    if (attempt == kCheckpointTries) return std::optional<SnapshotFacts>{};
    if (attempt > 0) std::this_thread::sleep_for(kCheckpointPause);
    auto w = db.lock_writer();
    const auto locked_at = std::chrono::steady_clock::now();
    auto st = w->prepare("PRAGMA wal_checkpoint(PASSIVE)");
    VX_DB_CHECK(st);
    auto row = st->step();
    VX_DB_CHECK(row);
    const bool emptied = *row && st->column_int64(0) == 0 && st->column_int64(1) == st->column_int64(2);
    st->reset();
    if (!emptied) continue;
    VX_DB_TRY(own->exec("BEGIN"));
    txn.open = true;
    auto pin = own->prepare("SELECT count(*) FROM sqlite_master");
    VX_DB_CHECK(pin);
    VX_DB_TRY(pin->step());
    if (options.writer_held) options.writer_held(std::chrono::steady_clock::now() - locked_at, unlocked_passes);
  }

  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(DbError::io(errno));
  DbResult<SnapshotFacts> facts = std::unexpected(DbError::not_found());
  std::thread counting([&] { facts = facts_of(*own); });
  DbResult<void> copied = [&]() -> DbResult<void> {
    vx::platform::UniqueFd out(
        ::open(snapshot_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) return std::unexpected(DbError::io(errno));
    return copy_file_bytes(in.get(), out.get(), static_cast<std::uint64_t>(st.st_size));
  }();
  counting.join();
  if (!copied) return std::unexpected(copied.error());
  if (!facts) return std::unexpected(facts.error());
  (void)own->exec("ROLLBACK");
  txn.open = false;
  own->close();

  // The copy carries the live file's WAL mode; an image is kept without one.
  auto snap = open_keyed_database_file(snapshot_path.string(), db_key);
  if (!snap) return std::unexpected(snap.error());
  if (auto r = skip_snapshot_syncs(*snap); !r) return std::unexpected(r.error());
  if (auto r = set_journal_mode_delete(*snap); !r) return std::unexpected(r.error());
  snap->close();
  for (const char* companion : {"-wal", "-shm"}) remove_quietly(snapshot_path.string() + companion);
  return std::optional<SnapshotFacts>(std::move(*facts));
}

DbResult<SnapshotFacts> read_snapshot_facts(const fs::path& snapshot_path, std::span<const std::uint8_t, 32> db_key) {
  auto conn = open_keyed_database_file(snapshot_path.string(), db_key);
  if (!conn) return std::unexpected(conn.error());
  return facts_of(*conn);
}

DbResult<void> write_head(BufferedFileWriter& out, const std::string& org_id, std::span<const std::uint8_t> wrapped) {
  auto header = write_backup_header_json(Header{std::string(BACKUP_FORMAT), BACKUP_VERSION, org_id,
                                                vx::core::to_hex(wrapped)});
  if (!header) return std::unexpected(header.error());
  std::vector<std::uint8_t> front(BACKUP_MAGIC.begin(), BACKUP_MAGIC.end());
  put_u32_le(front, static_cast<std::uint32_t>(header->size()));
  if (auto r = out.write(front); !r) return r;
  return out.write(bytes_of(*header));
}

DbResult<std::vector<BlobEntry>> write_blob_records(BufferedFileWriter& out, const fs::path& blob_root) {
  std::vector<BlobEntry> entries;
  // The next file is read and hashed while the one before is written.
  QueuedRecordWriter records(out);
  for (const StoredBlobFile& blob : list_stored_blobs(blob_root)) {
    auto stored = vx::platform::read_file_bytes(blob.path, "blob file", BLOB_FILE_MAX_BYTES);
    if (!stored) return std::unexpected(DbError::io(stored.error()));
    auto name = vx::core::from_hex(blob.name);
    if (!name || name->size() != BACKUP_BLOB_NAME_BYTES) return std::unexpected(DbError::validation("backup_corrupt"));
    entries.push_back(BlobEntry{blob.name, stored->size(), sha256_hex(*stored)});
    stored->insert(stored->begin(), name->begin(), name->end());
    if (auto r = records.push(BackupRecordKind::Blob, std::move(*stored)); !r) return std::unexpected(r.error());
  }
  if (auto r = records.finish(); !r) return std::unexpected(r.error());
  return entries;
}

DbResult<void> write_manifest_and_trailer(BufferedFileWriter& out, const Manifest& manifest,
                                          std::span<const std::uint8_t, 32> odk) {
  auto offset = out.position();
  if (!offset) return std::unexpected(offset.error());
  auto plain = write_backup_manifest_json(manifest);
  if (!plain) return std::unexpected(plain.error());
  std::string ad = backup_associated_data(manifest.org_id, "manifest", 0);
  auto sealed = vx::core::seal_bytes(odk, bytes_of(ad), plain->span());
  if (!sealed) return std::unexpected(DbError(sealed.error()));
  if (auto r = write_backup_record(out, BackupRecordKind::Manifest, *sealed); !r) return r;
  std::vector<std::uint8_t> trailer;
  put_u64_le(trailer, *offset);
  trailer.insert(trailer.end(), BACKUP_END_MAGIC.begin(), BACKUP_END_MAGIC.end());
  if (auto r = out.write(trailer); !r) return r;
  if (auto r = out.sync(); !r) return r;
  return out.close();
}

// Something that is no file at the destination (a folder, a device, a FIFO,
// a socket) is the writer's own failure, whichever command asked.
DbResult<void> usable_destination(const fs::path& destination) {
  auto usable = vx::platform::check_save_target(destination);
  if (usable) return {};
  if (usable.error().kind == vx::platform::SaveFailure::Io) return std::unexpected(DbError::io(usable.error().errno_value));
  return std::unexpected(DbError::validation("backup_write_failed"));
}

// Deletes the call's snapshot, with what SQLite made beside it, in the
// program's own scratch folder. The working file in the chosen folder goes
// with its WorkingFile, and only while its name is still its own.
struct SnapshotFiles {
  fs::path snapshot;
  ~SnapshotFiles() {
    for (const char* companion : {"", "-journal", "-wal", "-shm"}) remove_quietly(snapshot.string() + companion);
  }
};

}  // namespace

fs::path backup_working_path(const fs::path& destination, std::string_view unique, std::string_view extension) {
  std::string name = name_before_extension(destination.filename().string());
  name += '.';
  name += unique;
  name += '.';
  name += extension;
  return destination.parent_path() / name;
}

namespace {

// The stem ("<name>.<unique>") of a working file's name, the name without
// its extension and without a SQLite companion suffix; none for other names.
std::optional<std::string_view> working_stem(std::string_view name) {
  for (std::string_view companion : {"-journal", "-wal", "-shm"}) {
    if (ends_with(name, companion)) {
      name.remove_suffix(companion.size());
      break;
    }
  }
  for (std::string_view ext : {std::string_view("snap.tmp"), std::string_view("qlbak.tmp"),
                               std::string_view("qlbak.verify.tmp")}) {
    if (!ends_with(name, ext) || name.size() < ext.size() + 38) continue;
    std::string_view rest = name.substr(0, name.size() - ext.size());
    // ".<unique>." before the extension, the unique part a UUID text.
    if (rest.back() != '.' || rest[rest.size() - 38] != '.') continue;
    if (vx::core::parse_uuid(rest.substr(rest.size() - 37, 36))) return rest.substr(0, rest.size() - 1);
  }
  return std::nullopt;
}

}  // namespace

bool is_backup_working_file_name(std::string_view name) { return working_stem(name).has_value(); }

std::vector<std::string> backup_working_names(const fs::path& destination, std::string_view unique) {
  return {backup_working_path(destination, unique, kTempExt).filename().string()};
}

std::vector<std::string> backup_snapshot_names(const fs::path& destination, std::string_view unique) {
  const std::string snapshot = backup_working_path(destination, unique, kSnapshotExt).filename().string();
  return {snapshot, snapshot + "-journal", snapshot + "-wal", snapshot + "-shm"};
}

DbResult<void> set_journal_mode_delete(Connection& conn) {
  auto st = conn.prepare("PRAGMA journal_mode = DELETE");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  std::string mode = *row ? st->column_text(0) : "";
  st->reset();
  if (mode != "delete") {
    SqliteError e;
    e.message = "journal mode stayed " + mode;
    return std::unexpected(sqlite_err(std::move(e)));  // an error of our own, not a call's result
  }
  return {};
}

DbResult<std::map<std::string, std::int64_t>> count_registry_rows(Connection& conn) {
  std::map<std::string, std::int64_t> counts;
  auto exists = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  VX_DB_CHECK(exists);
  for (const TableSpec& table : TABLES) {
    exists->reset();
    VX_DB_TRY(exists->bind_text(1, table.name));
    auto found = exists->step();
    VX_DB_CHECK(found);
    if (!*found) continue;
    std::string quoted = "\"";
    for (char c : table.name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    auto count = conn.prepare("SELECT count(*) FROM " + quoted);
    VX_DB_CHECK(count);
    auto row = count->step();
    VX_DB_CHECK(row);
    counts[std::string(table.name)] = *row ? count->column_int64(0) : 0;
  }
  return counts;
}

std::vector<StoredBlobFile> list_stored_blobs(const fs::path& root) {
  std::vector<StoredBlobFile> found;
  auto folders = [](const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_directory(type_ec)) out.push_back(it->path());
    }
    return out;
  };
  for (const fs::path& first : folders(root)) {
    for (const fs::path& second : folders(first)) {
      std::error_code ec;
      for (fs::directory_iterator it(second, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code type_ec;
        // The store names its files in lower case and reads no other name.
        if (is_lower_hex_name(name) && it->is_regular_file(type_ec)) found.push_back({name, it->path()});
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const StoredBlobFile& a, const StoredBlobFile& b) {
    return a.name != b.name ? a.name < b.name : a.path.native() < b.path.native();
  });
  return found;
}

DbResult<SealedImage> write_database_chunks(BufferedFileWriter& out, const fs::path& image,
                                            std::span<const std::uint8_t, 32> odk, std::string_view org_id) {
  vx::platform::UniqueFd fd(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return std::unexpected(DbError::io(errno));
  BufferedFileReader in(fd.get());
  // Three stages overlap: this thread reads and seals a chunk while the
  // digest takes the chunk before and the file takes the sealed one before
  // that. A chunk buffer is read into again only once its digest is taken.
  constexpr std::size_t kBuffers = 3;
  std::vector<std::vector<std::uint8_t>> buffers(kBuffers, std::vector<std::uint8_t>(BACKUP_CHUNK_BYTES));
  std::uint64_t tickets[kBuffers] = {};
  Sha256Worker digest;
  QueuedRecordWriter records(out);
  SealedImage totals;
  for (;;) {
    const std::size_t slot = totals.chunks % kBuffers;
    if (tickets[slot] != 0) digest.wait_for(tickets[slot]);
    std::vector<std::uint8_t>& chunk = buffers[slot];
    auto n = in.read_up_to(chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    std::span<const std::uint8_t> piece(chunk.data(), *n);
    tickets[slot] = digest.update(piece);
    std::string ad = backup_associated_data(org_id, "db", totals.chunks);
    auto sealed = vx::core::seal_bytes(odk, bytes_of(ad), piece);
    if (!sealed) return std::unexpected(DbError(sealed.error()));
    if (auto r = records.push(BackupRecordKind::DbChunk, std::move(*sealed)); !r) return std::unexpected(r.error());
    totals.bytes += *n;
    ++totals.chunks;
  }
  if (auto r = records.finish(); !r) return std::unexpected(r.error());
  totals.sha256 = digest.finish_hex();
  return totals;
}

DbResult<Manifest> verify_written_backup(int temp_backup, const fs::path& image, const SealedImage& sealed,
                                         std::span<const std::uint8_t, 32> odk,
                                         const std::function<DbResult<void>(std::string_view)>& checkpoint) {
  auto read = read_backup_fd(temp_backup, odk, ExtractTargets{});
  if (!read) return std::unexpected(read.error());
  if (checkpoint) {
    if (auto r = checkpoint("verification"); !r) return std::unexpected(r.error());
  }
  const DbError corrupt = DbError::validation("backup_corrupt");
  // The read-back proved that the chunks' plaintexts have the manifest's
  // length and digest; those are the ones taken over `image` as it was
  // sealed, so the database the file carries is `image` byte for byte.
  const Manifest& manifest = read->manifest;
  if (manifest.db_sha256 != sealed.sha256 || manifest.db_bytes != sealed.bytes || manifest.db_chunks != sealed.chunks)
    return std::unexpected(corrupt);
  auto key = vx::core::from_hex(manifest.db_key_hex.view());
  if (!key) return std::unexpected(corrupt);
  vx::core::SecretBytes db_key(*key);
  vx::core::secure_zero(key->data(), key->size());
  if (db_key.size() != 32) return std::unexpected(corrupt);
  auto conn = open_keyed_database_file(image.string(), db_key.span());
  if (!conn) return std::unexpected(corrupt);
  auto counts = count_registry_rows(*conn);
  conn->close();
  if (!counts || *counts != manifest.counts) return std::unexpected(corrupt);
  return std::move(read->manifest);
}

DbResult<BackupInfo> write_backup_file(Db& db, std::span<const std::uint8_t, 32> db_key, const fs::path& blob_root,
                                       const fs::path& destination, std::string_view app_version,
                                       const BackupWriteOptions& options) {
  const vx::platform::Clock& clock = options.clock ? *options.clock : vx::platform::system_clock();
  auto checkpoint = [&](std::string_view point) -> DbResult<void> {
    return options.checkpoint ? options.checkpoint(point) : DbResult<void>{};
  };

  std::optional<std::string> org_id = db_org_id(db);
  if (!org_id) return std::unexpected(DbError::forbidden("no organization on this device"));
  auto keys = read_org_keys(db);
  if (!keys) return std::unexpected(keys.error());
  std::span<const std::uint8_t, 32> odk(keys->odk.data(), 32);

  const fs::path folder = destination.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(DbError::io(ec));
  }

  // A folder, a device, a FIFO or a socket at the chosen name is never
  // renamed over: refused before anything is written.
  if (auto usable = usable_destination(destination); !usable) return std::unexpected(usable.error());
  // The snapshot is opened by name, by SQLite too, with files of its own
  // beside it: made where no one else can write, never in the chosen folder.
  const std::optional<fs::path> live = live_database_file(db);
  const fs::path scratch = !options.scratch_folder.empty() ? options.scratch_folder
                           : live                           ? live->parent_path()
                                                            : fs::temp_directory_path();
  if (auto room = prepare_scratch(scratch, live); !room) return std::unexpected(room.error());
  // What a killed backup of this computer's left in the folders goes first;
  // nothing its note does not name is touched, whatever it looks like.
  vx::platform::remove_noted_working_files(options.notes_folder, folder);
  vx::platform::remove_noted_working_files(options.notes_folder, scratch);
  // Working names are this call's own: two writers aimed at one destination
  // (two computers sharing a folder) never touch each other's files.
  const std::string unique = vx::core::new_uuid7_text();
  // Outlive the working files: removed only after they are.
  const vx::platform::WorkingFolderNote note(options.notes_folder, folder, backup_working_names(destination, unique));
  const vx::platform::WorkingFolderNote scratch_note(options.notes_folder, scratch,
                                                     backup_snapshot_names(destination, unique));
  // Made and held to the end: what anyone looking at the folder is told that
  // the file is being written. Every byte goes through this descriptor.
  auto claim = vx::platform::WorkingFile::create(backup_working_path(destination, unique, kTempExt));
  if (!claim) return std::unexpected(DbError::io(std::error_code(claim.error(), std::generic_category())));
  SnapshotFiles work{scratch / backup_working_path(destination, unique, kSnapshotExt).filename()};
  const Trace trace(clock);

  auto copied = copy_live_file(db, live, db_key, work.snapshot, options);
  if (!copied) return std::unexpected(copied.error());
  std::optional<SnapshotFacts> facts = std::move(*copied);
  if (facts) {
    // Counted while the file was copied: both steps end here.
    trace.step("snapshot written");
    trace.step("row counts");
  } else {
    remove_quietly(work.snapshot);
    if (auto r = take_keyed_copy(db, db_key, work.snapshot); !r) return std::unexpected(r.error());
    trace.step("snapshot written");
    auto read = read_snapshot_facts(work.snapshot, db_key);
    if (!read) return std::unexpected(read.error());
    facts = std::move(*read);
    trace.step("row counts");
  }

  auto out = BufferedFileWriter::over(claim->fd());
  if (!out) return std::unexpected(out.error());
  if (auto r = checkpoint("temporary file created"); !r) return std::unexpected(r.error());
  if (auto r = write_head(*out, *org_id, keys->wrapped_odk); !r) return std::unexpected(r.error());
  auto image = write_database_chunks(*out, work.snapshot, odk, *org_id);
  if (!image) return std::unexpected(image.error());
  trace.step("database sealed");

  auto blobs = write_blob_records(*out, blob_root);
  if (!blobs) return std::unexpected(blobs.error());

  Manifest manifest;
  manifest.format = std::string(BACKUP_FORMAT);
  manifest.app_version = std::string(app_version);
  manifest.schema_version = facts->schema_version;
  manifest.org_id = *org_id;
  manifest.device_id = db.device_id();
  manifest.created_at = std::max<std::int64_t>(clock.now_ms(), 0);
  manifest.counts = std::move(facts->counts);
  manifest.db_bytes = image->bytes;
  manifest.db_sha256 = image->sha256;
  manifest.db_chunks = image->chunks;
  manifest.blobs = std::move(*blobs);
  std::string key_hex = vx::core::to_hex(db_key);
  manifest.db_key_hex = vx::core::SecretBytes(bytes_of(key_hex));
  vx::core::secure_zero(key_hex.data(), key_hex.size());
  if (auto r = write_manifest_and_trailer(*out, manifest, odk); !r) return std::unexpected(r.error());
  trace.step("file written");

  if (auto r = verify_written_backup(claim->fd(), work.snapshot, *image, odk, options.checkpoint); !r)
    return std::unexpected(r.error());
  trace.step("verified");

  struct stat written {};
  if (::fstat(claim->fd(), &written) != 0) return std::unexpected(DbError::io(errno));
  const auto size = static_cast<std::uint64_t>(written.st_size);
  // Moved only while the working name is still the file written: a name
  // swapped meanwhile (a link, a FIFO, a folder) is the writer's failure,
  // and what the swap put there stays as it is.
  if (auto placed = claim->place(destination); !placed) {
    if (placed.error().kind == vx::platform::SaveFailure::NotAFile)
      return std::unexpected(DbError::validation("backup_write_failed"));
    return std::unexpected(DbError::io(placed.error().errno_value));
  }
  if (auto r = sync_folder(folder); !r) return std::unexpected(r.error());
  return backup_summary_from_manifest(manifest, size);
}

}  // namespace vx::db
