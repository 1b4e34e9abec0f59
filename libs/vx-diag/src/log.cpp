#include "vx/diag/log.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "log_internal.hpp"
#include "vx/diag/redact.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::diag {
namespace {

constexpr std::string_view kLogBaseName = "quillora";

// Owns one open file descriptor.
using Fd = vx::platform::UniqueFd;

struct LogState {
  std::filesystem::path logs_dir;
  Fd handle;
  std::uint64_t size = 0;
  LogLevel min_level = LogLevel::Info;
  LogClock clock;
};

struct LogGlobal {
  std::mutex mutex;
  std::optional<LogState> state;
};

LogGlobal& global() {
  static LogGlobal g;
  return g;
}

// Mirrors the current descriptor for the signal path, which must not lock.
std::atomic<int> g_signal_fd{-1};

// Appending descriptor of the current log file; on Linux a file stays
// writable through its descriptor while rotation renames it. A FIFO or a
// link at its name gives no log rather than a start that waits on it.
std::expected<Fd, int> try_open_current(const std::filesystem::path& logs_dir) {
  return vx::platform::open_own_file_for_writing(rotated_log_name(logs_dir, 0), O_APPEND, 0644);
}

Fd open_current(const std::filesystem::path& logs_dir) {
  auto fd = try_open_current(logs_dir);
  return fd ? std::move(*fd) : Fd();
}

std::uint64_t file_length(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Left in the logs folder by a start whose log could not be opened, so that
// the next log that opens says so: its one line is the time and the cause.
constexpr const char* kUnopenedNoteName = "quillora.log.unopened";
constexpr std::size_t kUnopenedNoteMaxBytes = 1024;

std::string unopened_cause(int code) {
  switch (code) {
    case ELOOP: return "a link stands at its name";
    case EISDIR: return "a folder stands at its name";
    case EINVAL: return "something that is not a file (a FIFO, a socket or a device) stands at its name";
    default: return std::generic_category().message(code);
  }
}

// Says once, on stderr, that this run keeps no log, and leaves the note for
// the next start; neither ever waits on what stands at the log's name.
void tell_unopened(const std::filesystem::path& logs_dir, int code, std::uint64_t now_ms) {
  const std::string cause = unopened_cause(code);
  const std::string said = "quillora: the log " + rotated_log_name(logs_dir, 0).string() + " could not be opened (" +
                           cause + "); this run keeps no log\n";
  (void)write_all(STDERR_FILENO, said);
  std::error_code ec;
  if (!std::filesystem::is_directory(logs_dir, ec)) return;
  auto note = vx::platform::open_own_file_for_writing(logs_dir / kUnopenedNoteName, O_TRUNC, 0644);
  if (note) (void)write_all(note->get(), format_log_timestamp(now_ms) + " " + cause);
}

// The note an earlier start left, read and removed; none without one.
std::optional<std::string> take_unopened_note(const std::filesystem::path& logs_dir) {
  const std::filesystem::path path = logs_dir / kUnopenedNoteName;
  auto text = vx::platform::read_file_text(path, "log note", kUnopenedNoteMaxBytes, vx::platform::LinkRule::Refuse);
  // None there, or what is no note of ours, which is left where it is.
  if (!text) return std::nullopt;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return *text;
}

void rotate(LogState& state) {
  std::error_code ignored;
  std::filesystem::remove(rotated_log_name(state.logs_dir, kLogOldGenerations), ignored);
  for (int i = kLogOldGenerations; i >= 1; --i) {
    std::filesystem::rename(rotated_log_name(state.logs_dir, i - 1), rotated_log_name(state.logs_dir, i), ignored);
  }
  Fd fresh = open_current(state.logs_dir);
  if (fresh.get() < 0) return;  // keep writing into the moved file; the next entry retries
  state.handle = std::move(fresh);
  state.size = 0;
  g_signal_fd.store(state.handle.get(), std::memory_order_release);
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

char* put_digits(char* out, std::uint64_t value, int min_width) noexcept {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < min_width) tmp[n++] = '0';
  while (n > 0) *out++ = tmp[--n];
  return out;
}

}  // namespace

namespace detail {
int log_fd_for_signal() noexcept { return g_signal_fd.load(std::memory_order_acquire); }
}  // namespace detail

std::uint64_t system_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "INFO ";
    case LogLevel::Warn: return "WARN ";
    case LogLevel::Error: return "ERROR";
  }
  return "ERROR";
}

bool init_log(const std::filesystem::path& logs_dir, LogLevel min_level) {
  return init_log(logs_dir, min_level, system_now_ms);
}

bool init_log(const std::filesystem::path& logs_dir, LogLevel min_level, LogClock clock) {
  if (!clock) clock = system_now_ms;
  std::error_code ec;
  std::filesystem::create_directories(logs_dir, ec);
  if (ec) {
    tell_unopened(logs_dir, ec.value(), clock());
    return false;
  }
  auto opened = try_open_current(logs_dir);
  if (!opened) {
    tell_unopened(logs_dir, opened.error(), clock());
    return false;
  }
  Fd handle = std::move(*opened);
  LogState state;
  state.logs_dir = logs_dir;
  state.size = file_length(handle.get());
  state.handle = std::move(handle);
  state.min_level = min_level;
  state.clock = std::move(clock);

  LogGlobal& g = global();
  std::optional<LogState> previous;
  {
    std::lock_guard lock(g.mutex);
    previous = std::move(g.state);
    g.state = std::move(state);
    g_signal_fd.store(g.state->handle.get(), std::memory_order_release);
  }
  if (auto note = take_unopened_note(logs_dir)) {
    log_write(LogLevel::Warn, "app",
              "the log could not be opened at an earlier start (" + *note + "); that run kept no log");
  }
  return true;  // `previous` closes its file here, outside the lock
}

void log_write(LogLevel level, std::string_view target, std::string_view message) {
  LogGlobal& g = global();
  std::lock_guard lock(g.mutex);
  if (!g.state || static_cast<int>(level) < static_cast<int>(g.state->min_level)) return;
  LogState& state = *g.state;
  try {
    std::string line = format_log_timestamp(state.clock());
    line.push_back(' ');
    line.append(log_level_name(level));
    line.push_back(' ');
    line.append(redact_log_text(target));
    line.push_back(' ');
    line.append(redact_log_text(message));
    line.push_back('\n');

    if (state.size + line.size() > kLogRotateBytes) rotate(state);
    if (write_all(state.handle.get(), line)) state.size += line.size();
  } catch (...) {
    // Logging never fails towards its caller; an entry that cannot be built is dropped.
  }
}

std::size_t format_log_timestamp_to(char* out, std::uint64_t ms) noexcept {
  const std::uint64_t millis = ms % 1000;
  const std::uint64_t secs = ms / 1000;
  const std::uint64_t day_secs = secs % 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(static_cast<std::int64_t>(secs / 86400), year, month, day);
  char* p = out;
  p = put_digits(p, static_cast<std::uint64_t>(year), 4);
  *p++ = '-';
  p = put_digits(p, month, 2);
  *p++ = '-';
  p = put_digits(p, day, 2);
  *p++ = 'T';
  p = put_digits(p, day_secs / 3600, 2);
  *p++ = ':';
  p = put_digits(p, day_secs / 60 % 60, 2);
  *p++ = ':';
  p = put_digits(p, day_secs % 60, 2);
  *p++ = '.';
  p = put_digits(p, millis, 3);
  *p++ = 'Z';
  return static_cast<std::size_t>(p - out);
}

std::string format_log_timestamp(std::uint64_t ms) {
  char buf[32];
  return std::string(buf, format_log_timestamp_to(buf, ms));
}

std::filesystem::path rotated_log_name(const std::filesystem::path& logs_dir, int generation) {
  std::string name(kLogBaseName);
  if (generation > 0) {
    name.push_back('.');
    name.append(std::to_string(generation));
  }
  name.append(".log");
  return logs_dir / name;
}

}  // namespace vx::diag
