#pragma once
// A stored file saved as a copy where the user chooses: attachments and
// clinical images alike.

#include <expected>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/gate.hpp"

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

}  // namespace vx::app
