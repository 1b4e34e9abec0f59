#pragma once
// Installing the release the last check found: one install at a time (the
// update state's `installing`), the pre-update backup first, then the
// updater's download, verification and install. Every failure leaves the
// found release, the schedule and the last check as they were.

#include <expected>
#include <functional>

#include "app/app.hpp"
#include "app/app_error.hpp"

namespace vx::app {

// Runs the install and hands its outcome to `done` on a worker thread:
// "update_busy" while another install runs (tested first), "update_none"
// without a found release, "update_not_installed" (recorded in the update
// state) when the updater says this copy cannot be replaced, the backup's
// error, or "update_failed"; both failures with an ERROR line "install failed
// kind=<kind>". A release put in place asks the
// program to restart as the new version before `done` gets success, and
// `installing` then stays set until the process is taken over. The backup and
// the download run on the blocking pool; the update-state lock is held only
// to test and set the flag (with the copy of the release) and to clear it,
// never while logging.
void install_update_now(App& app, std::function<void(std::expected<void, AppError>)> done);

// Starts the install at the close of the main window when one is scheduled,
// a release is held and no install runs; the new version then takes the
// process over, or after a failed install the program ends with status 0.
// False when none is due.
bool spawn_install_on_close(App& app);

}  // namespace vx::app
