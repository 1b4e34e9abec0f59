/*
 * Copies an attachment record into ordered JSON, passing its optional texts through or_null so
 * that their keys stay in the reply without a value.
 */
#include "commands/patients/attachment_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

// A TIFF imported with a PNG preview keeps image/tiff as its mime, which is why viewMime is sent
// apart from it.
ordered_json attachment_to_json(const vx::db::Attachment& a) {
  return ordered_json{{"id", a.id},
                      {"patientId", a.patient_id},
                      {"kind", a.kind},
                      {"sha256", a.sha256},
                      {"mime", a.mime},
                      {"viewMime", a.view_mime},
                      {"sizeBytes", a.size_bytes},
                      {"originalName", or_null(a.original_name)},
                      {"title", or_null(a.title)},
                      {"notes", or_null(a.notes)},
                      {"createdAt", a.created_at},
                      {"createdByName", or_null(a.created_by_name)},
                      {"available", a.available}};
}

}  // namespace vx::app
