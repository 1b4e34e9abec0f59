#pragma once
// The update check: asks the updater for a newer release and records the
// outcome in the update state (found, none, or failed as "update_signature"
// when the release does not verify, else "update_offline", with a WARN line
// of its kind; with a release found, whether this copy can
// install it), and the status answer built from that state.
// The update-state lock is held only to read or write fields; the check's log
// lines are written under it.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "state/app_state.hpp"
#include "updater/updater.hpp"

namespace vx::app {

// The time-out of the updater's requests.
inline constexpr std::chrono::seconds kUpdaterTimeout{20};

// A copy of the update state as the commands answer it, taken under its lock.
UpdateStatus update_status_snapshot(App& app);

// The notes of a release for English and Arabic: the `en` and `ar` string
// members of a notes text that is a JSON object (empty where not a string),
// otherwise the whole text for both; none gives two empty notes.
struct ReleaseNotes {
  std::string en;
  std::string ar;
};
ReleaseNotes split_release_notes(const std::optional<std::string>& notes);

// What one check ended in: a release (non-null), no newer release (null), or
// a failure's text.
using CheckOutcome = std::expected<std::shared_ptr<const ReleaseHandle>, std::string>;

// Records `outcome` of a check that started at `start_ms`, under the lock.
void record_check_outcome(AppState& state, std::int64_t start_ms, const CheckOutcome& outcome);

// Records whether the updater can install here (its cannot_install), under
// the lock.
void record_installed(AppState& state, bool installed);

// Runs the check and hands its answer to `done` on a worker thread. When the
// updater is not configured it answers at once with no request and no change.
// The network work runs on the blocking pool with no lock held.
void check_for_update(App& app, std::function<void(UpdateStatus)> done);

}  // namespace vx::app
