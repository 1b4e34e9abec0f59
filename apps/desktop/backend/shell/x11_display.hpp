#pragma once
// libX11 as the program uses it: loaded at run time (a session without X11
// still starts), the calls it makes, a display connection that closes with
// its scope, and one window property read. Included only by the sources
// built outside the unity batches: its header's macros (None, Bool, Status,
// Success) must not reach other sources.

#include <X11/Xlib.h>

#include <atomic>
#include <csetjmp>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "vx/platform/shared_library.hpp"

namespace vx::app::x11 {

// The libX11 functions the program calls, looked up in the library it loaded.
struct XlibCalls {
  decltype(&XOpenDisplay) open_display;
  decltype(&XCloseDisplay) close_display;
  decltype(&XDefaultRootWindow) default_root_window;
  decltype(&XDefaultScreen) default_screen;
  decltype(&XDisplayWidth) display_width;
  decltype(&XDisplayHeight) display_height;
  decltype(&XInternAtom) intern_atom;
  decltype(&XQueryTree) query_tree;
  decltype(&XFree) free;
  decltype(&XGetWindowProperty) get_window_property;
  decltype(&XChangeProperty) change_property;
  decltype(&XSelectInput) select_input;
  decltype(&XPending) pending;
  decltype(&XNextEvent) next_event;
  decltype(&XConnectionNumber) connection_number;
  decltype(&XFlush) flush;
  decltype(&XSetErrorHandler) set_error_handler;
  decltype(&XSetIOErrorHandler) set_io_error_handler;
  decltype(&XSetIOErrorExitHandler) set_io_error_exit_handler;
};

// libX11, loaded. It stays mapped after the handle is closed (its error
// handlers and thread locks are the process's), so a later user finds it as
// an earlier one left it.
using Xlib = vx::platform::BoundLibrary<XlibCalls>;
std::expected<Xlib, std::string> load_xlib();

namespace detail {
// Where a lost X server sends a thread back to: the Connection::run under
// way on it, if any.
struct Escape {
  std::jmp_buf point;
};
Escape*& current_escape();

// SIGPIPE held back on this thread while it lives: a write to an X server
// that has gone then fails, and libX11 calls its handler, instead of the
// signal ending the process. One raised meanwhile is taken, not delivered.
class PipeSignalsHeld {
 public:
  PipeSignalsHeld();
  ~PipeSignalsHeld();
  PipeSignalsHeld(const PipeSignalsHeld&) = delete;
  PipeSignalsHeld& operator=(const PipeSignalsHeld&) = delete;

 private:
  bool held_before_ = false;
};
}  // namespace detail

// An open display on which an X error (a window that has just gone, or the
// like) only fails the call, and a lost X server only ends the calls under
// way: libX11's default handlers would end the process, and once its exit
// handler returns libX11 goes on trying to write what it holds for ever (a
// large property never leaves its loop). So every call goes through run(),
// which a lost server leaves at once; the connection is then not used again.
// Null get() when the display cannot be opened. One thread at a time.
class Connection {
 public:
  Connection(const Xlib& xlib, const char* display_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }
  const Xlib& xlib() const { return xlib_; }
  bool lost() const { return lost_.load(); }

  // Runs `call`, libX11 calls on this display with nothing between them that
  // has to be destroyed (libX11's frames are left by a jump), and returns
  // true; false, with nothing more sent, once the X server has gone (before
  // the call or during it).
  template <typename Call>
  bool run(Call&& call) const {
    if (display_ == nullptr || lost()) return false;
    return escaped(call) && !lost();
  }

 private:
  // Runs `call` with the thread's escape set to this frame; false when the
  // lost server's handler came back here.
  template <typename Call>
  static bool escaped(Call& call) {
    const detail::PipeSignalsHeld pipes;
    detail::Escape escape;
    detail::Escape* const outer = detail::current_escape();
    detail::current_escape() = &escape;
    if (setjmp(escape.point) != 0) {
      detail::current_escape() = outer;
      return false;
    }
    call();
    detail::current_escape() = outer;
    return true;
  }

  const Xlib& xlib_;
  Display* display_;
  std::atomic<bool> lost_ = false;
};

// What XFree frees.
struct XFreeDeleter {
  decltype(&XFree) free;
  void operator()(void* data) const {
    if (data != nullptr) free(data);
  }
};
template <typename T>
using XOwned = std::unique_ptr<T, XFreeDeleter>;

// One window property as read: its type, format and items.
struct Property {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long bytes_after = 0;
  XOwned<unsigned char> data;
};

// The property `name` of `window`, at most `max_items` of it; none when the
// window does not have it, the read fails or the X server has gone.
std::optional<Property> read_property(const Connection& connection, ::Window window, Atom name, long max_items);

}  // namespace vx::app::x11
