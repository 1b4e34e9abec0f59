#include "shell/x11_display.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>

namespace vx::app::x11 {

namespace {

void bind_xlib_calls(vx::platform::FunctionBinder& bind, XlibCalls& c) {
  bind(c.open_display, "XOpenDisplay");
  bind(c.close_display, "XCloseDisplay");
  bind(c.default_root_window, "XDefaultRootWindow");
  bind(c.default_screen, "XDefaultScreen");
  bind(c.display_width, "XDisplayWidth");
  bind(c.display_height, "XDisplayHeight");
  bind(c.intern_atom, "XInternAtom");
  bind(c.query_tree, "XQueryTree");
  bind(c.free, "XFree");
  bind(c.get_window_property, "XGetWindowProperty");
  bind(c.change_property, "XChangeProperty");
  bind(c.select_input, "XSelectInput");
  bind(c.pending, "XPending");
  bind(c.next_event, "XNextEvent");
  bind(c.connection_number, "XConnectionNumber");
  bind(c.flush, "XFlush");
  bind(c.set_error_handler, "XSetErrorHandler");
  bind(c.set_io_error_handler, "XSetIOErrorHandler");
  // Without it a lost X server ends the whole process (libX11 before 1.7).
  bind(c.set_io_error_exit_handler, "XSetIOErrorExitHandler");
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }
int quiet_io_error(Display*) { return 0; }
// libX11's exit handler for a lost server: it must not end the process, and
// returning leaves libX11 in its write loop, so the thread goes back to the
// run() it was in. Outside a run() nothing of the display is called.
void escape_io_error(Display*, void* lost) {
  static_cast<std::atomic<bool>*>(lost)->store(true);
  if (detail::Escape* escape = detail::current_escape()) std::longjmp(escape->point, 1);
}

}  // namespace

std::expected<Xlib, std::string> load_xlib() {
  return vx::platform::bind_library<XlibCalls>("libX11.so.6", vx::platform::SharedLibrary::Unmap::Never,
                                               bind_xlib_calls);
}

detail::Escape*& detail::current_escape() {
  thread_local Escape* escape = nullptr;
  return escape;
}

detail::PipeSignalsHeld::PipeSignalsHeld() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  held_before_ = sigismember(&before, SIGPIPE) == 1;
}

detail::PipeSignalsHeld::~PipeSignalsHeld() {
  if (held_before_) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{0, 0};
    (void)sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

Connection::Connection(const Xlib& xlib, const char* display_name) : xlib_(xlib) {
  xlib_->set_error_handler(ignore_x_error);
  xlib_->set_io_error_handler(quiet_io_error);
  const detail::PipeSignalsHeld pipes;
  display_ = xlib_->open_display(display_name);
  if (display_ != nullptr) xlib_->set_io_error_exit_handler(display_, escape_io_error, &lost_);
}

Connection::~Connection() {
  if (display_ == nullptr) return;
  if (!lost()) {
    const detail::PipeSignalsHeld pipes;
    xlib_->close_display(display_);
    return;
  }
  // A call left by a jump may hold the display's lock: libX11 is not called
  // on it again. Its socket is closed; the little it holds stays, once.
  ::close(xlib_->connection_number(display_));
}

std::optional<Property> read_property(const Connection& connection, ::Window window, Atom name, long max_items) {
  const Xlib& xlib = connection.xlib();
  Property p{.data = XOwned<unsigned char>(nullptr, {xlib->free})};
  unsigned char* data = nullptr;
  int status = BadImplementation;
  const bool read = connection.run([&] {
    status = xlib->get_window_property(connection.get(), window, name, 0, max_items, False, AnyPropertyType,
                                       &p.type, &p.format, &p.items, &p.bytes_after, &data);
  });
  p.data.reset(data);
  if (!read || status != Success || p.type == None) return std::nullopt;
  return p;
}

}  // namespace vx::app::x11
