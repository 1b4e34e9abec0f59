// A patient's clinical images: importing X-rays and photos from the
// computer (sealed in the blob store, with a PNG display copy for TIFFs),
// listing them by visit or patient, handing their display bytes to the
// viewer, saving a copy of the imported file, editing and trashing them.

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/clinical/clinical_group.hpp"
#include "commands/clinical/clinical_input.hpp"
#include "commands/clinical/image_input.hpp"
#include "app/optional_json.hpp"
#include "commands/shared/saved_copy.hpp"
#include "shell/dialogs.hpp"
#include "app/runtime.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/core/utf8.hpp"
#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/clinical/clinical_images.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/imaging/tiff_preview.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;
using vx::core::SecretBytes;
using vx::db::DbError;

AppError refused(const char* code) { return AppError(DbError::validation(code)); }

struct ImageType {
  std::string_view mime;
  std::vector<std::vector<std::uint8_t>> signatures;  // any one of them starts the file
};

// By the extension after the name's last '.', its ASCII letters lowered.
std::optional<ImageType> image_type_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == "jpg" || ext == "jpeg") return ImageType{"image/jpeg", {{0xFF, 0xD8, 0xFF}}};
  if (ext == "png") return ImageType{"image/png", {{0x89, 0x50, 0x4E, 0x47}}};
  if (ext == "tif" || ext == "tiff")
    return ImageType{"image/tiff", {{0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A}}};
  return std::nullopt;
}

bool starts_with_signature(std::span<const std::uint8_t> bytes, const ImageType& type) {
  for (const auto& sig : type.signatures) {
    if (bytes.size() >= sig.size() && std::equal(sig.begin(), sig.end(), bytes.begin())) return true;
  }
  return false;
}

// Wipes a plain buffer over its whole capacity.
void wipe(std::vector<std::uint8_t>& bytes) {
  bytes.resize(bytes.capacity());
  vx::core::secure_zero(bytes.data(), bytes.size());
  bytes.clear();
}

// One chosen file, read whole within the blob bound. Only a regular file is
// read, so a pipe or a device cannot hold the import; a file that grew past
// the bound since its size was taken is refused all the same.
std::expected<SecretBytes, AppError> read_chosen_image(const std::filesystem::path& path) {
  auto read = vx::platform::read_file_bytes(path, "image", vx::db::BLOB_MAX_BYTES);
  if (!read) return std::unexpected(refused(read.error().code == EFBIG ? "file_too_large" : "file_unreadable"));
  SecretBytes bytes{std::span<const std::uint8_t>(*read)};
  wipe(*read);
  return bytes;
}

// The file name a chosen path is filed and reported under.
std::string chosen_file_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !vx::core::is_valid_utf8(name)) name = "image";
  return name;
}

// Imports one file in its own write transaction, checking it in the order
// size, reading, type, patient, target, display copy.
std::expected<void, AppError> import_image(Gated& g, const std::string& patient_id, const ImageTarget& target,
                                           const std::filesystem::path& path) {
  const std::string name = chosen_file_name(path);
  auto bytes = read_chosen_image(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const auto type = image_type_of(name);
  if (!type || !starts_with_signature(bytes->span(), *type)) return std::unexpected(refused("unsupported_image"));

  const auto visit_id = vx::db::trimmed_or_none(target.visit_id);
  vx::db::SqlValue tooth;
  {
    auto conn = g.db.lock_reader();
    VX_APP_TRY(vx::db::require_unmerged_patient(*conn, patient_id));
    auto checked = vx::db::validate_image_target(*conn, patient_id, visit_id, target.tooth);
    VX_APP_CHECK(checked);
    tooth = std::move(*checked);
  }

  std::optional<std::vector<std::uint8_t>> display;
  if (type->mime == "image/tiff") {
    display = vx::imaging::make_tiff_preview(bytes->span());
    if (!display) return std::unexpected(refused("unreadable_image"));
  }
  auto hash = vx::db::put_blob(g.state.blobs_dir, g.db, bytes->span(), type->mime);
  std::optional<std::string> preview_hash;
  if (hash && display) {
    auto stored = vx::db::put_blob(g.state.blobs_dir, g.db, *display, "image/png");
    wipe(*display);
    VX_APP_CHECK(stored);
    preview_hash = std::move(*stored);
  }
  if (display) wipe(*display);
  VX_APP_CHECK(hash);
  const auto size = static_cast<std::int64_t>(bytes->size());
  bytes->clear();

  const vx::db::NewClinicalImage image{
      .id = vx::core::new_uuid7_text(),
      .patient_id = patient_id,
      .visit_id = visit_id,
      .tooth = std::move(tooth),
      .kind = target.kind,
      .sha256 = std::move(*hash),
      .preview_sha256 = std::move(preview_hash),
      .mime = std::string(type->mime),
      .size_bytes = size,
      .original_name = name,
      .title = name.substr(0, name.rfind('.')),
  };
  auto written = vx::db::insert_clinical_image(g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Ui}, image);
  VX_APP_CHECK(written);
  return {};
}

void images_import(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  auto target = read_record_arg(call, "target", image_target_from_json);
  if (!target) return;
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  // The session is checked only now that the dialog has closed.
  answer_after_dialog<std::vector<std::filesystem::path>>(
      app, call, image_paths_dialog(std::move(*title)), DialogPolicy::gate_after_close(),
      [patient_id = std::move(*patient_id),
       target = std::move(*target)](DialogChoice<std::vector<std::filesystem::path>>& c) -> Result {
        std::uint32_t stored = 0;
        for (const auto& path : c.chosen) {
          if (auto r = import_image(*c.gated, patient_id, target, path); !r) {
            // The files before it stay stored: the reply says how many, and
            // which file stopped the rest.
            return std::unexpected(
                std::move(r.error()).with_details(Json{{"imported", stored}, {"fileName", chosen_file_name(path)}}));
          }
          ++stored;
        }
        return stored;
      });
}

Json image_to_json(const vx::db::ClinicalImage& img) {
  using optional_json::or_null;
  return Json{{"id", img.id},
              {"patientId", img.patient_id},
              {"visitId", or_null(img.visit_id)},
              {"tooth", or_null(img.tooth)},
              {"kind", std::string(vx::db::image_kind_text(img.kind))},
              {"sha256", img.sha256},
              {"mime", img.mime},
              {"viewMime", img.view_mime},
              {"sizeBytes", img.size_bytes},
              {"originalName", or_null(img.original_name)},
              {"title", or_null(img.title)},
              {"notes", or_null(img.notes)},
              {"takenOn", or_null(img.taken_on)},
              {"createdAt", img.created_at},
              {"available", img.available}};
}

void list_by(App& app, Invocation& call, const char* key, std::string_view filter) {
  auto value = read_arg<std::string>(call, key);
  if (!value) return;
  answer_gated(app, std::move(call.reply), [value = std::move(*value), filter](Gated& g) -> Result {
    auto rows = [&] {
      auto conn = g.db.lock_reader();
      return vx::db::list_images(*conn, g.state.blobs_dir, filter, value);
    }();
    VX_APP_CHECK(rows);
    Json list = Json::array();
    for (const auto& img : *rows) list.push_back(image_to_json(img));
    return list;
  });
}

void images_for_visit(App& app, Invocation& call) {
  list_by(app, call, "visitId", "visit_id = ?1 ORDER BY created_at DESC, id");
}

void images_for_patient(App& app, Invocation& call) {
  list_by(app, call, "patientId", "patient_id = ?1 ORDER BY created_at DESC, id");
}

// A missing display copy is the answer: the TIFF itself is never shown instead;
// a saved copy is the imported file, never the display copy.
constexpr StoredFileKind kImageFile{vx::db::StoredFileTable::ClinicalImages, "image"};

void image_read(App& app, Invocation& call) { answer_stored_file_view(app, call, kImageFile); }

void image_save_copy(App& app, Invocation& call) { answer_stored_file_copy(app, call, kImageFile); }

void image_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(call, "input", image_update_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> Result {
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::update_clinical_image(tx, id, input); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

void image_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    // The blob and the file columns stay: the trash can bring the image back.
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "clinical_images", id); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

}  // namespace

std::vector<CommandEntry> image_commands() {
  return {
      {"images_import", CommandMode::Async, images_import},
      {"image_save_copy", CommandMode::Async, image_save_copy},
      {"images_for_visit", CommandMode::Async, images_for_visit},
      {"images_for_patient", CommandMode::Async, images_for_patient},
      {"image_read", CommandMode::Async, image_read},
      {"image_update", CommandMode::Async, image_update},
      {"image_delete", CommandMode::Async, image_delete},
  };
}

}  // namespace vx::app
