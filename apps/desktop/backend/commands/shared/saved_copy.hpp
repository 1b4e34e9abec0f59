#pragma once
// A stored file viewed or saved as a copy where the user chooses:
// attachments and clinical images alike.

#include <expected>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/patients/stored_files.hpp"

namespace vx::app {

// The blob to copy and the name the save dialog proposes.
struct CopiedFile {
  std::string hash;
  std::string name;
};

// Behind the session gate: `find` names the file, its blob is read (a blob
// that cannot be read ends the call before any dialog), the save dialog asks
// with no connection held, and the copy is written to a temporary name and
// renamed into place, so a failed write leaves the chosen file as it was
// (`copy_failed` for something that is no file at the chosen name).
// Answers true when saved, false when the dialog was cancelled.
void answer_saved_copy(App& app, Reply reply, std::function<std::expected<CopiedFile, AppError>(Gated&)> find);

// Which table a command's `id` names and the name a saved copy proposes when
// the row has none. An id that no row has is `not_found`.
struct StoredFileKind {
  vx::db::StoredFileTable table;
  const char* default_name;
};

// The row `id` of the command's arguments, live or trashed, answered with the
// bytes to show (its preview or display copy when it has one).
void answer_stored_file_view(App& app, Invocation& call, const StoredFileKind& kind);

// The row `id`'s imported file itself, saved as a copy (answer_saved_copy).
void answer_stored_file_copy(App& app, Invocation& call, const StoredFileKind& kind);

}  // namespace vx::app
