#pragma once
// The one process-wide log: a text file `quillora.log` in the logs folder, one
// redacted line per entry, rotated before it would pass 1,000,000 bytes with
// five older generations kept beside it. Every function is thread-safe (one
// global mutex guards the open log) and none ever fails towards its caller.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vx::diag {

enum class LogLevel : std::uint8_t { Info = 1, Warn = 2, Error = 3 };

// A file is rotated before an entry would take it past this many bytes.
inline constexpr std::uint64_t kLogRotateBytes = 1'000'000;
// Generations 1..5 are kept beside the current file (generation 0).
inline constexpr int kLogOldGenerations = 5;
// Length of a `format_log_timestamp` text.
inline constexpr std::size_t kLogTimestampChars = 24;

// Wall clock of the log in milliseconds since the Unix epoch; injectable so
// tests control the timestamps.
using LogClock = std::function<std::uint64_t()>;

// Returns the system clock as whole milliseconds since the Unix epoch (0 before 1970).
std::uint64_t system_now_ms();

// Returns the fixed five-character name written for `level` ("INFO ", "WARN ", "ERROR").
std::string_view log_level_name(LogLevel level);

// Opens (creating as needed) `quillora.log` in `logs_dir` and makes it the log of
// the process, replacing an earlier one. Returns false, changing nothing, when the
// folder or the file cannot be created (a FIFO, a link or a folder at its name is
// never opened or waited on): says so once on stderr and leaves a note in the
// folder, so that the next log that opens starts with a line saying it.
bool init_log(const std::filesystem::path& logs_dir, LogLevel min_level);
// As above, with the clock the entries are stamped with.
bool init_log(const std::filesystem::path& logs_dir, LogLevel min_level, LogClock clock);

// Writes one entry with redacted target and message; dropped silently when the
// log is not open, the level is below the minimum, or the write fails.
void log_write(LogLevel level, std::string_view target, std::string_view message);

// Returns `ms` (milliseconds since the Unix epoch) as YYYY-MM-DDTHH:MM:SS.mmmZ in UTC.
std::string format_log_timestamp(std::uint64_t ms);

// Writes the timestamp of `ms` into `out` (at least 32 bytes) and returns its
// length. Allocates nothing and calls no library function, so a signal handler may use it.
std::size_t format_log_timestamp_to(char* out, std::uint64_t ms) noexcept;

// Returns the path of generation `generation` (0 = current, 1..5 = older files).
std::filesystem::path rotated_log_name(const std::filesystem::path& logs_dir, int generation);

}  // namespace vx::diag
