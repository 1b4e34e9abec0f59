#pragma once
// The diagnostic report's collector: one pass over the running program, the
// computer, the store, the update state and the log folder, filling the
// record the report writer turns into JSON. It never fails and writes no log
// line: a source that cannot be read leaves its fields at their defaults. It
// checks no session (its callers do). Blocking (files, the store, a process):
// run it on the blocking pool. Takes the reading connection, the
// organisation lock, the sync scheduler's locks (status, then schedule) and
// the update lock one group at a time, never two groups together.

#include <cstdint>
#include <filesystem>
#include <string>

#include "state/app_state.hpp"
#include "vx/diag/report.hpp"
#include "vx/platform/chromium.hpp"

namespace vx::app {

// `browser` is the Chromium whose version the report names.
vx::diag::DiagnosticFacts build_diagnostic_report(AppState& state,
                                                   const std::string& browser = vx::platform::kChromiumPath);

// The size of the store's file `file` in whole mebibytes (its write-ahead
// log not counted), 0 when it cannot be read.
std::uint64_t database_size_mb(const std::filesystem::path& file);

// The report of `state` as the JSON text of the report writer.
std::string diagnostic_report_json(AppState& state);

}  // namespace vx::app
