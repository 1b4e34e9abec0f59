/*
 * Lists a patient's attachments and edits their title and notes. list_attachments steps the rows
 * and read_attachment_row turns each into an Attachment, looking in the blob store as well as the
 * row to tell whether the content can be shown. The row reader takes columns by position, so its
 * indexes 0 to 11 depend on the order of that SELECT.
 */
#include "vx/db/patients/attachments.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

DbResult<Attachment> read_attachment_row(const Statement& st, const std::filesystem::path& blob_root) {
  using namespace column_read;
  Attachment a;
  auto sha = required_text(st, 3);
  if (!sha) return std::unexpected(sha.error());
  auto preview = optional_text(st, 11);
  if (!preview) return std::unexpected(preview.error());
  auto mime = required_text(st, 4);
  if (!mime) return std::unexpected(mime.error());
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  auto patient = required_text(st, 1);
  if (!patient) return std::unexpected(patient.error());
  auto kind = optional_text(st, 2);
  if (!kind) return std::unexpected(kind.error());
  auto size = required_int(st, 5);
  if (!size) return std::unexpected(size.error());
  auto original = nonempty_text(st, 6);
  if (!original) return std::unexpected(original.error());
  auto title = nonempty_text(st, 7);
  if (!title) return std::unexpected(title.error());
  auto notes = nonempty_text(st, 8);
  if (!notes) return std::unexpected(notes.error());
  auto created = required_int(st, 9);
  if (!created) return std::unexpected(created.error());
  auto user = nonempty_text(st, 10);
  if (!user) return std::unexpected(user.error());

  a.id = std::move(*id);
  a.patient_id = std::move(*patient);
  // A NULL kind is shown as "other".
  a.kind = kind->value_or("other");
  // Availability concerns the blob that would be viewed: the preview if the row has one, otherwise
  // the file itself. A row with a preview can thus be available without its original being looked
  // up. This line and the next read sha and mime, so they must stay ahead of the moves that empty
  // them.
  a.available = blob_exists(blob_root, *preview ? **preview : *sha);
  a.view_mime = *preview ? std::string("image/png") : *mime;
  a.sha256 = std::move(*sha);
  a.mime = std::move(*mime);
  a.size_bytes = *size;
  a.original_name = std::move(*original);
  a.title = std::move(*title);
  a.notes = std::move(*notes);
  a.created_at = *created;
  a.created_by_name = std::move(*user);
  return a;
}

}  // namespace

// The LEFT JOIN keeps attachments whose creating user has no row in users; an inner join would
// drop them. Newest come first, and a patient with no attachments gives an empty vector.
DbResult<std::vector<Attachment>> list_attachments(Connection& conn, const std::filesystem::path& blob_root,
                                                   std::string_view patient_id) {
  auto st = conn.cached(
      "SELECT a.id, a.patient_id, a.kind, a.sha256, a.mime, a.size_bytes, a.original_name, a.title, a.notes, "
      "a.created_at, u.username,\n"
      "                    a.preview_sha256\n"
      "               FROM attachments a LEFT JOIN users u ON u.id = a.created_by_user\n"
      "              WHERE a.patient_id = ?1 AND a.deleted_at IS NULL ORDER BY a.created_at DESC");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<Attachment> out;
  for (;;) {
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto a = read_attachment_row(*st, blob_root);
    if (!a) return std::unexpected(a.error());
    out.push_back(std::move(*a));
  }
}

DbResult<void> update_attachment_meta(WriteTx& tx, std::string_view id, std::string_view title,
                                      const std::optional<std::string>& notes) {
  auto trimmed = one_line_trimmed(title, {"title", kMaxFileTitleChars});
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  // A title that is blank after trimming is an error, whereas blank or absent notes are written as
  // an empty value. Both columns are always written, so a caller changing only the title must pass
  // the current notes too.
  if (trimmed->empty()) return std::unexpected(DbError::validation("title_required"));
  auto r = update_row(tx, "attachments", id, {{"title", std::move(*trimmed)}, {"notes", trimmed_or_null(notes)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
