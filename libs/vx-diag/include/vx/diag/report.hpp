#pragma once
// The diagnostic report: one JSON document describing the installation for
// support (versions, machine, database, sync and backup state, the last crash,
// crash note extracts and the log tail). The caller collects the facts; this
// module turns them into the document and reads the log and notes back. Pure
// functions over their inputs and files; safe from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/diag/crash.hpp"

namespace vx::diag {

// Lines of the log kept in the report, and lines of each crash note extract.
inline constexpr std::size_t kLogTailLines = 300;
inline constexpr std::size_t kCrashExcerptLines = 40;

struct SyncFacts {
  bool online = false;
  std::optional<std::uint64_t> last_run_at_ms;
  std::optional<std::string> last_status;
  std::optional<std::string> last_error_code;
  std::uint32_t quarantined_batches = 0;
};

struct BackupFacts {
  std::optional<std::uint64_t> last_success_at_ms;
  std::optional<std::string> last_error_code;
};

// The builder's input; member names are the document's JSON names.
struct DiagnosticFacts {
  std::uint32_t format = 1;
  std::string generated_at;  // `format_log_timestamp`
  std::string app_version;
  std::string os;
  std::optional<std::string> webview;
  std::optional<std::uint64_t> ram_mb;
  std::int64_t schema_version = 0;
  std::optional<std::string> org_id;
  std::string device_id;
  std::uint64_t db_size_mb = 0;
  std::map<std::string, std::uint64_t> counts;
  std::optional<SyncFacts> sync;
  std::optional<BackupFacts> backup;
  std::optional<std::string> pending_update;
  std::optional<std::string> last_migration_failure;
  std::optional<CrashInfo> crash;           // `read_last_crash`
  std::vector<std::string> crash_notes;     // `crash_note_excerpts`
  std::vector<std::string> log_tail;        // `read_log_tail`
};

// Returns the document: every string redacted, members in byte order at every
// depth, two-space indentation. Returns the empty text if it cannot be written.
std::string build_diagnostic_report_json(const DiagnosticFacts& facts);

// Returns the last 300 lines of the log files in `logs_dir`, oldest first, each
// redacted and filtered; unreadable files are skipped.
std::vector<std::string> read_log_tail(const std::filesystem::path& logs_dir);

// Returns `line` with each space-separated token that holds a capital letter
// replaced by "*", keeping UUIDs, log timestamps and short all-capital words.
std::string filter_log_tail(std::string_view line);

// Returns the first 40 lines of each readable crash note in `logs_dir`/crash,
// in name order; empty when the folder cannot be listed.
std::vector<std::string> crash_note_excerpts(const std::filesystem::path& logs_dir);

}  // namespace vx::diag
