#pragma once
// The native file dialogs: open one or several files, choose a folder, save a
// file. With QUILLORA_DIALOGS set they answer from a scripted queue (tests);
// otherwise zenity shows them when a display is present. QUILLORA_DIALOGS_LOG
// names a file that receives one JSON line per request. Each call blocks until
// the user answers; calls may come from several threads at once. A dialog
// records nothing in the desktop's list of recently used files: zenity runs
// with GTK's recent-files setting turned off for it alone, through a settings
// folder of its own placed first in XDG_CONFIG_DIRS (the user's own
// settings.ini and a desktop's settings daemon still have the last word).

#include <expected>
#include <string>
#include <vector>

namespace vx::platform {

enum class DialogKind { OpenFile, OpenFiles, Folder, SaveFile };

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
  std::string routine;                 // the calling routine's name, for the request log
  DialogKind kind = DialogKind::OpenFile;
  std::string title;
  std::string default_name;            // save dialogs only; empty for none
  std::vector<DialogFilter> filters;   // at most one in practice
  // The interface's language ("ar" or "en") for the dialog's own words (its
  // buttons, places and default title); empty leaves the computer's.
  std::string language = {};
};

// What the user chose: `cancelled` with no entries, or the chosen entries in
// the order the dialog reported them. An entry is whatever the dialog handed
// back and need not be a file-system path (a scripted entry that is not a
// text arrives as an empty text); callers check each one.
struct DialogAnswer {
  bool cancelled = true;
  std::vector<std::string> entries;
};

struct DialogError {
  std::string text;
};

// Shows the dialog and waits for the answer. Fails when the dialog program
// cannot run, when it fails, or when the scripted queue cannot be read.
std::expected<DialogAnswer, DialogError> show_dialog(const DialogRequest& request);

// Tells the user of a failure in a message box (zenity --error) and waits
// until it is dismissed. With QUILLORA_DIALOGS_LOG set the request is logged
// (routine "error_message", the text as the title); with QUILLORA_DIALOGS set
// no box is shown. Fails when zenity cannot run.
std::expected<void, DialogError> show_error_message(const std::string& title, const std::string& text);

}  // namespace vx::platform
