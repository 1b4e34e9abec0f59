// A patient's attached files: importing them from the computer (sealed in
// the blob store, with a PNG preview for TIFF scans), listing them, handing
// their content to the viewer, saving a copy, renaming and trashing them, and
// asking for a file that has not reached this device.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/patients/attachment_json.hpp"
#include "commands/patients/patients_group.hpp"
#include "commands/shared/saved_copy.hpp"
#include "state/data_changes.hpp"
#include "sync/sync_cycle.hpp"
#include "sync/sync_error_code.hpp"
#include "shell/dialogs.hpp"
#include "app/runtime.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/one_line_text.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/core/utf8.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/patients/attachments.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/imaging/tiff_preview.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/sync/cloud_files.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;
using vx::core::SecretBytes;
using vx::db::DbError;

struct FileType {
  std::string_view mime;
  std::string_view kind;
};

constexpr FileType kOtherType{"application/octet-stream", "other"};

// By the whole extension, folded to lower case.
FileType file_type_of(std::string_view ext) {
  struct Row {
    std::string_view ext;
    FileType type;
  };
  static constexpr Row kTypes[] = {
      {"jpg", {"image/jpeg", "image"}},
      {"jpeg", {"image/jpeg", "image"}},
      {"png", {"image/png", "image"}},
      {"gif", {"image/gif", "image"}},
      {"webp", {"image/webp", "image"}},
      {"bmp", {"image/bmp", "image"}},
      {"tif", {"image/tiff", "other"}},
      {"tiff", {"image/tiff", "other"}},
      {"pdf", {"application/pdf", "pdf"}},
      {"doc", {"application/msword", "document"}},
      {"docx", {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document"}},
      {"xls", {"application/vnd.ms-excel", "document"}},
      {"xlsx", {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "document"}},
      {"txt", {"text/plain", "document"}},
      {"rtf", {"application/rtf", "document"}},
  };
  std::string folded(ext);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const Row& row : kTypes) {
    if (row.ext == folded) return row.type;
  }
  return kOtherType;
}

// The position of the "." that starts the extension: the last one, when it is
// not the first character and the name is not "..".
std::optional<std::size_t> extension_dot(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

std::string file_name_of(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !vx::core::is_valid_utf8(name)) return "file";
  return name;
}

// One chosen file, read whole within the size bound. An empty file holds
// nothing to keep (a failed download or copy), so it is refused.
std::expected<SecretBytes, AppError> read_chosen_file(const std::filesystem::path& path) {
  auto read = vx::platform::read_file_bytes(path, "attachment", vx::db::BLOB_MAX_BYTES);
  if (!read) {
    return std::unexpected(AppError(DbError::validation(read.error().code == EFBIG ? "file_too_large" : "file_unreadable")));
  }
  if (read->empty()) return std::unexpected(AppError(DbError::validation("file_empty")));
  SecretBytes bytes{std::span<const std::uint8_t>(*read)};
  vx::core::secure_zero(read->data(), read->size());
  return bytes;
}

// Imports one file in its own write transaction.
std::expected<void, AppError> import_file(Gated& g, const std::string& patient_id, const std::filesystem::path& path) {
  auto bytes = read_chosen_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const std::string name = file_name_of(path);
  const auto dot = extension_dot(name);
  const FileType type = dot ? file_type_of(std::string_view(name).substr(*dot + 1)) : kOtherType;

  auto hash = vx::db::put_blob(g.state.blobs_dir, g.db, bytes->span(), type.mime);
  VX_APP_CHECK(hash);
  std::string kind(type.kind);
  vx::db::SqlValue preview_hash;
  if (type.mime == "image/tiff") {
    if (auto png = vx::imaging::make_tiff_preview(bytes->span())) {
      auto stored = vx::db::put_blob(g.state.blobs_dir, g.db, *png, "image/png");
      VX_APP_CHECK(stored);
      preview_hash = *stored;
      kind = "image";
    }
  }
  // From the file's name, which may hold what no one-line name may: such a
  // title is left out rather than the file refused.
  const auto title = vx::core::one_line_text(dot ? name.substr(0, *dot) : name);
  const auto size = static_cast<std::int64_t>(bytes->size());
  bytes->clear();

  const std::string id = vx::core::new_uuid7_text();
  auto written = write_as_user(g, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    if (auto live = vx::db::require_live_patient(tx.conn, patient_id); !live) return std::unexpected(live.error());
    return vx::db::insert_row(tx, "attachments", id,
                              {{"patient_id", patient_id},
                               {"kind", kind},
                               {"sha256", *hash},
                               {"mime", std::string(type.mime)},
                               {"size_bytes", size},
                               {"original_name", name},
                               {"title", title && !title->empty() ? vx::db::SqlValue(*title) : vx::db::SqlValue()},
                               {"preview_sha256", preview_hash}});
  });
  VX_APP_CHECK(written);
  return {};
}

void attachments_add(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  answer_after_dialog<std::vector<std::filesystem::path>>(
      app, call, open_paths_dialog(std::move(*title)), DialogPolicy::gate_after_close(),
      [patient_id = std::move(*patient_id)](DialogChoice<std::vector<std::filesystem::path>>& c) -> Result {
        std::uint32_t added = 0;
        for (const auto& path : c.chosen) {
          if (auto r = import_file(*c.gated, patient_id, path); !r) return std::unexpected(std::move(r.error()));
          ++added;
        }
        return added;
      });
}

void attachments_list(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  answer_gated(app, std::move(call.reply), [patient_id = std::move(*patient_id)](Gated& g) -> Result {
    auto rows = [&] {
      auto conn = g.db.lock_reader();
      return vx::db::list_attachments(*conn, g.state.blobs_dir, patient_id);
    }();
    VX_APP_CHECK(rows);
    Json list = Json::array();
    for (const auto& a : *rows) list.push_back(attachment_to_json(a));
    return list;
  });
}

// Viewing reads the preview when there is one.
constexpr StoredFileKind kAttachmentFile{vx::db::StoredFileTable::Attachments, "file"};

void attachment_read(App& app, Invocation& call) { answer_stored_file_view(app, call, kAttachmentFile); }

void attachment_save_copy(App& app, Invocation& call) { answer_stored_file_copy(app, call, kAttachmentFile); }

void attachment_rename(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  auto notes = read_optional_arg<std::string>(call, "notes");
  if (!notes) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), title = std::move(*title), notes = std::move(*notes)](Gated& g) -> Result {
                 auto done = write_as_user(
                     g, [&](vx::db::WriteTx& tx) { return vx::db::update_attachment_meta(tx, id, title, notes); });
                 VX_APP_CHECK(done);
                 return nullptr;
               });
}

void attachment_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "attachments", id); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

// Fetching a record's missing files from the relay at once, the file before
// its preview; the first failure ends the command, a file stored before it
// stays. False when the relay did not have one of them yet.
void blob_fetch(App& app, Invocation& call) {
  auto kind = read_arg<std::string>(call, "kind");
  if (!kind) return;
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [kind = std::move(*kind), id = std::move(*id)](Gated& g) -> Result {
    const auto table = kind == "attachment" ? std::optional(vx::db::StoredFileTable::Attachments)
                       : kind == "image"    ? std::optional(vx::db::StoredFileTable::ClinicalImages)
                                            : std::nullopt;
    if (!table) return std::unexpected(AppError(DbError::not_found()));
    auto found = vx::db::find_live_file_hashes(g.db, *table, id);
    VX_APP_CHECK(found);
    const std::array<std::optional<std::string>, 2> hashes{std::move(found->file), std::move(found->preview)};
    AppState& state = g.state;
    auto relay = relay_client_for_device(state);
    if (!relay) return std::unexpected(AppError(DbError::validation("sync_not_configured")));
    bool all_present = true;
    for (const auto& hash : hashes) {
      if (!hash || vx::db::blob_exists(state.blobs_dir, *hash)) continue;
      vx::sync::SyncResult<bool> fetched = false;
      {
        ApplyingSyncScope mark;
        fetched = vx::sync::cloud_fetch_blob(g.db, state.blobs_dir, *relay, *hash);
      }
      if (!fetched) return std::unexpected(sync_error_code(fetched.error()));
      // False: the relay has no such file yet (or another writer stored it meanwhile).
      if (!*fetched && !vx::db::blob_exists(state.blobs_dir, *hash)) all_present = false;
    }
    return nlohmann::ordered_json(all_present);
  });
}

}  // namespace

std::vector<CommandEntry> attachment_commands() {
  return {
      {"attachments_add", CommandMode::Async, attachments_add},
      {"attachments_list", CommandMode::Async, attachments_list},
      {"attachment_read", CommandMode::Async, attachment_read},
      {"attachment_save_copy", CommandMode::Async, attachment_save_copy},
      {"attachment_rename", CommandMode::Async, attachment_rename},
      {"attachment_delete", CommandMode::Async, attachment_delete},
      {"blob_fetch", CommandMode::Async, blob_fetch},
  };
}

}  // namespace vx::app
