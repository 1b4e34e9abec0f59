#pragma once
// The backup at close: when the settings ask for one on close, closing the
// main window (or SIGTERM and SIGINT, which take the same path) starts a thread
// of its own that runs one automatic backup and then ends the program with
// status 0. A second close while it runs starts a second one, which is refused
// as busy and so ends the program at once.

#include "app/app.hpp"

namespace vx::app {

// Runs the automatic backup (its outcome dropped), then asks the event loop to
// end the program with status 0.
void exit_backup_and_quit(App& app);

// Whether the settings ask for a backup now: store open, an organisation on
// this device, backups enabled with the mode "onClose". Errors read as no.
bool exit_backup_wanted(App& app);

// Starts exit_backup_and_quit on a detached thread; false when no thread
// could be made.
bool start_exit_backup(App& app);

}  // namespace vx::app
