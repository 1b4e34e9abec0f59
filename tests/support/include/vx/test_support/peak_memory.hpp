#pragma once
// The peak memory of one call, measured in a forked child of its own so that
// neither the test's earlier peaks nor its later ones count: how far the
// child's resident set rose above what it held when it began. A count of
// pages touched, not a timing: the figure is the same on any machine.
// Call it where no other thread holds a lock the work needs.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace vx::test_support {

inline long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// KiB by which `work` raised the peak resident set of a child running it;
// none when the child could not be made or did not end normally.
template <class F>
std::optional<long> peak_growth_kib(F&& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    const long start = resident_kib();
    work();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long grew = usage.ru_maxrss - start;
    const bool sent = ::write(pipe_fds[1], &grew, sizeof grew) == static_cast<ssize_t>(sizeof grew);
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  long grew = 0;
  const bool got = ::read(pipe_fds[0], &grew, sizeof grew) == static_cast<ssize_t>(sizeof grew);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return grew;
}

}  // namespace vx::test_support
