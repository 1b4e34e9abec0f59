#pragma once
// What the crash hook's signal path needs of the log: the open descriptor of
// the current file, readable without the log's mutex.

namespace vx::diag::detail {

// Returns the descriptor of the current log file, or -1 when the log is not open.
// Async-signal-safe.
int log_fd_for_signal() noexcept;

}  // namespace vx::diag::detail
