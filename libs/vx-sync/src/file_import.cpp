/*
 * Brings a sync file into the database: the manifest is checked against this store, the stream is
 * applied as one batch, and the blob records behind it are stored. The stream is read twice
 * through one descriptor, first to compare it with this device's own history and then to apply it,
 * so the steps depend on where the previous one left the file position. The batch is committed
 * before the blobs are walked, and a failure from then on does not take the rows back. A failed
 * apply is recorded as a run, while a refusal before it is only returned.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <set>

#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/platform/clock.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/sync/cloud_sync_run.hpp"
#include "vx/sync/file_format.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/own_history.hpp"
#include "vx/sync/peers.hpp"

namespace vx::sync {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Reverses the exporter's write_u64: starting from the highest byte, each step moves the value up
// by 8 bits. For 2C 01 followed by six zeros, v stays 0 down to index 1, becomes 1 there and ends
// as 1 * 256 + 44 = 300.
std::uint64_t u64_le(const std::array<std::uint8_t, 8>& b) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Stores the blob records after the stream; a short or oversized record ends
// the walk quietly, a record that does not verify is skipped. Only an i/o
// error on a record's first byte fails.
SyncResult<std::uint64_t> walk_blobs(vx::db::Db& db, const fs::path& blob_root, int fd, const ImportProbe& probe) {
  // The descriptor must already stand on the first record's tag. The buffered reader reads ahead,
  // so its position says nothing useful after the walk.
  FdReader raw(fd);
  BufferedReader in(raw);
  std::uint64_t received = 0;
  for (std::uint64_t record = 1;; ++record) {
    std::array<std::uint8_t, 1> tag{};
    auto n = in.read_some(tag);
    if (!n) return std::unexpected(SyncError::io(n.error()));
    // The end of the file counts the same as the closing 0x00 tag.
    if (*n == 0 || tag[0] == 0x00) break;
    std::array<std::uint8_t, 32> hash{};
    std::array<std::uint8_t, 8> len{};
    if (!read_exact(in, hash) || !read_exact(in, len)) break;
    const std::uint64_t size = u64_le(len);
    // The limit is checked before the vector is allocated, as the size comes straight from the
    // file.
    if (size > kMaxBlobRecordBytes) break;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(size), 0);
    if (!read_exact(in, stored)) break;
    auto stored_now = vx::db::store_received_blob(blob_root, db, vx::core::to_hex(hash), stored);
    // Only a result of true is counted. An error or a false leaves the walk going, and a blob that
    // is still not there shows up in list_missing_blobs afterwards.
    if (stored_now && *stored_now) ++received;
    // Called for every record read in full, whether or not it was stored; records are numbered
    // from 1.
    if (probe) probe(ImportPoint::BlobRecord, record);
  }
  return received;
}

// Reads the file's change set once before it is applied, as far as it
// carries changes under this computer's own identity, to see whether the
// store came back from an older copy; leaves the file at the change set.
SyncResult<OwnHistoryVerdict> own_history_in_file(vx::db::Db& db, int fd, std::uint64_t stream_at,
                                                  std::uint64_t stream_len, OrgKey key) {
  OwnHistoryInFile check(db, db.device_id());
  if (::lseek(fd, static_cast<off_t>(stream_at), SEEK_SET) < 0) return std::unexpected(SyncError::io(last_error()));
  {
    FdReader raw(fd);
    LimitedReader limited(raw, stream_len);
    BufferedReader buffered(limited);
    auto reader = open_sync_stream(buffered, key);
    if (!reader) return std::unexpected(reader.error());
    if (auto noted = check.note_header(reader->header); !noted) return std::unexpected(noted.error());
    // Stops as soon as the check has seen enough, so a long stream need not be read to its end.
    // The empty Progress keeps this first reading from being reported as progress of the import.
    while (check.needs_chunks()) {
      auto body = next_batch_body(*reader, Progress{});
      if (!body) return std::unexpected(body.error());
      if (!*body) break;
      if (auto noted = check.note_chunk(**body); !noted) return std::unexpected(noted.error());
    }
  }
  // Read-ahead and an early stop leave the descriptor at no fixed place, and import_sync_file goes
  // on reading from this same descriptor, so it has to be put back.
  if (::lseek(fd, static_cast<off_t>(stream_at), SEEK_SET) < 0) return std::unexpected(SyncError::io(last_error()));
  return check.verdict();
}

}  // namespace

nlohmann::ordered_json sync_warnings_json(const std::vector<ClockAheadWarning>& warnings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ClockAheadWarning& w : warnings) {
    nlohmann::ordered_json item;
    item["kind"] = "clockAhead";
    item["device"] = w.device;
    item["aheadMs"] = w.ahead_ms;
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json file_import_result_json(const FileImportResult& r) {
  nlohmann::ordered_json j;
  j["fileName"] = r.file_name;
  j["senderName"] = r.sender_name ? nlohmann::ordered_json(*r.sender_name) : nlohmann::ordered_json(nullptr);
  j["apply"] = apply_report_to_json(r.apply);
  j["blobsReceived"] = r.blobs_received;
  j["blobsMissing"] = r.blobs_missing;
  j["renewedFrom"] = r.renewed_from ? nlohmann::ordered_json(*r.renewed_from) : nlohmann::ordered_json(nullptr);
  return j;
}

// Checks the header found inside the stream, which is separate from the manifest that
// import_sync_file has already checked. Schema, organisation and clock are all tested before
// apply_batch_tx is called, so a refusal here applies nothing.
SyncResult<ApplyReport> apply_received_batch(vx::db::Db& db, const BatchHeader& header, BodySource next_body,
                                             const StepReport& step) {
  if (header.schema_version > kSchemaVersion) return std::unexpected(SyncError::update_app(header.schema_version, kSchemaVersion));
  const std::optional<std::string> org = vx::db::db_org_id(db);
  if (!org || *org != header.org_id) return std::unexpected(SyncError::other_org());
  // A clock set before 1970 counts as 0, so now is never negative.
  const std::int64_t now = std::max<std::int64_t>(0, vx::db::db_now_ms(db));
  // Positive when the sender's clock is ahead: created_at 1000500 against now 1000000 gives 500. A
  // batch from the past gives a negative number and passes the test below.
  const std::int64_t ahead = header.created_at - now;
  if (ahead > kClockAheadRefuseMs) return std::unexpected(SyncError::clock_ahead(ahead));
  auto ns = vx::core::parse_uuid(header.org_id);
  if (!ns) return std::unexpected(SyncError::corrupt());
  // Lets the apply step hand back a SyncError, although its own result carries a database error.
  // When it is set, it is returned in preference to that error.
  std::optional<SyncError> detail;
  ApplyRequest request{header, now, ahead, *ns, std::move(next_body), &detail, step};
  auto report = apply_batch_tx(db, request);
  if (report) return std::move(*report);
  if (detail) return std::unexpected(std::move(*detail));
  return std::unexpected(SyncError(report.error()));
}

// Writes one run for an apply that succeeded or failed. The counts, blobs_received among them, and
// the warnings and gaps are only filled in on success.
void record_file_import_run(vx::db::Db& db, const fs::path& path, const Manifest& manifest, std::int64_t started_at,
                            const SyncResult<ApplyReport>& outcome, std::uint64_t blobs_received) {
  SyncRunRecord run;
  run.channel = "file_import";
  run.peer_id = manifest.sender_device;
  run.started_at = started_at;
  run.finished_at = vx::platform::now_unix_ms();
  run.status = "ok";
  // Keys in sorted order, as every run's details are kept.
  nlohmann::json details = nlohmann::json::object();
  const std::string file = path_file_name_text(path);
  details["file"] = file.empty() ? nlohmann::json(nullptr) : nlohmann::json(file);
  details["sender"] = manifest.sender_name ? nlohmann::json(*manifest.sender_name) : nlohmann::json(nullptr);
  // The stored error is the sync code if there is one, else the text of a validation error;
  // anything else is kept only as "internal".
  if (!outcome) {
    run.status = "failed";
    const std::string code(outcome.error().code_text());
    const vx::db::DbError* db_error = outcome.error().db_error();
    if (!code.empty()) run.error = code;
    else if (db_error && db_error->is(vx::db::DbErrorKind::Validation)) run.error = db_error->text();
    else run.error = "internal";
  } else {
    const ApplyReport& r = *outcome;
    // Gaps do not undo the import: the counts are still recorded, but the status tells that the
    // run was not complete.
    if (!r.gaps.empty()) run.status = "partial";
    run.received_count = static_cast<std::int64_t>(r.changed);
    run.conflicts_merged = static_cast<std::int64_t>(r.conflicts);
    run.duplicates_found = r.hooks.duplicates;
    run.blobs_received = static_cast<std::int64_t>(blobs_received);
    // Goes through text because the warnings come as ordered_json; parsed as plain json, the keys
    // kind, device, aheadMs end up as aheadMs, device, kind.
    details["warnings"] = nlohmann::json::parse(sync_warnings_json(r.warnings).dump());
    details["gaps"] = r.gaps;
  }
  run.details = std::move(details);
  (void)record_sync_run(db, run);
}

// Looks at the whole database, not just at what one file brought, and returns the hashes sorted.
vx::db::DbResult<std::vector<std::string>> list_missing_blobs(vx::db::Db& db, const fs::path& blob_root) {
  static constexpr std::array<std::pair<const char*, const char*>, 4> kColumns = {{
      {"attachments", "sha256"},
      {"attachments", "preview_sha256"},
      {"clinical_images", "sha256"},
      {"clinical_images", "preview_sha256"},
  }};
  // The set merges the four columns: a hash used both as an attachment and as a clinical image is
  // listed once.
  std::set<std::string> hashes;
  {
    vx::db::ConnGuard conn = db.lock_reader();
    for (const auto& [table, column] : kColumns) {
      // Table and column names cannot be bound as parameters, so they are joined into the text
      // from the constant list above. The length of 64 is that of a 32-byte hash written in hex.
      const std::string sql = std::string("SELECT DISTINCT \"") + column + "\" FROM \"" + table +
                              "\" WHERE deleted_at IS NULL AND \"" + column + "\" IS NOT NULL AND length(\"" +
                              column + "\") = 64";
      auto st = conn->prepare(sql);
      if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
      for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(vx::db::db_error_from_sqlite(row.error()));
        if (!*row) break;
        hashes.insert(st->column_text(0));
      }
    }
  }
  // The reader connection has been given back by now, so it is not held during the file lookups.
  std::vector<std::string> missing;
  for (const std::string& h : hashes)
    if (!vx::db::blob_exists(blob_root, h)) missing.push_back(h);
  return missing;
}

SyncResult<FileImportResult> import_sync_file(vx::db::Db& db, const fs::path& blob_root, const fs::path& path,
                                              const Progress& progress) {
  return import_sync_file(db, blob_root, path, progress, ImportProbe{});
}

SyncResult<FileImportResult> import_sync_file(vx::db::Db& db, const fs::path& blob_root, const fs::path& path,
                                              const Progress& progress, const ImportProbe& probe) {
  return import_sync_file(db, blob_root, path, progress, probe, PhaseReport{});
}

namespace {

// Holds back the writing connection's automatic checkpoint while a batch is
// applied, so that the commit does not also copy the whole journal into the
// database (a large batch grows it past a gigabyte); the checkpoint is then
// a phase of its own. Put back however the import ends.
class CheckpointHeld {
 public:
  // Remembers the connection's current setting, for example 1000 pages, and sets it to 0. If the
  // setting cannot be read or is already 0, held_ stays false and release changes nothing.
  explicit CheckpointHeld(vx::db::Db& db) : db_(db) {
    auto w = db_.lock_writer();
    auto st = w->prepare("PRAGMA wal_autocheckpoint");
    if (st && st->step().value_or(false)) pages_ = st->column_int64(0);
    held_ = pages_ > 0 && w->exec("PRAGMA wal_autocheckpoint = 0").has_value();
  }
  // Covers the paths that leave without an explicit release, such as an exception during the
  // apply.
  ~CheckpointHeld() { release(); }
  CheckpointHeld(const CheckpointHeld&) = delete;
  CheckpointHeld& operator=(const CheckpointHeld&) = delete;

  // Puts the automatic checkpoint back; with `now`, first copies the journal
  // into the database (as far as no reader holds it back).
  void release(bool now = false) {
    if (!held_) return;
    // Cleared first, so that the destructor does nothing after an explicit release.
    held_ = false;
    auto w = db_.lock_writer();
    if (now) {
      // PASSIVE does not wait for readers or writers. Its outcome is ignored, as the automatic
      // checkpoint is put back either way and can copy the rest later.
      if (auto st = w->prepare("PRAGMA wal_checkpoint(PASSIVE)")) (void)st->step();
    }
    (void)w->exec("PRAGMA wal_autocheckpoint = " + std::to_string(pages_));
  }

 private:
  vx::db::Db& db_;
  // The page count to put back; 0 means that there was nothing to hold.
  std::int64_t pages_ = 0;
  bool held_ = false;
};

}  // namespace

SyncResult<FileImportResult> import_sync_file(vx::db::Db& db, const fs::path& blob_root, const fs::path& path,
                                              const Progress& progress, const ImportProbe& probe,
                                              const PhaseReport& phase) {
  auto opened = open_sync_file(path);
  // Every failure to open, whatever its errno, is reported as not_file here.
  if (!opened) return std::unexpected(SyncError::not_file());
  vx::platform::UniqueFd fd = std::move(*opened);
  // Deliberately without a buffer: after the head is read, the descriptor stands exactly on the
  // stream length, which is read next.
  FdReader raw(fd.get());
  auto head = read_sync_file_header(raw);
  if (!head) return std::unexpected(head.error());
  const Manifest& manifest = head->manifest;
  // Organisation and schema are compared on the plain manifest, before the key is loaded or the
  // stream is opened.
  const std::optional<std::string> org = vx::db::db_org_id(db);
  if (!org || *org != manifest.org_id) return std::unexpected(SyncError::other_org());
  if (manifest.schema_version > kSchemaVersion)
    return std::unexpected(SyncError::update_app(manifest.schema_version, kSchemaVersion));
  auto keys = load_org_key(db);
  if (!keys) return std::unexpected(keys.error());

  std::array<std::uint8_t, 8> len{};
  if (!read_exact(raw, len)) return std::unexpected(SyncError::corrupt());
  const std::uint64_t stream_len = u64_le(len);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(SyncError::io(last_error()));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // With a body offset of 312, the stream starts at 320, behind its eight-byte length.
  const std::uint64_t stream_at = head->body_offset + 8;
  // Written as a subtraction because stream_at + stream_len could wrap for a huge length. In a
  // file of 1000 bytes with the stream at 320, up to 680 are accepted; the first test keeps the
  // subtraction from going below zero.
  if (stream_at > size || stream_len > size - stream_at) return std::unexpected(SyncError::corrupt());

  const std::int64_t started_at = vx::platform::now_unix_ms();
  OrgKey key(keys->odk.data(), vx::core::SEAL_KEY_BYTES);
  // A store that came back from a copy takes a new identity first: the
  // file's changes under its former one then arrive as another computer's.
  std::optional<std::string> renewed_from;
  {
    auto verdict = own_history_in_file(db, fd.get(), stream_at, stream_len, key);
    if (!verdict) return std::unexpected(verdict.error());
    if (verdict->copied) {
      auto renewed = renew_copied_store(db, *verdict);
      if (!renewed) return std::unexpected(renewed.error());
      renewed_from = renewed->former_id;
    }
  }
  // Starts at stream_at, where own_history_in_file put the descriptor back. The limit keeps the
  // stream reader from taking blob records for frames.
  LimitedReader limited(raw, stream_len);
  BufferedReader buffered(limited);
  auto reader = open_sync_stream(buffered, key);
  if (!reader) return std::unexpected(reader.error());

  std::uint64_t frames = 0;
  // Made only after a possible renewal, so just the apply runs with the automatic checkpoint held
  // back.
  CheckpointHeld checkpoint(db);
  // The source gives an error, a body, or an empty value at the end of the stream. That empty
  // value announces the applying phase and then the BeforeCommit probe: three bodies are probed as
  // 1, 2 and 3, then BeforeCommit with 3.
  auto report = apply_received_batch(db, reader->header, [&]() {
    auto body = next_batch_body(*reader, progress);
    if (body && !*body && phase) phase(kImportPhaseApplying, {});
    if (probe && body) {
      if (*body) probe(ImportPoint::BodyFrame, ++frames);
      else probe(ImportPoint::BeforeCommit, frames);
    }
    return body;
  }, [&](std::string_view step) {
    if (phase) phase(kImportPhaseApplying, step);
  });
  if (!report) {
    // Puts the setting back before the failed run is written, without forcing a checkpoint.
    checkpoint.release();
    record_file_import_run(db, path, manifest, started_at, report, 0);
    return std::unexpected(report.error());
  }
  if (phase) phase(kImportPhaseCheckpoint, {});
  checkpoint.release(true);

  // From here the batch is committed; a later failure keeps it and records no run.
  if (::lseek(fd.get(), static_cast<off_t>(stream_at + stream_len), SEEK_SET) < 0)
    return std::unexpected(SyncError::io(last_error()));
  if (phase) phase(kImportPhaseCheckpoint, kImportStepFiles);
  auto received = walk_blobs(db, blob_root, fd.get(), probe);
  if (!received) return std::unexpected(received.error());
  if (phase) phase(kImportPhaseCheckpoint, kImportStepMissingFiles);
  // Asked after the walk, so blobs this file has just brought are not counted as missing.
  auto missing = list_missing_blobs(db, blob_root);
  if (!missing) return std::unexpected(SyncError(missing.error()));

  // Has to come before the report is moved into the result below.
  record_file_import_run(db, path, manifest, started_at, report, *received);
  // What the sending computer held, this computer's own changes included
  // (found to be its own above): the point a later copy of this store is
  // known to share with the clinic.
  if (!manifest.sender_device.empty() && manifest.sender_device != kFilePeerId &&
      manifest.sender_device != kCloudPeerId && manifest.sender_device != db.device_id())
    (void)upsert_sync_peer(db, manifest.sender_device, "file", manifest.sender_name.value_or(kFilePeerName),
                           reader->header.sender_vv);
  FileImportResult result;
  result.file_name = path_file_name_text(path);
  result.sender_name = manifest.sender_name;
  result.apply = std::move(*report);
  result.blobs_received = *received;
  // Counts what the whole store lacks, so it can be above zero even when every blob in this file
  // was stored.
  result.blobs_missing = missing->size();
  result.renewed_from = std::move(renewed_from);
  return result;
}

}  // namespace vx::sync
