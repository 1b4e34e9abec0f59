// The crash hook for fatal signals. A signal handler may only make
// async-signal-safe calls, so it writes a reduced note (the fixed header and
// raw module-relative frame offsets) into the crash folder and the log entry
// straight to the log's descriptor; the next start names the frames, writes
// `last-crash.json` and prunes (`complete_pending_crash_notes`).

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "crash_internal.hpp"
#include "log_internal.hpp"
#include "thread_name_internal.hpp"
#include "vx/diag/crash.hpp"
#include "vx/diag/stack_trace.hpp"
#include "vx/platform/signal_stack.hpp"

namespace vx::diag {
namespace {

// The position of a signal here is also its index in `SignalHook::previous`.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kSignalCount = std::size(kFatalSignals);
// Frames saved by the signal path; the note keeps at most 60 trace lines anyway.
constexpr int kSignalFrames = 64;
// Modules loaded at install time; later dlopen'ed ones show as unknown frames.
constexpr int kMaxModules = 256;
// Includes the terminating zero; `collect_module` leaves out a module whose path does not fit.
constexpr std::size_t kModulePathMax = 1024;
constexpr std::size_t kVersionMax = 128;

// The file a module was loaded from, so the next start can tell whether it
// still is the same binary before naming offsets from it.
struct ModuleRecord {
  // `bias` is what the loader added to the link-time addresses, and `lo` to `hi` (exclusive) is
  // the range the module covers. With a bias of 0x7f0000000000, the address 0x7f0000001234 is
  // saved as offset 0x1234, which still has a meaning after the process has ended.
  std::uintptr_t bias = 0;
  std::uintptr_t lo = 0;
  std::uintptr_t hi = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t size = 0;
  std::int64_t mtime_s = 0;
  std::int64_t mtime_ns = 0;
  char path[kModulePathMax] = {};
};

// Filled once at install, read only by the handler.
struct SignalHook {
  struct sigaction previous[kSignalCount] = {};
  // Opened at install so that the handler can reach the crash folder with `openat` and need not
  // build a path. When it stays -1 no note is written, but the log entry still is.
  int logs_fd = -1;
  char version[kVersionMax] = {};
  ModuleRecord modules[kMaxModules];
  int module_count = 0;
};

// Set before the handlers are registered and never changed afterwards, so the handler reads it
// without a lock.
SignalHook* g_signal_hook = nullptr;
// Shared by the signal path, `fatal` and the terminate handler: whichever sets it first records
// the crash.
std::atomic<bool> g_crash_recorded{false};

// Fixed-size output buffer for the signal path: appends without allocating
// and flushes with write(2).
class SignalWriter {
 public:
  explicit SignalWriter(int fd) : fd_(fd) {}
  // Text still in the buffer reaches the file only here, so a writer must go out of scope before
  // its descriptor is closed.
  ~SignalWriter() { flush(); }
  SignalWriter(const SignalWriter&) = delete;
  SignalWriter& operator=(const SignalWriter&) = delete;

  SignalWriter& put(std::string_view s) {
    for (char c : s) {
      // Longer texts go out in pieces of the buffer's size; nothing is cut.
      if (len_ == sizeof buf_) flush();
      buf_[len_++] = c;
    }
    return *this;
  }
  SignalWriter& put_dec(std::uint64_t v) {
    // Enough for the longest values: 20 digits in decimal, 16 in hexadecimal. `to_chars` neither
    // allocates nor looks at the locale, unlike the printf family.
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    return put(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
  }
  SignalWriter& put_sdec(std::int64_t v) {
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    return put(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
  }
  SignalWriter& put_hex(std::uint64_t v) {
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v, 16);
    return put("0x").put(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
  }
  void flush() {
    std::size_t done = 0;
    while (fd_ >= 0 && done < len_) {
      const ssize_t n = ::write(fd_, buf_ + done, len_ - done);
      if (n < 0 && errno == EINTR) continue;
      // The rest is given up on an error, since a handler has nobody to report it to; the buffer
      // is emptied all the same so that later text still has room.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    len_ = 0;
  }

 private:
  int fd_;
  char buf_[2048];
  std::size_t len_ = 0;
};

const char* signal_location(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

// An arithmetic signal is an integer division by zero, the failure our own
// checks report as "attempt to divide by zero"; the others carry no text.
std::string_view signal_kind(int sig) {
  // SIGFPE thus becomes "arithmetic overflow" and the other signals "panic". The lookup only
  // compares views of constant text and allocates nothing, which is why the handler may call it.
  return crash_kind_label(sig == SIGFPE ? std::optional<std::string_view>("attempt to divide by zero") : std::nullopt);
}

std::uint64_t realtime_ms() noexcept {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // A clock set before 1970 gives 0, as in `system_now_ms`. Otherwise 5 s and 123,456,789 ns give
  // 5123.
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
}

int module_of(const SignalHook& hook, std::uintptr_t addr) {
  for (int i = 0; i < hook.module_count; ++i) {
    if (addr >= hook.modules[i].lo && addr < hook.modules[i].hi) return i;
  }
  return -1;
}

// Writes the header of a finished note, then the marker, one line for each module that occurs in
// the stack, and the raw frames. Everything lives on the stack or in the hook, because the heap
// may be the very thing that is broken.
void write_reduced_note(const SignalHook& hook, int crash_fd, std::uint64_t at_ms, int sig) {
  char name[48];
  {
    char* p = name;
    const std::string_view prefix = "crash-";
    p = std::copy(prefix.begin(), prefix.end(), p);
    // The longest number has 20 digits and ends at position 26, so the limit of 30 is never met
    // and the suffix with its zero fits in the 48 bytes.
    p = std::to_chars(p, name + 30, at_ms).ptr;
    const std::string_view suffix = ".txt";
    p = std::copy(suffix.begin(), suffix.end(), p);
    *p = '\0';
  }
  const int fd = ::openat(crash_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;

  void* frames[kSignalFrames];
  const int n = ::backtrace(frames, kSignalFrames);
  // A first pass over the frames finds the modules they need, so that the note need not list every
  // loaded library.
  bool used[kMaxModules] = {};
  for (int i = 1; i < n; ++i) {
    const int m = module_of(hook, reinterpret_cast<std::uintptr_t>(frames[i]));
    if (m >= 0) used[m] = true;
  }

  {
    char stamp[32];
    const std::size_t stamp_len = format_log_timestamp_to(stamp, at_ms);
    // The block around the writer ends before the descriptor is closed, which lets the destructor
    // flush into an open file.
    SignalWriter w(fd);
    w.put("Quillora crash note\nversion: ").put(hook.version);
    w.put("\ntime: ").put(std::string_view(stamp, stamp_len));
    w.put("\nthread: ").put(detail::thread_name_for_signal());
    w.put("\nlocation: ").put(signal_location(sig));
    w.put("\nkind: ").put(signal_kind(sig));
    w.put("\n\nbacktrace (symbols only, scrubbed):\n").put(detail::kPendingFramesMarker).put("\n");
    // Module lines come before the frames because `complete_note` looks up each index as it reads
    // the frame.
    for (int m = 0; m < hook.module_count; ++m) {
      if (!used[m]) continue;
      const ModuleRecord& r = hook.modules[m];
      w.put("module ").put_dec(static_cast<std::uint64_t>(m)).put(" ").put_dec(r.dev).put(" ").put_dec(r.ino);
      // The path stands last because it may contain spaces; the reader takes the whole rest of the
      // line for it.
      w.put(" ").put_sdec(r.size).put(" ").put_sdec(r.mtime_s).put(" ").put_sdec(r.mtime_ns).put(" ").put(r.path);
      w.put("\n");
    }
    // Frame 0 is this handler's own call to backtrace.
    for (int i = 1; i < n; ++i) {
      const auto addr = reinterpret_cast<std::uintptr_t>(frames[i]);
      const int m = module_of(hook, addr);
      if (m < 0) {
        // An unknown frame still gets its line, so the frames after it keep their numbers; it is
        // later shown as "<unknown>".
        w.put("frame -\n");
      } else {
        w.put("frame ").put_dec(static_cast<std::uint64_t>(m)).put(" ").put_hex(addr - hook.modules[m].bias).put("\n");
      }
    }
  }
  ::close(fd);
}

void record_signal_crash(int sig) {
  const SignalHook* hook = g_signal_hook;
  const std::uint64_t at_ms = realtime_ms();
  if (hook != nullptr && hook->logs_fd >= 0) {
    int crash_fd = ::openat(hook->logs_fd, "crash", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder is created only when it could not be opened, as on the first crash of an
    // installation.
    if (crash_fd < 0 && ::mkdirat(hook->logs_fd, "crash", 0700) == 0) {
      crash_fd = ::openat(hook->logs_fd, "crash", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (crash_fd >= 0) {
      write_reduced_note(*hook, crash_fd, at_ms, sig);
      ::close(crash_fd);
    }
  }
  // The log entry, without the log's mutex: the crashed thread may hold it.
  const int log_fd = detail::log_fd_for_signal();
  if (log_fd >= 0) {
    char stamp[32];
    const std::size_t stamp_len = format_log_timestamp_to(stamp, at_ms);
    // The entry is far shorter than the writer's buffer, so it leaves in one piece when the writer
    // goes out of scope instead of in fragments that other entries could split.
    SignalWriter w(log_fd);
    w.put(std::string_view(stamp, stamp_len)).put(" ERROR panic ").put(signal_kind(sig)).put(" at ");
    w.put(signal_location(sig)).put(" thread=").put(detail::redacted_thread_name_for_signal()).put("\n");
  }
}

// Puts the earlier disposition back before acting on it, so the same signal arriving again goes
// there and not through this hook.
void run_previous_handler(int sig, siginfo_t* info, void* context) {
  const SignalHook* hook = g_signal_hook;
  struct sigaction previous {};
  previous.sa_handler = SIG_DFL;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kFatalSignals[i] == sig && hook != nullptr) previous = hook->previous[i];
  }
  ::sigaction(sig, &previous, nullptr);
  // The flag tells which of the two handler fields is valid; they may share storage.
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler == SIG_DFL) {
    // Still blocked in this handler, so it is delivered on return: with the
    // default action restored that ends the process, for a raised signal too.
    ::raise(sig);
    return;
  }
  previous.sa_handler(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  // The previous handler may return into the interrupted code, which must find errno as it was.
  const int saved_errno = errno;
  // Only the first crash is recorded. The SIGABRT after `fatal`, or a fault inside the recording
  // itself, finds the mark set and goes straight on to the previous handler.
  if (!detail::mark_crash_recorded()) record_signal_crash(sig);
  run_previous_handler(sig, info, context);
  errno = saved_errno;
}

// Called by `dl_iterate_phdr` for each loaded module at install time, so it may allocate.
// Returning 1 ends the walk; returning 0 without counting skips the module and leaves its slot for
// the next.
int collect_module(struct dl_phdr_info* info, std::size_t, void* data) {
  auto* hook = static_cast<SignalHook*>(data);
  if (hook->module_count >= kMaxModules) return 1;
  ModuleRecord& r = hook->modules[hook->module_count];
  std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (path.empty()) {
    // The main program is listed without a name.
    char exe[kModulePathMax];
    // `readlink` adds no terminating zero, so the length comes from its result.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    path.assign(exe, static_cast<std::size_t>(n));
  }
  struct stat st {};
  if (path.size() >= kModulePathMax || ::stat(path.c_str(), &st) != 0) return 0;  // e.g. the vDSO
  std::uintptr_t lo = UINTPTR_MAX;
  std::uintptr_t hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // The range spans all loadable segments: at bias 0x10000, segments at 0 (size 0x1000) and
    // 0x2000 (size 0x500) give 0x10000 to 0x12500.
    lo = std::min<std::uintptr_t>(lo, info->dlpi_addr + ph.p_vaddr);
    hi = std::max<std::uintptr_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (lo >= hi) return 0;
  r.bias = info->dlpi_addr;
  r.lo = lo;
  r.hi = hi;
  r.dev = st.st_dev;
  r.ino = st.st_ino;
  r.size = st.st_size;
  r.mtime_s = st.st_mtim.tv_sec;
  r.mtime_ns = st.st_mtim.tv_nsec;
  std::memcpy(r.path, path.c_str(), path.size() + 1);
  ++hook->module_count;
  return 0;
}

// --- completion at the next start ---------------------------------------

struct PendingModule {
  std::uint64_t dev = 0, ino = 0;
  std::int64_t size = 0, mtime_s = 0, mtime_ns = 0;
  std::string path;
};

// Takes the next number off the front of `rest`, so calls joined with && read the fields of a line
// in order: "3 0x1f" gives 3 and then, with base 16, 31. The "0x" is removed by hand because
// `from_chars` does not accept it.
template <typename T>
bool parse_number(std::string_view& rest, T& out, int base = 10) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (base == 16) {
    if (!rest.starts_with("0x")) return false;
    rest.remove_prefix(2);
  }
  const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), out, base);
  if (r.ec != std::errc()) return false;
  rest.remove_prefix(static_cast<std::size_t>(r.ptr - rest.data()));
  return true;
}

// An update may have put another binary at the same path, where the saved offsets would name the
// wrong functions. Any difference in device, inode, size or modification time therefore counts as
// another file.
bool same_file(const PendingModule& m) {
  struct stat st {};
  if (::stat(m.path.c_str(), &st) != 0) return false;
  return st.st_dev == m.dev && st.st_ino == m.ino && st.st_size == m.size && st.st_mtim.tv_sec == m.mtime_s &&
         st.st_mtim.tv_nsec == m.mtime_ns;
}

std::optional<std::uint64_t> note_time(std::string_view name) {
  if (!name.starts_with("crash-") || !name.ends_with(".txt")) return std::nullopt;
  // 10 is the length of "crash-" and ".txt" together. The two cannot overlap, so a name that
  // passed both tests has at least that length: "crash-1234.txt" leaves "1234", while "crash-.txt"
  // leaves nothing and is refused below.
  const std::string_view digits = name.substr(6, name.size() - 10);
  std::uint64_t v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Rewrites one reduced note with named frames; returns its record when the
// header is intact.
std::optional<CrashInfo> complete_note(const std::filesystem::path& note_path, std::string_view text) {
  const auto lines = detail::split_lines(text);
  // The marker must be exactly the first trace line, after the eight header lines; the caller only
  // checked that it occurs somewhere.
  if (lines.size() < 9 || lines[8] != detail::kPendingFramesMarker) return std::nullopt;

  std::map<std::uint64_t, PendingModule> modules;
  std::vector<std::optional<ModuleFrame>> frames;
  for (std::size_t i = 9; i < lines.size(); ++i) {
    std::string_view rest = lines[i];
    if (rest.starts_with("module ")) {
      rest.remove_prefix(7);
      std::uint64_t index = 0;
      PendingModule m;
      if (parse_number(rest, index) && parse_number(rest, m.dev) && parse_number(rest, m.ino) &&
          parse_number(rest, m.size) && parse_number(rest, m.mtime_s) && parse_number(rest, m.mtime_ns) &&
          rest.starts_with(" ")) {
        m.path = std::string(rest.substr(1));
        modules[index] = std::move(m);
      }
    } else if (rest.starts_with("frame ")) {
      rest.remove_prefix(6);
      std::uint64_t index = 0;
      std::uint64_t offset = 0;
      std::optional<ModuleFrame> frame;
      // "frame -" fails at the index and leaves the frame absent, as does a module that is not
      // listed or has changed.
      if (parse_number(rest, index) && parse_number(rest, offset, 16)) {
        const auto it = modules.find(index);
        if (it != modules.end() && same_file(it->second)) frame = ModuleFrame{it->second.path, offset};
      }
      frames.push_back(std::move(frame));
    }
  }

  std::string note;
  // The header is kept word for word, while the marker and raw lines are replaced. The note is
  // then no longer pending, and the next start leaves it alone.
  for (std::size_t i = 0; i < 8; ++i) note.append(lines[i]).push_back('\n');
  note.append(detail::scrub_trace(render_module_frames(frames))).push_back('\n');
  if (!detail::write_whole_file(note_path, note)) return std::nullopt;

  // The time comes from the file name, which holds it as plain milliseconds, so the formatted time
  // line need not be parsed.
  const auto at_ms = note_time(note_path.filename().native());
  constexpr std::string_view kLocation = "location: ";
  constexpr std::string_view kKind = "kind: ";
  // The rewritten note stays in place even when this check fails; only its record is given up.
  if (!at_ms || !lines[4].starts_with(kLocation) || !lines[5].starts_with(kKind)) return std::nullopt;
  return CrashInfo{*at_ms, note_path.filename().native(), std::string(lines[4].substr(kLocation.size())),
                   std::string(lines[5].substr(kKind.size()))};
}

}  // namespace

namespace detail {

// The exchange sets the mark and returns its earlier value in one step, so of several threads
// crashing at once just one gets false.
bool mark_crash_recorded() noexcept { return g_crash_recorded.exchange(true, std::memory_order_acq_rel); }

void install_signal_hook(const std::filesystem::path& logs_dir, std::string_view version) {
  static std::once_flag once;
  std::call_once(once, [&] {
    auto* hook = new SignalHook();  // read by the handler for the life of the process
    hook->logs_fd = ::open(logs_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Cut one byte short of the array, so the zero that ends the text stays.
    const std::size_t n = std::min(version.size(), kVersionMax - 1);
    std::memcpy(hook->version, version.data(), n);
    ::dl_iterate_phdr(collect_module, hook);
    // backtrace loads its unwinder on first use; do that here, not in a handler.
    void* warm[2];
    ::backtrace(warm, 2);
    // The installing thread; every other thread gets its own as it starts.
    vx::platform::ensure_signal_stack();
    g_signal_hook = hook;

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    // SA_ONSTACK runs the handler on the thread's alternate stack; after a stack overflow the
    // normal one has no room left for it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // No other signal is blocked, so a different fatal signal inside the handler enters it again,
    // finds the crash marked and is passed on.
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kFatalSignals[i], &action, &hook->previous[i]);
  });
}

}  // namespace detail

void complete_pending_crash_notes(const std::filesystem::path& logs_dir) {
  const std::filesystem::path crash_dir = logs_dir / kCrashFolderName;
  std::error_code ec;
  std::filesystem::directory_iterator it(crash_dir, ec);
  if (ec) return;
  std::vector<std::filesystem::path> notes;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    notes.push_back(it->path());
  }
  // Oldest first, so that of several completed notes the newest is the last to update the record.
  std::sort(notes.begin(), notes.end());

  bool completed_any = false;
  for (const auto& path : notes) {
    const auto text = detail::read_whole_file(path);
    if (!text) continue;
    const bool pending = text->find(detail::kPendingFramesMarker) != std::string::npos;
    if (!pending) continue;
    // Set before the attempt, so the folder is pruned even when a note could not be completed.
    completed_any = true;
    const auto info = complete_note(path, *text);
    if (!info) continue;
    const auto last = read_last_crash(logs_dir);
    // A newer record is kept: with 2000 on file, a note of 1500 changes nothing and one of 2500
    // replaces it. An unreadable or absent record is simply replaced.
    if (!last || last->at_ms <= info->at_ms) detail::write_last_crash(logs_dir, *info);
  }
  // The handler itself never prunes, so it is made up for here, after the pending notes have been
  // read.
  if (completed_any) detail::prune_crash_notes(crash_dir);
}

}  // namespace vx::diag
