#pragma once
// Runs a piece of work in a child process that this one traces, and kills
// the child as it enters its n-th call that changes a file or a folder
// (before that call has done anything): run again with n = 0, 1, 2, ...
// until the work finishes, it shows what a power cut or a kill at every step
// of the work leaves behind. Programs the work starts are not traced.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace vx::app::testing {

struct TracedRun {
  bool killed = false;  // at the change asked for; else it finished
  int exit_status = -1;  // what the work returned, when it finished
};

namespace detail {

// True for a system call that changes a file, a folder or a link.
inline bool changes_files(const __ptrace_syscall_info& call) {
  const auto nr = static_cast<long>(call.entry.nr);
  const auto writes = [](unsigned long long flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
  };
  switch (nr) {
#ifdef SYS_open
    case SYS_open: return writes(call.entry.args[1]);
#endif
    case SYS_openat: return writes(call.entry.args[2]);
    case SYS_openat2:
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
    case SYS_truncate:
    case SYS_ftruncate:
    case SYS_fallocate:
    case SYS_unlinkat:
    case SYS_renameat2:
    case SYS_linkat:
    case SYS_symlinkat:
    case SYS_mkdirat:
    case SYS_mknodat:
    case SYS_fchmod:
    case SYS_fchmodat:
    case SYS_fchownat:
    case SYS_utimensat:
#ifdef SYS_creat
    case SYS_creat:
    case SYS_unlink:
    case SYS_rmdir:
    case SYS_rename:
    case SYS_renameat:
    case SYS_link:
    case SYS_symlink:
    case SYS_mkdir:
    case SYS_chmod:
#endif
      return true;
    default: return false;
  }
}

// ptrace takes its numbers in pointer-sized arguments.
inline void* as_data(unsigned long n) { return reinterpret_cast<void*>(n); }

}  // namespace detail

// `work` runs in the child and returns its exit status; killed as it enters
// its change number `n` (from 0). None when the child cannot be traced.
inline std::optional<TracedRun> run_killed_at_change(int n, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(127);
    ::raise(SIGSTOP);
    ::_exit(work());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return std::nullopt;
  if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, detail::as_data(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
  }
  int seen = 0;
  int deliver = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, detail::as_data(deliver)) != 0) break;
    deliver = 0;
    if (::waitpid(child, &status, 0) != child) break;
    if (WIFEXITED(status)) return TracedRun{.killed = false, .exit_status = WEXITSTATUS(status)};
    if (WIFSIGNALED(status)) return TracedRun{.killed = false, .exit_status = 128 + WTERMSIG(status)};
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);  // a signal for the child: passed on
      continue;
    }
    __ptrace_syscall_info call{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, detail::as_data(sizeof call), &call) <= 0) break;
    if (call.op != PTRACE_SYSCALL_INFO_ENTRY || !detail::changes_files(call)) continue;
    if (seen++ == n) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return TracedRun{.killed = true};
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return std::nullopt;
}

}  // namespace vx::app::testing
