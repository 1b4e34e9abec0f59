/*
 * Records failures that reach ordinary C++ code, through `fatal` or the terminate handler, and
 * reads the last record back later. Both ways in mark the crash as recorded first, so that the
 * SIGABRT of the final abort does not make the signal handler write a second note.
 * `write_crash_note` then writes the note, `last-crash.json` and the pruned folder in that order,
 * each step depending on the one before, and tries the log entry whatever became of them. The
 * failure message is reduced to a fixed kind label and goes no further. The configuration is
 * published through an atomic pointer; while it is null the note is skipped and the process still
 * aborts.
 */
#include "vx/diag/crash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>

#include "crash_internal.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/diag/redact.hpp"
#include "vx/diag/stack_trace.hpp"
#include "vx/diag/thread_name.hpp"

namespace vx::diag {
namespace {

// The first row whose prefix begins the message decides the label, so a more specific prefix must
// stand above a shorter one. "attempt to divide by zero" matches "attempt to" and becomes
// "arithmetic overflow".
struct KindRow {
  std::string_view prefix;
  std::string_view label;
};

// The beginnings of the messages our own failure checks raise.
constexpr KindRow kKindTable[] = {
    {"called `Option::unwrap()` on a `None` value", "unwrap on none"},
    {"called `Result::unwrap()` on an `Err` value", "unwrap on err"},
    {"index out of bounds", "index out of bounds"},
    {"attempt to", "arithmetic overflow"},
    {"already borrowed", "already borrowed"},
    {"already mutably borrowed", "already borrowed"},
    {"explicit panic", "explicit panic"},
    {"assertion", "assertion failed"},
    {"byte index", "string index"},
};

// The hook's configuration; set at install and kept for the life of the process.
std::atomic<const CrashHookConfig*> g_hook{nullptr};
std::terminate_handler g_previous_terminate = nullptr;

// Without a hook, or after it, a fatal failure says where it happened on
// stderr (never its message, which may hold data) and aborts.
[[noreturn]] void default_fatal_action(std::string_view kind, std::string_view location, std::string_view thread) {
  std::string text = "fatal error on thread " + std::string(thread) + " at " + std::string(location) + ": " +
                     std::string(kind) + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
  std::abort();
}

// No message is at hand here, so the kind becomes "panic" and the location is the fixed text
// "std::terminate". The abort is reached only when there was no earlier handler or it returned.
[[noreturn]] void crash_terminate_handler() {
  detail::mark_crash_recorded();
  if (const CrashHookConfig* hook = g_hook.load(std::memory_order_acquire)) {
    write_crash_note(*hook, CrashFailure{std::nullopt, "std::terminate", current_thread_name()});
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// Checks `last-crash.json` member by member, so that a repeated member, an
// atMs of the wrong kind or a missing member is refused rather than patched.
class LastCrashReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // 0xF means that all four member bits are set; `done_` makes sure the outermost object was also
  // closed.
  std::optional<CrashInfo> result() const {
    if (failed_ || !done_ || seen_ != 0xF) return std::nullopt;
    return info_;
  }

  bool null() override { return value(Kind::Other); }
  bool boolean(bool) override { return value(Kind::Other); }
  // A negative number is passed on as Other instead of failing at once: it is refused for atMs but
  // does no harm in a member this reader does not know.
  bool number_integer(number_integer_t v) override {
    if (v < 0) return value(Kind::Other);
    number_ = static_cast<std::uint64_t>(v);
    return value(Kind::Unsigned);
  }
  bool number_unsigned(number_unsigned_t v) override {
    number_ = v;
    return value(Kind::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::Other); }
  bool string(string_t& v) override {
    text_ = std::move(v);
    return value(Kind::String);
  }
  bool binary(binary_t&) override { return value(Kind::Other); }
  // At depth 1 a nested object is the value of a member, so it is checked like one: it is refused
  // for the four known names and skipped for others. The outermost object arrives at depth 0 and
  // needs no such check.
  bool start_object(std::size_t) override {
    if (depth_ == 1 && !value(Kind::Other)) return false;
    ++depth_;
    return true;
  }
  // Keys of nested objects are ignored, so a "file" inside an unknown member cannot pass for the
  // top-level one.
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 0) done_ = true;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail();
    if (depth_ == 1 && !value(Kind::Other)) return false;
    ++depth_;
    return true;
  }
  // Cannot finish the document: an array at depth 0 is refused when it starts, so this never
  // brings the depth to 0.
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return fail(); }

 private:
  enum class Kind { Unsigned, String, Other };

  // Returning false makes the parser stop, and `failed_` keeps `result` empty whatever was read
  // before.
  bool fail() {
    failed_ = true;
    return false;
  }

  // A value at depth 1 belongs to the member named by the last key; deeper
  // values are inside a member of another name and do not matter.
  bool value(Kind kind) {
    if (depth_ == 0) return fail();  // the document must be an object
    if (depth_ != 1) return true;
    int bit = -1;
    if (key_ == "atMs") bit = 0;
    else if (key_ == "file") bit = 1;
    else if (key_ == "location") bit = 2;
    else if (key_ == "message") bit = 3;
    if (bit < 0) return true;
    // Each known member owns one bit: after atMs and file `seen_` is 3, and a second atMs finds
    // bit 0 set and fails.
    if (seen_ & (1u << bit)) return fail();
    seen_ |= 1u << bit;
    if (bit == 0) {
      if (kind != Kind::Unsigned) return fail();
      info_.at_ms = number_;
      return true;
    }
    if (kind != Kind::String) return fail();
    (bit == 1 ? info_.file : bit == 2 ? info_.location : info_.message) = std::move(text_);
    return true;
  }

  int depth_ = 0;
  bool done_ = false;
  bool failed_ = false;
  unsigned seen_ = 0;
  std::string key_;
  // `text_` and `number_` hold the latest scalar only until `value` has matched it to the current
  // key.
  std::string text_;
  std::uint64_t number_ = 0;
  CrashInfo info_;
};

}  // namespace

namespace detail {

// The lines are views into `text`, which must outlive them. "a\r\n\nb" gives "a", "" and "b":
// empty lines are kept, so callers may rely on line positions.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, feed - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

// Redaction goes line by line because `redact_log_text` bounds the length of its result; applied
// to the whole trace it would cut it after a few frames.
std::string scrub_trace(std::string_view trace) {
  const auto lines = split_lines(trace);
  std::string out;
  const std::size_t n = std::min(lines.size(), kCrashTraceLines);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out.push_back('\n');
    out.append(redact_log_text(lines[i]));
  }
  return out;
}

std::string crash_note_text(std::string_view version, std::uint64_t at_ms, std::string_view thread,
                            std::string_view location, std::string_view kind, std::string_view scrubbed_trace) {
  std::string note = "Quillora crash note\n";
  note.append("version: ").append(version).push_back('\n');
  note.append("time: ").append(format_log_timestamp(at_ms)).push_back('\n');
  note.append("thread: ").append(thread).push_back('\n');
  note.append("location: ").append(location).push_back('\n');
  note.append("kind: ").append(kind).push_back('\n');
  note.append("\nbacktrace (symbols only, scrubbed):\n");
  note.append(scrubbed_trace).push_back('\n');
  return note;
}

bool write_whole_file(const std::filesystem::path& path, std::string_view text) {
  auto opened = vx::platform::open_own_file_for_writing(path, O_TRUNC, 0644);
  if (!opened) return false;
  vx::platform::UniqueFd fd = std::move(*opened);
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    // A signal that interrupts the write before any byte is no failure; the same rest is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The close comes first in the condition so that it runs even after a failed write, and an error
  // reported only at close counts as a failure too.
  return fd.close() == 0 && ok;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto text = vx::platform::read_file_text(path, "diagnostic file", kDiagFileMaxBytes, vx::platform::LinkRule::Refuse);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool write_last_crash(const std::filesystem::path& logs_dir, const CrashInfo& info) {
  nlohmann::ordered_json j;
  j["atMs"] = info.at_ms;
  j["file"] = info.file;
  j["location"] = info.location;
  j["message"] = info.message;
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw.
  const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return write_whole_file(logs_dir / kLastCrashFileName, text);
}

bool prune_crash_notes(const std::filesystem::path& crash_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(crash_dir, ec);
  if (ec) return false;
  std::vector<std::filesystem::path> entries;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // Name order is age order as long as the times have equally many digits, which holds for
  // 13-digit milliseconds from 2001 to 2286. Anything else in the folder is sorted and counted
  // with the notes.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });
  // Written as a sum because `entries.size() - kCrashNotesKept` would wrap around when there are
  // fewer entries than that.
  for (std::size_t i = 0; i + kCrashNotesKept < entries.size(); ++i) {
    std::filesystem::remove(entries[i], ec);  // a failure still takes the entry off the list
  }
  return true;
}

}  // namespace detail

std::string_view crash_kind_label(std::optional<std::string_view> message) {
  const std::string_view text = message.value_or("panic");
  for (const KindRow& row : kKindTable) {
    if (text.starts_with(row.prefix)) return row.label;
  }
  return "panic";
}

// Cuts at the last separator of either kind, so no folder of the build machine gets into the
// record: "src/sync/push.cpp" and 42 give "push.cpp:42".
std::string crash_location(std::string_view file, std::uint32_t line) {
  const std::size_t cut = file.find_last_of("/\\");
  std::string out(cut == std::string_view::npos ? file : file.substr(cut + 1));
  out.push_back(':');
  out.append(std::to_string(line));
  return out;
}

// `note_time` takes the time back out of this name, and pruning relies on its order.
std::string crash_note_file_name(std::uint64_t at_ms) { return "crash-" + std::to_string(at_ms) + ".txt"; }

void write_crash_note(const CrashHookConfig& config, const CrashFailure& failure) {
  const std::string_view kind = crash_kind_label(failure.message);
  try {
    const std::uint64_t at_ms = config.clock ? config.clock() : system_now_ms();
    const std::filesystem::path crash_dir = config.logs_dir / kCrashFolderName;
    std::error_code ec;
    std::filesystem::create_directories(crash_dir, ec);
    if (!ec) {
      const std::string trace = config.capture_stack ? config.capture_stack() : capture_stack_trace();
      const std::string file = crash_note_file_name(at_ms);
      const std::string note = detail::crash_note_text(config.version, at_ms, failure.thread_name, failure.location,
                                                       kind, detail::scrub_trace(trace));
      // The record is written only once the note it names exists, and old notes go only after both
      // succeeded.
      if (detail::write_whole_file(crash_dir / file, note) &&
          detail::write_last_crash(config.logs_dir, CrashInfo{at_ms, file, failure.location, std::string(kind)})) {
        detail::prune_crash_notes(crash_dir);
      }
    }
  } catch (...) {
    // The hook swallows its own failures; the log entry below is still written.
  }
  try {
    std::string message(kind);
    message.append(" at ").append(failure.location).append(" thread=").append(failure.thread_name);
    log_write(LogLevel::Error, "panic", message);
  } catch (...) {
  }
}

std::optional<CrashInfo> read_last_crash(const std::filesystem::path& logs_dir) {
  const auto text = detail::read_whole_file(logs_dir / kLastCrashFileName);
  if (!text) return std::nullopt;
  LastCrashReader reader;
  try {
    // Syntax errors arrive through `parse_error`, so the return value can be ignored: `result` is
    // empty after any failure.
    nlohmann::json::sax_parse(*text, &reader);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return reader.result();
}

void install_crash_hook(const std::filesystem::path& logs_dir, std::string_view version) {
  // The configuration lives for the life of the process; a second install
  // replaces it and leaves the earlier one in place for a thread still reading it.
  auto* config = new CrashHookConfig{logs_dir, std::string(version), {}, {}};
  const CrashHookConfig* before = g_hook.exchange(config, std::memory_order_acq_rel);
  // Only the first install takes over the terminate handler. A second `set_terminate` would hand
  // back our own handler as the previous one, and it would then call itself without end.
  if (before == nullptr) {
    g_previous_terminate = std::set_terminate(crash_terminate_handler);
  }
  // Takes effect once per process: after a second install the signal path still uses the folder
  // and version of the first.
  detail::install_signal_hook(logs_dir, version);
}

void fatal(std::string_view message, std::source_location where) {
  // Marked before the note is begun, so a fatal signal raised while writing it goes straight to
  // the previous handler.
  detail::mark_crash_recorded();
  const std::string location = crash_location(where.file_name(), where.line());
  const std::string thread = current_thread_name();
  if (const CrashHookConfig* hook = g_hook.load(std::memory_order_acquire)) {
    write_crash_note(*hook, CrashFailure{message, location, thread});
  }
  default_fatal_action(crash_kind_label(message), location, thread);
}

}  // namespace vx::diag
