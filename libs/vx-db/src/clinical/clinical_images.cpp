/*
 * Stores and reads the records of clinical images; the image data lives in a blob store and is
 * referred to by its hash text. list_images joins a fixed SELECT with the caller's filter and maps
 * each row through map_image_row, which also checks whether the blob to show exists. New images
 * are inserted in a transaction opened here, while updates run in the caller's transaction and
 * check the visit and tooth against the stored patient through validate_image_target.
 */
#include "vx/db/clinical/clinical_images.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/dental.hpp"
#include "vx/core/one_line_text.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/scheduling/appointment_visits.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/clinical/visits.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// Ends in AND, so a condition must follow. The column order fixes the numbers used in
// map_image_row.
inline constexpr std::string_view IMAGE_SELECT =
    "SELECT id, patient_id, visit_id, tooth_fdi, kind, sha256, preview_sha256, mime, size_bytes, original_name, "
    "title, notes, taken_on, created_at FROM clinical_images WHERE deleted_at IS NULL AND ";

// The id, patient, hash and creation time are required; other columns may be NULL and fall back to
// absent, empty text, size zero or the kind Other.
DbResult<ClinicalImage> map_image_row(const Statement& st, const std::filesystem::path& blob_root) {
  ClinicalImage img;
  for (auto [col, field] : {std::pair{0, &img.id}, std::pair{1, &img.patient_id}, std::pair{5, &img.sha256}}) {
    auto t = required_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  // A stored empty visit id is passed through as it is; only the texts below read "" as absent.
  auto visit = optional_text(st, 2);
  if (!visit) return std::unexpected(visit.error());
  img.visit_id = std::move(*visit);
  for (auto [col, field] : {std::pair{9, &img.original_name}, std::pair{10, &img.title}, std::pair{11, &img.notes},
                            std::pair{12, &img.taken_on}}) {
    auto t = nonempty_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto tooth = optional_int(st, 3);
  if (!tooth) return std::unexpected(tooth.error());
  img.tooth = *tooth;
  auto kind = optional_text(st, 4);
  if (!kind) return std::unexpected(kind.error());
  img.kind = image_kind_from_stored(*kind);
  auto preview = optional_text(st, 6);
  if (!preview) return std::unexpected(preview.error());
  auto mime = optional_text(st, 7);
  if (!mime) return std::unexpected(mime.error());
  img.mime = mime->value_or("");
  // A preview is a PNG whatever the original is: an image/tiff original with a preview is viewed
  // as image/png, without one as image/tiff.
  img.view_mime = *preview ? std::string("image/png") : img.mime;
  auto size = optional_int(st, 8);
  if (!size) return std::unexpected(size.error());
  img.size_bytes = size->value_or(0);
  auto created = required_int(st, 13);
  if (!created) return std::unexpected(created.error());
  img.created_at = *created;
  // Looks for the blob that would be shown, the preview when there is one, so a missing original
  // behind an existing preview still counts as available.
  img.available = blob_exists(blob_root, *preview ? **preview : img.sha256);
  return img;
}

}  // namespace

std::string_view image_kind_text(ImageKind kind) {
  switch (kind) {
    case ImageKind::Xray: return "xray";
    case ImageKind::Photo: return "photo";
    case ImageKind::Other: break;
  }
  return "other";
}

// NULL and unknown text both read as Other, so an unexpected kind does not fail the row.
ImageKind image_kind_from_stored(const std::optional<std::string>& text) {
  if (text == std::optional<std::string>("xray")) return ImageKind::Xray;
  if (text == std::optional<std::string>("photo")) return ImageKind::Photo;
  return ImageKind::Other;
}

// Returns the value for the tooth column, so the caller stores exactly what was checked: tooth 11
// gives the integer 11, no tooth gives NULL. The patient is checked first, then the visit, then
// the tooth, and the first failure is returned.
DbResult<SqlValue> validate_image_target(Connection& conn, std::string_view patient_id,
                                         const std::optional<std::string>& visit_id,
                                         std::optional<std::uint8_t> tooth) {
  if (auto p = refuse_trashed_patient(conn, patient_id); !p) return std::unexpected(p.error());
  if (visit_id) {
    auto visit = visit_for_clinical_write(conn, *visit_id);
    if (!visit) return std::unexpected(visit.error());
    // A visit can be open to writing and still belong to someone else; without this test an image
    // could link two patients.
    if (visit->patient_id != patient_id) return std::unexpected(DbError::validation("visit_patient_mismatch"));
  }
  if (!tooth) return SqlValue{};
  if (!vx::core::is_valid_fdi(*tooth)) return std::unexpected(DbError::validation("invalid_tooth"));
  return SqlValue{std::int64_t{*tooth}};
}

DbResult<void> insert_clinical_image(Db& db, const Actor& writer, const NewClinicalImage& image) {
  // The title comes from the file's name, which may hold what no one-line
  // name may: such a title is left out rather than the image refused.
  const std::optional<std::string> title = image.title ? vx::core::one_line_text(*image.title) : std::nullopt;
  return with_write_tx(db, writer, [&](WriteTx& tx) -> DbResult<void> {
    // The clinic's day of the write, whatever the computer's zone.
    const std::string taken_on = clinic_today_from_ctx(tx);
    // Patient, visit and tooth are stored as given; validate_image_target is not part of this
    // path.
    return insert_row(tx, "clinical_images", image.id,
                      {{"patient_id", image.patient_id},
                       {"visit_id", text_or_null(image.visit_id)},
                       {"tooth_fdi", image.tooth},
                       {"kind", std::string(image_kind_text(image.kind))},
                       {"sha256", image.sha256},
                       {"preview_sha256", text_or_null(image.preview_sha256)},
                       {"mime", image.mime},
                       {"size_bytes", image.size_bytes},
                       {"original_name", image.original_name},
                       {"title", text_or_null(title)},
                       {"taken_on", taken_on}});
  });
}

// The filter becomes part of the SQL text and must use ?1, to which value is bound, so data that
// varies belongs in value. One unreadable row fails the whole list.
DbResult<std::vector<ClinicalImage>> list_images(Connection& conn, const std::filesystem::path& blob_root,
                                                 std::string_view filter, std::string_view value) {
  auto st = conn.prepare(std::string(IMAGE_SELECT) + std::string(filter));
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, value); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<ClinicalImage> out;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto img = map_image_row(*st, blob_root);
    if (!img) return std::unexpected(img.error());
    out.push_back(std::move(*img));
  }
  return out;
}

// Replaces visit, tooth, kind, title and notes together, so a field left absent in the update is
// cleared.
DbResult<void> update_clinical_image(WriteTx& tx, std::string_view id, const ImageUpdate& update) {
  std::string patient_id;
  {
    auto st = tx.conn.prepare("SELECT patient_id FROM clinical_images WHERE id = ?1 AND deleted_at IS NULL");
    if (!st || !st->bind_text(1, id)) return std::unexpected(DbError::not_found());
    auto row = step(*st);
    if (!row || !*row) return std::unexpected(DbError::not_found());
    auto p = required_text(*st, 0);
    if (!p) return std::unexpected(DbError::not_found());
    // The patient comes from the stored row, so an update cannot move the image to another
    // patient.
    patient_id = std::move(*p);
  }
  // Trimmed before the check, so a visit id of blanks means no visit and is not looked up.
  const auto visit_id = trimmed_or_none(update.visit_id);
  auto tooth = validate_image_target(tx.conn, patient_id, visit_id, update.tooth);
  if (!tooth) return std::unexpected(tooth.error());
  // A title that breaks the rules refuses the update here, whereas insert_clinical_image leaves
  // such a title out.
  auto title = one_line_or_null(update.title, {"title", kMaxLongTitleChars});
  if (!title) return std::unexpected(std::move(title.error()));
  auto r = update_row(tx, "clinical_images", id,
                      {{"visit_id", text_or_null(visit_id)},
                       {"tooth_fdi", *tooth},
                       {"kind", std::string(image_kind_text(update.kind))},
                       {"title", std::move(*title)},
                       {"notes", trimmed_or_null(update.notes)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
