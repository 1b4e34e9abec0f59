#pragma once
// A stack of its own for the signal handlers of one thread. A handler runs on
// the stack of the thread the signal hits; after a stack overflow there is no
// room left there, so without an alternate stack the crash hook cannot run
// and the process ends leaving no note. Every thread the program starts
// calls `ensure_signal_stack` first.

namespace vx::platform {

// Gives the calling thread an alternate signal stack unless it has one
// already (one given before, or a sanitizer's); it is released when the
// thread ends. Cheap after the first call on a thread; never fails (a thread
// that cannot get one keeps running without).
void ensure_signal_stack() noexcept;

// Whether the calling thread has an alternate signal stack.
bool has_signal_stack() noexcept;

}  // namespace vx::platform
