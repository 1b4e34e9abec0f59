#pragma once
// The calling thread's name as the crash hook's signal path reads it:
// no allocation, no lock.

namespace vx::diag::detail {

// Returns the calling thread's name (as `current_thread_name`). Async-signal-safe.
const char* thread_name_for_signal() noexcept;

// Returns the same name already redacted for a log entry. Async-signal-safe.
const char* redacted_thread_name_for_signal() noexcept;

}  // namespace vx::diag::detail
