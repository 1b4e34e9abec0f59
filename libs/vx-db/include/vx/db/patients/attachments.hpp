#pragma once
// The metadata of a patient's attachments, whose content lies in the blob
// store: the list the interface shows, with whether the viewer's blob is on
// this device, and the edit of title and notes. The list runs on the
// connection the caller holds; the edit inside the caller's write transaction.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct Attachment {
  std::string id;
  std::string patient_id;
  std::string kind;  // "other" for a NULL kind
  std::string sha256;
  std::string mime;
  std::string view_mime;  // "image/png" when a preview exists, else mime
  std::int64_t size_bytes = 0;
  std::optional<std::string> original_name;  // NULL and the empty text both absent
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::int64_t created_at = 0;
  std::optional<std::string> created_by_name;
  bool available = false;  // the preview's blob when there is a preview, else the file's
};

// The patient's live attachments, newest first; empty for an unknown patient.
// The first row that does not read fails the whole list.
DbResult<std::vector<Attachment>> list_attachments(Connection& conn, const std::filesystem::path& blob_root,
                                                   std::string_view patient_id);

// Sets title (trimmed; "title_required" when blank) and notes (trimmed, NULL
// when absent or blank) of a live attachment; NotFound for no live row.
DbResult<void> update_attachment_meta(WriteTx& tx, std::string_view id, std::string_view title,
                                      const std::optional<std::string>& notes);

}  // namespace vx::db
