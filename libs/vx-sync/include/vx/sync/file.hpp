#pragma once
// The sync file transport: export of a sync file for the file peer (the one
// peer record every exchange through files shares), its import with the
// stored files it carries, the listing of the sync files a folder holds, and
// the checks every received batch passes before the engine applies it.
// Export and import block the calling thread; the database handle's
// connection locks serialise them with other work, so several may run at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/sync/apply.hpp"
#include "vx/sync/apply_state.hpp"
#include "vx/sync/file_format.hpp"
#include "vx/sync/stream.hpp"

namespace vx::sync {

inline constexpr const char* kFilePeerId = "file";
inline constexpr const char* kFilePeerName = "Flash drive / file";
// A blob record longer than this ends the blob walk of an import.
inline constexpr std::uint64_t kMaxBlobRecordBytes = 83'886'080;

// What an export covers.
struct ExportFull {};
struct ExportSinceLastFile {};
struct ExportSince {
  VersionVector vv;
};
using ExportScope = std::variant<ExportFull, ExportSinceLastFile, ExportSince>;

struct SyncFileExport {
  std::string file_name;
  std::uint64_t rows = 0;
  std::uint64_t blobs = 0;
  std::uint64_t bytes = 0;
  bool full = false;
};

// fileName, rows, blobs, bytes, full.
nlohmann::ordered_json sync_file_export_json(const SyncFileExport& e);

struct SyncFileEntry {
  std::filesystem::path path;
  Manifest manifest;
};

struct FileImportResult {
  std::string file_name;
  std::optional<std::string> sender_name;
  ApplyReport apply;
  std::uint64_t blobs_received = 0;
  std::uint64_t blobs_missing = 0;
  // The identity this computer had before the file showed its store came
  // back from an older copy (the file was then applied under the new one).
  std::optional<std::string> renewed_from;
};

// fileName, senderName, apply, blobsReceived, blobsMissing, renewedFrom.
nlohmann::ordered_json file_import_result_json(const FileImportResult& r);

struct OrgKeyPair {
  vx::core::SecretBytes odk;
  std::vector<std::uint8_t> wrapped_odk;
};

// The organisation data key and its code-wrapped form; Forbidden "no
// organization key" without the row, sync_corrupt for a key not 32 bytes.
SyncResult<OrgKeyPair> load_org_key(vx::db::Db& db);

// Oldest first by createdAt, ties kept in the given order.
void order_sync_files(std::vector<SyncFileEntry>& entries);

// The sync files of `folder` from other devices of this clinic ("qlsync" or
// "vxsync", exactly), oldest first; whatever cannot be read is left out, and
// so is every link and whatever is no regular file (never opened).
std::vector<SyncFileEntry> list_sync_files(vx::db::Db& db, const std::filesystem::path& folder);

// Writes the sync file at `target` through working files of its own beside
// it, renames it into place, then records the file peer and the run. The
// rows are read from one snapshot of the store on a connection of its own,
// so the clinic's other reads go on while it runs. While working files
// exist, the target's folder and their names are noted in `notes_folder`
// (none when empty; vx::platform::WorkingFolderNote), so a start after a
// kill, or the next export into the folder, removes them.
SyncResult<SyncFileExport> export_sync_file(vx::db::Db& db, const std::filesystem::path& blob_root,
                                            const std::filesystem::path& target, const ExportScope& scope,
                                            const Progress& progress,
                                            const std::filesystem::path& notes_folder = {});

// The checks of a received batch, then the engine's apply in one transaction;
// `step` hears the engine's steps past the last body.
SyncResult<ApplyReport> apply_received_batch(vx::db::Db& db, const BatchHeader& header, BodySource next_body,
                                             const StepReport& step = {});

// Imports one sync file: header checks before anything is decrypted, the
// batch in one transaction, then the blob records and the run row.
SyncResult<FileImportResult> import_sync_file(vx::db::Db& db, const std::filesystem::path& blob_root,
                                              const std::filesystem::path& path, const Progress& progress);

// The moments of an import a crash test stops it at: after body frame k
// (from 1), once the last frame is read and the commit is next, and after
// the k-th blob record (from 1).
enum class ImportPoint { BodyFrame, BeforeCommit, BlobRecord };
using ImportProbe = std::function<void(ImportPoint point, std::uint64_t index)>;

// The same, telling `probe` each moment as it passes.
SyncResult<FileImportResult> import_sync_file(vx::db::Db& db, const std::filesystem::path& blob_root,
                                              const std::filesystem::path& path, const Progress& progress,
                                              const ImportProbe& probe);

// The phases of an import past its last record, as `phase` hears them: the
// engine's work over the rows the batch touched (with the engine's steps),
// then the checkpoint of the journal the batch grew, with the steps after it:
// the stored files the sync file carries, the list of those still missing.
inline constexpr std::string_view kImportPhaseApplying = "applying";
inline constexpr std::string_view kImportPhaseCheckpoint = "checkpoint";
inline constexpr std::string_view kImportStepFiles = "files";
inline constexpr std::string_view kImportStepMissingFiles = "missing-files";

// The same, telling `phase` of the phases past the last record.
SyncResult<FileImportResult> import_sync_file(vx::db::Db& db, const std::filesystem::path& blob_root,
                                              const std::filesystem::path& path, const Progress& progress,
                                              const ImportProbe& probe, const PhaseReport& phase);

// Writes the import's run row; a failure to write it is dropped.
void record_file_import_run(vx::db::Db& db, const std::filesystem::path& path, const Manifest& manifest,
                            std::int64_t started_at, const SyncResult<ApplyReport>& outcome,
                            std::uint64_t blobs_received);

// Hashes that live rows refer to and whose file is missing, ascending.
vx::db::DbResult<std::vector<std::string>> list_missing_blobs(vx::db::Db& db, const std::filesystem::path& blob_root);

nlohmann::ordered_json sync_warnings_json(const std::vector<ClockAheadWarning>& warnings);

// The local version vector, read under the reading connection's lock.
vx::db::DbResult<VersionVector> load_version_vector_locked(vx::db::Db& db);

// Whether `local` has seen every entry of `other` (missing devices count 0).
bool version_vector_covers(const VersionVector& local, const VersionVector& other);

// The last component of a path as text, invalid bytes replaced; empty when none.
std::string path_file_name_text(const std::filesystem::path& path);

}  // namespace vx::sync
