#pragma once
// Clinical image records: the metadata of imported X-rays and photos, whose
// bytes lie in the blob store. A patient's image may hang on one of the
// patient's visits and on one tooth. The insert runs a write transaction of
// its own; the update runs on the caller's; the list reads on the connection
// the caller holds and tests each blob file's presence.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class ImageKind : std::uint8_t { Xray, Photo, Other };

// "xray", "photo", "other".
std::string_view image_kind_text(ImageKind kind);
// "xray" and "photo" give those; any other stored text, NULL included, gives other.
ImageKind image_kind_from_stored(const std::optional<std::string>& text);

struct ClinicalImage {
  std::string id;
  std::string patient_id;
  std::optional<std::string> visit_id;  // NULL reads as absent; the other optional texts: NULL or empty
  std::optional<std::int64_t> tooth;
  ImageKind kind = ImageKind::Other;
  std::string sha256;
  std::string mime;       // NULL reads as empty
  std::string view_mime;  // "image/png" when a PNG rendering exists, else the file's own type
  std::int64_t size_bytes = 0;  // NULL reads as 0
  std::optional<std::string> original_name;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::optional<std::string> taken_on;
  std::int64_t created_at = 0;
  bool available = false;  // the blob to display is on this device
};

struct NewClinicalImage {
  std::string id;  // chosen by the caller
  std::string patient_id;
  std::optional<std::string> visit_id{};
  SqlValue tooth{};  // as validate_image_target gives it
  ImageKind kind = ImageKind::Other;
  std::string sha256;
  std::optional<std::string> preview_sha256{};  // the PNG rendering of a TIFF
  std::string mime;
  std::int64_t size_bytes = 0;
  std::string original_name;
  std::optional<std::string> title{};
};

struct ImageUpdate {
  std::optional<std::string> visit_id{};
  std::optional<std::string> title{};
  std::optional<std::uint8_t> tooth{};
  ImageKind kind = ImageKind::Other;
  std::optional<std::string> notes{};
};

// The tooth value to store for an image of `patient_id`: NULL without a
// tooth. The visit is tested first: NotFound, "visit_patient_mismatch", then "invalid_tooth".
DbResult<SqlValue> validate_image_target(Connection& conn, std::string_view patient_id,
                                         const std::optional<std::string>& visit_id,
                                         std::optional<std::uint8_t> tooth);

// Records one imported image, already checked, in its own write transaction,
// dated the clinic's day of the write; nothing is trimmed, the title loses
// its direction controls and is left out when it is not one line.
DbResult<void> insert_clinical_image(Db& db, const Actor& writer, const NewClinicalImage& image);

// The live images matching `filter` (SQL after "WHERE deleted_at IS NULL AND ",
// with ?1 bound to `value`). The first unreadable row fails the whole list.
DbResult<std::vector<ClinicalImage>> list_images(Connection& conn, const std::filesystem::path& blob_root,
                                                 std::string_view filter, std::string_view value);

// Rewrites the visit, tooth, kind, title and notes of a live image; absent
// fields clear theirs. NotFound, "visit_patient_mismatch", "invalid_tooth".
DbResult<void> update_clinical_image(WriteTx& tx, std::string_view id, const ImageUpdate& update);

}  // namespace vx::db
