/*
 * Finds the content hashes behind an attachment or a clinical image by row id. find_stored_file
 * gives one hash for a given use and also resolves soft-deleted rows, while find_live_file_hashes
 * gives both the file's and the preview's hash and accepts live rows only. Both hold a reader
 * connection until they return.
 */
#include "vx/db/patients/stored_files.hpp"

#include "vx/db/store/column_read.hpp"

namespace vx::db {

namespace {

// Fixed statements per table and use: no name from outside reaches the SQL.
const char* statement_of(StoredFileTable table, StoredFileUse use) {
  // The third column depends on the use: the preview's hash for a view, otherwise a name, with
  // original_name preferred over title. find_stored_file must read it by the same test.
  const bool view = use == StoredFileUse::View;
  switch (table) {
    case StoredFileTable::Attachments:
      return view ? "SELECT sha256, mime, preview_sha256 FROM attachments WHERE id = ?1"
                  : "SELECT sha256, mime, coalesce(original_name, title) FROM attachments WHERE id = ?1";
    case StoredFileTable::ClinicalImages:
      return view ? "SELECT sha256, mime, preview_sha256 FROM clinical_images WHERE id = ?1"
                  : "SELECT sha256, mime, coalesce(original_name, title) FROM clinical_images WHERE id = ?1";
  }
  return "";
}

const char* hashes_statement_of(StoredFileTable table) {
  switch (table) {
    case StoredFileTable::Attachments:
      return "SELECT sha256, preview_sha256 FROM attachments WHERE id = ?1 AND deleted_at IS NULL";
    case StoredFileTable::ClinicalImages:
      return "SELECT sha256, preview_sha256 FROM clinical_images WHERE id = ?1 AND deleted_at IS NULL";
  }
  return "";
}

}  // namespace

DbResult<StoredFileRef> find_stored_file(Db& db, StoredFileTable table, std::string_view id, StoredFileUse use) {
  auto conn = db.lock_reader();
  auto st = conn->cached(statement_of(table, use));
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  const bool view = use == StoredFileUse::View;
  // A row without a hash counts as not found. A missing mime matters only for a view: with a hash
  // but no mime, View gets not_found and any other use still gets the file.
  if (!*row || st->column_is_null(0) || (view && st->column_is_null(1))) return std::unexpected(DbError::not_found());
  StoredFileRef out{st->column_text(0), std::nullopt};
  if (!st->column_is_null(2)) {
    // For a view the preview's hash replaces the file's own; without a preview the file's own hash
    // stays.
    if (view) out.hash = st->column_text(2);
    else out.name = st->column_text(2);
  }
  return out;
}

DbResult<StoredFileHashes> find_live_file_hashes(Db& db, StoredFileTable table, std::string_view id) {
  auto conn = db.lock_reader();
  auto st = conn->prepare(hashes_statement_of(table));
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = column_read::step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::not_found());
  // Unlike find_stored_file, a live row with no file hash is not refused here; the caller gets an
  // empty value and must check it.
  auto file = column_read::optional_text(*st, 0);
  if (!file) return std::unexpected(file.error());
  auto preview = column_read::optional_text(*st, 1);
  if (!preview) return std::unexpected(preview.error());
  return StoredFileHashes{std::move(*file), std::move(*preview)};
}

}  // namespace vx::db
