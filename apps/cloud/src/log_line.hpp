#pragma once
// The service's log lines, on standard error (the journal under systemd).
// In the journal each is led by its sd-daemon priority, so `journalctl -p
// warning` finds what an operator must look at; on a terminal or in a file
// the line is the text alone.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vx::cloudsvc {

enum class Priority {
  Error = 3,    // the database away, an internal failure, a start that failed
  Warning = 4,  // a refused signature, a throttled sign-in, a slow call
  Info = 6,     // the rest: start, stop, notices
};

// The line with its priority prefix ("<4>...").
inline std::string prefixed_line(Priority priority, std::string_view text) {
  std::string line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  line += text;
  return line;
}

// Whether `fd` is the stream systemd connected to the journal: it names
// that stream's device and inode in JOURNAL_STREAM ("dev:inode").
inline bool is_journal_stream(int fd) {
  const char* named = std::getenv("JOURNAL_STREAM");
  struct stat st {};
  if (named == nullptr || ::fstat(fd, &st) != 0) return false;
  unsigned long long dev = 0, ino = 0;
  if (std::sscanf(named, "%llu:%llu", &dev, &ino) != 2) return false;
  return dev == static_cast<unsigned long long>(st.st_dev) && ino == static_cast<unsigned long long>(st.st_ino);
}

// The line as standard error takes it: prefixed only in the journal.
inline std::string log_line(Priority priority, std::string_view text) {
  static const bool journal = is_journal_stream(2);
  return journal ? prefixed_line(priority, text) : std::string(text);
}

// Writes the line and its end to standard error in one call, so that lines
// logged by request threads at once never run into one another (a stream
// written in pieces would take another thread's line between them, and the
// journal would keep the two as one entry). A line break inside the text
// would start an entry of its own: it is written as a space.
inline void write_log_line(Priority priority, std::string_view text) {
  std::string line = log_line(priority, text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vx::cloudsvc
