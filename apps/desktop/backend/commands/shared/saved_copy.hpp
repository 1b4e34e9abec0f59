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
// renamed into place, so a failed write leaves the chosen file as it was.
// Answers true when saved, false when the dialog was cancelled.
void answer_saved_copy(App& app, Reply reply, std::function<std::expected<CopiedFile, AppError>(Gated&)> find);

// Which table a command's `id` names, the name a saved copy proposes when the
// row has none, and how a missing row is answered: an attachment's id comes
// only from a listed row, so none is an internal failure with this text; an
// image without a row is `not_found` (nullptr here).
struct StoredFileKind {
  vx::db::StoredFileTable table;
  const char* default_name;
  const char* missing_is_internal;
};

// The row `id` of the command's arguments, live or trashed, answered with the
// bytes to show (its preview or display copy when it has one).
void answer_stored_file_view(App& app, Invocation& call, const StoredFileKind& kind);

// The row `id`'s imported file itself, saved as a copy (answer_saved_copy).
void answer_stored_file_copy(App& app, Invocation& call, const StoredFileKind& kind);

}  // namespace vx::app
