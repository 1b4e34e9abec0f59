#pragma once
// The stored file of an attachment or a clinical image: which blob to read
// to show it or to save a copy of it. Both tables keep the imported file
// under `sha256` and an optional display copy under `preview_sha256`.

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

enum class StoredFileTable { Attachments, ClinicalImages };

// View: the display copy when there is one, else the imported file.
// SaveCopy: always the imported file, with the name a copy is offered under.
enum class StoredFileUse { View, SaveCopy };

struct StoredFileRef {
  std::string hash;
  std::optional<std::string> name;  // SaveCopy only: coalesce(original_name, title)
};

// The row with `id`, live or in the trash, on the reading connection (held
// for the one statement, so the blob store can take it next). No row, a row
// without its file's hash, or one without a type when it is to be viewed, is
// not_found; any other failure is the database's.
DbResult<StoredFileRef> find_stored_file(Db& db, StoredFileTable table, std::string_view id, StoredFileUse use);

// The hashes a device needs to hold a row's files, each absent when NULL.
struct StoredFileHashes {
  std::optional<std::string> file;
  std::optional<std::string> preview;
};

// The hashes of the live row with `id`, on the reading connection held for
// the one statement; not_found for no live row, a column-type error for a
// hash that is not text.
DbResult<StoredFileHashes> find_live_file_hashes(Db& db, StoredFileTable table, std::string_view id);

}  // namespace vx::db
