#pragma once
// The start-up routine that the shell runs once on the main thread, after the
// main window exists and before any command or window event is delivered:
// the data folder's migrations, the log and the crash hook, the start lines,
// the application state (registered with the App), the record of a restore
// applied at this start, the store's maintenance on the blocking pool, and
// the sweep of killed writers' working files on a thread of its own (a
// WorkingSweep registered with the App). It never fails.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "lifecycle/state_init.hpp"
#include "updater/startup_update_task.hpp"

namespace vx::app {

struct SetupOptions {
  // Its migration member is filled in by the routine; tests set the clocks,
  // the cloud client and a restore that stops part way.
  InitOptions init;
  // The crash hook is the process's, installed once; tests that start many
  // times in one process leave it out.
  bool install_crash_hook = true;
  // How the background update task waits; none: on the blocking pool.
  UpdateTaskSleep update_sleep;
  // Runs on the working-file sweep's thread before it sweeps; tests hold it there.
  std::function<void()> before_sweep;
};

// Runs the routine for `data_folder`.
void setup_app(App& app, const std::filesystem::path& data_folder, SetupOptions options = {});

// The start line's message: "start version=<version> os=linux".
std::string start_line(const std::string& version);

// The warning line for a doctors' page address the environment gives
// (QUILLORA_DOCTORS_PAGE_URL) that is refused, written once at start; none
// when it is unset, empty or taken.
std::optional<std::string> refused_doctors_page_line(const char* env_page);

// Writes the audit row of a restore applied at this start from
// restore-applied.json and deletes the marker; leaves it for a later start
// while the store is closed, the device has no organisation or the write fails.
void record_applied_restore(AppState& state);

}  // namespace vx::app
