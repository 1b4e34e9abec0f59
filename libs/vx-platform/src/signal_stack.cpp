/*
 * Gives the calling thread an alternate signal stack, which a handler needs when the thread's own
 * stack has overflowed. Such stacks are set per thread, so a thread-local object maps one on the
 * first call and removes it when the thread ends. Failure is silent; has_signal_stack tells
 * whether a stack is in place.
 */
#include "vx/platform/signal_stack.hpp"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>

namespace vx::platform {

namespace {

// Room for the crash hook's handler (a backtrace and small fixed buffers).
constexpr std::size_t kSignalStackBytes = 64 * 1024;

class ThreadSignalStack {
 public:
  ThreadSignalStack() {
    // A stack set by someone else is kept; memory_ stays null, so the destructor leaves it alone.
    if (has_signal_stack()) return;
    size_ = std::max<std::size_t>(kSignalStackBytes, static_cast<std::size_t>(SIGSTKSZ));
    void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = memory;
    ss.ss_size = size_;
    if (::sigaltstack(&ss, nullptr) != 0) {
      ::munmap(memory, size_);
      return;
    }
    memory_ = memory;
  }
  ~ThreadSignalStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    // Disabled before unmapping, so the kernel never holds an address that is gone.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, size_);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

void ensure_signal_stack() noexcept {
  thread_local ThreadSignalStack stack;
  (void)stack;
}

bool has_signal_stack() noexcept {
  stack_t current{};
  return ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

}  // namespace vx::platform
