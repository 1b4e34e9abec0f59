#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "vx/core/hex.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/core/ids.hpp"
#include "vx/platform/clock.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/platform/working_file.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/peers.hpp"
#include "vx/sync/sync_values.hpp"

namespace vx::sync {

namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Working files are made exclusively under names of their own, never through
// a link, so a name planted in a shared folder can neither be reused nor
// redirect the write to another file; each is held while it exists.
SyncResult<vx::platform::WorkingFile> create_working(const fs::path& path) {
  auto file = vx::platform::WorkingFile::create(path);
  if (!file) return std::unexpected(SyncError::io(std::error_code(file.error(), std::generic_category())));
  return std::move(*file);
}

SyncResult<void> usable_target(const fs::path& target) {
  if (auto usable = vx::platform::check_save_target(target); !usable)
    return std::unexpected(SyncError::io(std::error_code(usable.error().errno_value, std::generic_category())));
  return {};
}

std::optional<std::string> device_name(vx::db::Db& db) {
  vx::db::ConnGuard conn = db.lock_reader();
  auto st = conn->prepare("SELECT name FROM devices WHERE id = ?1");
  if (!st || !st->bind_text(1, db.device_id())) return std::nullopt;
  auto row = st->step();
  if (!row || !*row || st->column_is_null(0)) return std::nullopt;
  return st->column_text(0);
}

// The file peer's last exported vector; none for a missing row, NULL or bad text.
SyncResult<std::optional<VersionVector>> file_peer_vv(vx::db::Db& db) {
  vx::db::ConnGuard conn = db.lock_reader();
  auto st = conn->prepare("SELECT last_peer_vv FROM sync_peers WHERE peer_id = ?1");
  if (!st) return std::unexpected(SyncError(vx::db::db_error_from_sqlite(st.error())));
  if (auto b = st->bind_text(1, kFilePeerId); !b) return std::unexpected(SyncError(vx::db::db_error_from_sqlite(b.error())));
  auto row = st->step();
  if (!row) return std::unexpected(SyncError(vx::db::db_error_from_sqlite(row.error())));
  if (!*row || st->column_is_null(0)) return std::optional<VersionVector>{};
  return parse_version_vector_text(st->column_text(0));
}

SyncResult<void> write_all(ByteWriter& out, std::span<const std::uint8_t> bytes) {
  if (auto w = out.write(bytes); !w) return std::unexpected(SyncError::io(w.error()));
  return {};
}

SyncResult<void> write_u64(ByteWriter& out, std::uint64_t v) {
  std::array<std::uint8_t, 8> b{};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return write_all(out, b);
}

SyncResult<std::uint64_t> fd_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(SyncError::io(last_error()));
  return static_cast<std::uint64_t>(st.st_size);
}

// The folder entry of a rename reaches the disk only with the folder's own sync.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

struct ExportWork {
  std::optional<std::string> manifest_text;
  std::optional<vx::platform::WorkingFile> stream_file;
  std::optional<FdWriter> stream_sink;
  std::optional<BufferedWriter> stream_buffer;
  std::optional<StreamWriter> writer;
};

}  // namespace

nlohmann::ordered_json sync_file_export_json(const SyncFileExport& e) {
  nlohmann::ordered_json j;
  j["fileName"] = e.file_name;
  j["rows"] = e.rows;
  j["blobs"] = e.blobs;
  j["bytes"] = e.bytes;
  j["full"] = e.full;
  return j;
}

SyncResult<OrgKeyPair> load_org_key(vx::db::Db& db) {
  auto keys = vx::db::read_org_keys(db);
  if (!keys) {
    if (keys.error().is(vx::db::DbErrorKind::KeyStore)) return std::unexpected(SyncError::corrupt());
    return std::unexpected(SyncError(keys.error()));
  }
  if (keys->odk.size() != vx::core::SEAL_KEY_BYTES) return std::unexpected(SyncError::corrupt());
  return OrgKeyPair{std::move(keys->odk), std::move(keys->wrapped_odk)};
}

std::string path_file_name_text(const fs::path& path) {
  // Bytes that are not UTF-8 become U+FFFD, as the JSON replies carry the name.
  const std::string raw = path.filename().string();
  return nlohmann::json::parse(nlohmann::json(raw).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

SyncResult<SyncFileExport> export_sync_file(vx::db::Db& db, const fs::path& blob_root, const fs::path& target,
                                            const ExportScope& scope, const Progress& progress,
                                            const fs::path& notes_folder) {
  auto keys = load_org_key(db);
  if (!keys) return std::unexpected(keys.error());
  OrgKey org_key(keys->odk.data(), vx::core::SEAL_KEY_BYTES);

  std::optional<VersionVector> peer_vv;
  BatchKind kind = BatchKind::Full;
  if (const auto* since = std::get_if<ExportSince>(&scope)) {
    peer_vv = since->vv;
    kind = BatchKind::Delta;
  } else if (std::holds_alternative<ExportSinceLastFile>(scope)) {
    auto stored = file_peer_vv(db);
    if (!stored) return std::unexpected(stored.error());
    if (*stored) {
      peer_vv = std::move(**stored);
      kind = BatchKind::Delta;
    }
  }

  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(SyncError::io(ec));
  }

  // A folder, a device, a FIFO or a socket at the chosen name is never
  // renamed over: refused before any work.
  if (auto usable = usable_target(target); !usable) return std::unexpected(usable.error());
  // Only what a killed writer's note names in the chosen folder goes.
  vx::platform::remove_noted_working_files(notes_folder, folder);
  const std::string id = vx::core::new_uuid7_text();
  // Declared before the working files, so it goes after them.
  const vx::platform::WorkingFolderNote note(
      notes_folder, folder,
      {vx::platform::working_file_path(target, id, "stream").filename().string(),
       vx::platform::working_file_path(target, id, "tmp").filename().string()});
  const std::optional<std::string> sender_name = device_name(db);

  // The bodies go to the stream's working file as they are extracted, from
  // frame 1; the header, known only once the last row is counted, goes in
  // front of them in the file itself. Progress totals the rows estimated
  // until then.
  // Each working file, dropped, removes its name where it is still its own.
  ExportWork work;
  {
    auto fd = create_working(vx::platform::working_file_path(target, id, "stream"));
    if (!fd) return std::unexpected(fd.error());
    work.stream_file.emplace(std::move(*fd));
  }
  work.stream_sink.emplace(work.stream_file->fd());
  work.stream_buffer.emplace(*work.stream_sink);
  work.writer.emplace(*work.stream_buffer, org_key);
  work.writer->next_index = 1;
  // The last body chunk and the exact total at the end often say the same:
  // the screen hears each state once.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last_sent;
  const auto report = [&](std::uint64_t done, std::uint64_t total) {
    if (!progress || last_sent == std::pair{done, total}) return;
    last_sent = std::pair{done, total};
    progress(done, total);
  };
  const Progress bodies_progress = [&](std::uint64_t done, std::uint64_t estimated) {
    report(done, std::max(done, estimated));
  };
  std::vector<std::uint8_t> stream_start;
  ExtractOptions options;
  options.kind = kind;
  options.header_last = true;
  options.own_snapshot = true;
  options.estimate = [&](std::uint64_t rows) {
    work.writer->row_count = rows;
    report(0, rows);
  };
  auto header = extract_delta(
      db, peer_vv, options,
      [&](const BatchHeader& h) -> SyncResult<void> {
        Manifest m;
        m.org_id = h.org_id;
        m.wrapped_odk = vx::core::to_hex(keys->wrapped_odk);
        m.sender_device = h.sender_device;
        m.sender_name = sender_name;
        m.schema_version = h.schema_version;
        m.kind = h.kind;
        m.created_at = h.created_at;
        m.row_count = h.row_count;
        m.sender_vv = h.sender_vv;
        auto text = manifest_json(m);
        if (!text) return std::unexpected(text.error());
        work.manifest_text = std::move(*text);
        MemoryWriter start_sink;
        StreamWriter start(start_sink, org_key);
        if (auto w = write_stream_start(start, h); !w) return w;
        stream_start = start_sink.bytes();
        return {};
      },
      [&](BatchPayload&& chunk) -> SyncResult<void> {
        return append_sync_stream_chunk(*work.writer, bodies_progress, std::move(chunk));
      });
  if (!header) return std::unexpected(header.error());
  if (!work.manifest_text || stream_start.empty()) return std::unexpected(SyncError::corrupt());
  if (auto f = work.stream_buffer->flush(); !f) return std::unexpected(SyncError::io(f.error()));
  report(header->row_count, header->row_count);

  auto tmp_fd = create_working(vx::platform::working_file_path(target, id, "tmp"));
  if (!tmp_fd) return std::unexpected(tmp_fd.error());
  FdWriter tmp_sink(tmp_fd->fd());
  BufferedWriter out(tmp_sink);

  {
    std::vector<std::uint8_t> bytes(kSyncFileMagic.begin(), kSyncFileMagic.end());
    const auto n = static_cast<std::uint32_t>(work.manifest_text->size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    bytes.insert(bytes.end(), work.manifest_text->begin(), work.manifest_text->end());
    if (auto w = write_all(out, bytes); !w) return std::unexpected(w.error());
  }

  // The stream is read back through the descriptor that wrote it, never by name.
  auto stream_size = fd_size(work.stream_file->fd());
  if (!stream_size) return std::unexpected(stream_size.error());
  if (auto w = write_u64(out, stream_start.size() + *stream_size); !w) return std::unexpected(w.error());
  if (auto w = write_all(out, stream_start); !w) return std::unexpected(w.error());
  if (::lseek(work.stream_file->fd(), 0, SEEK_SET) != 0) return std::unexpected(SyncError::io(last_error()));
  {
    FdReader raw(work.stream_file->fd());
    LimitedReader limited(raw, *stream_size);
    std::array<std::uint8_t, kIoBufferBytes> buf{};
    std::uint64_t copied = 0;
    for (;;) {
      auto n = limited.read_some(buf);
      if (!n) return std::unexpected(SyncError::io(n.error()));
      if (*n == 0) break;
      copied += *n;
      if (auto w = write_all(out, std::span<const std::uint8_t>(buf.data(), *n)); !w) return std::unexpected(w.error());
    }
    if (copied != *stream_size) return std::unexpected(SyncError::io(std::make_error_code(std::errc::io_error)));
  }

  std::uint64_t blobs = 0;
  for (const std::string& hash : work.writer->blob_hashes) {
    auto stored = vx::db::read_stored_blob(blob_root, hash);
    if (!stored) continue;
    auto raw = vx::core::from_hex(hash);
    if (!raw || raw->size() != 32) return std::unexpected(SyncError::corrupt());
    const std::uint8_t tag = 0x01;
    if (auto w = write_all(out, std::span(&tag, 1)); !w) return std::unexpected(w.error());
    if (auto w = write_all(out, *raw); !w) return std::unexpected(w.error());
    if (auto w = write_u64(out, stored->size()); !w) return std::unexpected(w.error());
    if (auto w = write_all(out, *stored); !w) return std::unexpected(w.error());
    ++blobs;
  }
  const std::uint8_t end = 0x00;
  if (auto w = write_all(out, std::span(&end, 1)); !w) return std::unexpected(w.error());
  if (auto f = out.flush(); !f) return std::unexpected(SyncError::io(f.error()));
  if (::fsync(tmp_fd->fd()) != 0) return std::unexpected(SyncError::io(last_error()));
  auto bytes = fd_size(tmp_fd->fd());
  if (!bytes) return std::unexpected(bytes.error());

  // rename replaces the file or link at the target, without following a
  // link, and only while the working name is still this file: a name
  // swapped while this wrote is never put in place as the export.
  if (auto placed = tmp_fd->place(target); !placed)
    return std::unexpected(SyncError::io(std::error_code(placed.error().errno_value, std::generic_category())));
  (void)tmp_fd->close();
  sync_folder(folder);

  SyncFileExport result;
  result.file_name = path_file_name_text(target);
  result.rows = header->row_count;
  result.blobs = blobs;
  result.bytes = *bytes;
  result.full = header->kind == BatchKind::Full;

  if (auto p = upsert_sync_peer(db, kFilePeerId, "file", kFilePeerName, header->sender_vv); !p)
    return std::unexpected(SyncError(p.error()));

  SyncRunRecord run;
  run.channel = "file_export";
  run.status = "ok";
  run.peer_id = kFilePeerId;
  run.started_at = vx::platform::now_unix_ms();
  run.finished_at = vx::platform::now_unix_ms();
  run.sent_count = static_cast<std::int64_t>(result.rows);
  run.blobs_sent = static_cast<std::int64_t>(result.blobs);
  nlohmann::json details = nlohmann::json::object();
  details["file"] = result.file_name;
  details["full"] = result.full;
  run.details = std::move(details);
  (void)record_sync_run(db, run);
  return result;
}

}  // namespace vx::sync
