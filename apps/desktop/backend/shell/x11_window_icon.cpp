#include "shell/x11_window_icon.hpp"

#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "shell/window.hpp"
#include "shell/x11_display.hpp"
#include "vx/diag/log.hpp"
#include "vx/diag/thread_name.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::app {

namespace {
// X11's window id; the program has a Window of its own.
using XWindow = ::Window;


// How often the windows are looked through until the browser's has appeared.
constexpr auto kScanInterval = std::chrono::milliseconds(100);
// A desktop's window manager puts a frame or two between the root and a
// program's window.
constexpr int kScanDepth = 3;
// How many parents a process's line of descent is followed up to the browser.
constexpr int kMaxAncestry = 32;
// How long the keeper's end waits for its thread, which ends at once unless
// it is inside a call to an X server that does not answer.
constexpr auto kEndWait = std::chrono::seconds(2);

void log_line(vx::diag::LogLevel level, const std::string& text) {
  vx::diag::log_write(level, "window", "window icon: " + text);
}

using x11::Connection;
using x11::read_property;
using x11::Xlib;
using x11::XOwned;

// The parent process of `pid`, from /proc.
std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name in parentheses may itself hold spaces and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  int parent = 0;
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
  return parent;
}

bool descends_from(pid_t pid, pid_t ancestor) {
  for (int i = 0; i < kMaxAncestry && pid > 1; ++i) {
    if (pid == ancestor) return true;
    const auto parent = parent_of(pid);
    if (!parent) return false;
    pid = *parent;
  }
  return false;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The keeper's work on its thread. Every call on the display goes through
// Connection::run, so a lost X server ends the work wherever it stands.
class Keeper {
 public:
  Keeper(const Connection& connection, pid_t browser, std::vector<std::uint32_t> icon)
      : connection_(connection),
        xlib_(connection.xlib()),
        display_(connection.get()),
        browser_(browser),
        icon_(std::move(icon)) {
    (void)connection_.run([&] {
      net_wm_icon_ = xlib_->intern_atom(display_, "_NET_WM_ICON", False);
      net_wm_pid_ = xlib_->intern_atom(display_, "_NET_WM_PID", False);
    });
    // Format 32 property data is passed to libX11 as longs, one value each.
    wire_.assign(icon_.begin(), icon_.end());
    // The instance and the class, each ended by a NUL (the last one left off).
    wm_class_.append(kWindowInstance).push_back('\0');
    wm_class_.append(kWindowClass);
  }

  void run(int wake) {
    int x_fd = -1;
    XWindow root = None;
    (void)connection_.run([&] {
      x_fd = xlib_->connection_number(display_);
      root = xlib_->default_root_window(display_);
    });
    XWindow window = None;
    for (;;) {
      if (window == None) {
        if (!process_alive(browser_)) return;
        window = find(root, kScanDepth);
        if (window != None) {
          (void)connection_.run(
              [&] { xlib_->select_input(display_, window, PropertyChangeMask | StructureNotifyMask); });
          keep(window);
        }
      }
      for (;;) {
        int queued = 0;
        XEvent event;
        if (!connection_.run([&] { queued = xlib_->pending(display_); }) || queued <= 0) break;
        if (!connection_.run([&] { xlib_->next_event(display_, &event); })) break;
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) return;
        if (event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == net_wm_icon_) {
          keep(window);
        }
      }
      if (connection_.lost()) {
        log_line(vx::diag::LogLevel::Warn, "the X server went away");
        return;
      }
      pollfd fds[2] = {{.fd = x_fd, .events = POLLIN, .revents = 0}, {.fd = wake, .events = POLLIN, .revents = 0}};
      const int timeout = window == None ? static_cast<int>(kScanInterval.count()) : -1;
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
    }
  }

 private:
  bool is_browser_window(XWindow w) const {
    const auto wm_class = read_property(connection_, w, XA_WM_CLASS, 64);
    if (!wm_class || wm_class->format != 8) return false;
    std::string_view text(reinterpret_cast<const char*>(wm_class->data.get()), wm_class->items);
    if (text.ends_with('\0')) text.remove_suffix(1);
    if (text != wm_class_) return false;
    const auto pid = read_property(connection_, w, net_wm_pid_, 1);
    if (!pid || pid->format != 32 || pid->items != 1) return false;
    return descends_from(static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(pid->data.get())), browser_);
  }

  XWindow find(XWindow under, int depth) const {
    XWindow root = None;
    XWindow parent = None;
    XWindow* children = nullptr;
    unsigned int count = 0;
    Status listed = 0;
    const bool ran =
        connection_.run([&] { listed = xlib_->query_tree(display_, under, &root, &parent, &children, &count); });
    const XOwned<XWindow> owned(children, {xlib_->free});
    if (!ran || listed == 0) return None;
    for (unsigned int i = 0; i < count; ++i) {
      if (is_browser_window(children[i])) return children[i];
    }
    if (depth <= 1) return None;
    for (unsigned int i = 0; i < count; ++i) {
      if (const XWindow found = find(children[i], depth - 1); found != None) return found;
    }
    return None;
  }

  bool carries_ours(XWindow window) const {
    const auto now = read_property(connection_, window, net_wm_icon_, static_cast<long>(wire_.size()));
    if (!now || now->format != 32 || now->items != wire_.size() || now->bytes_after != 0) return false;
    const auto* values = reinterpret_cast<const unsigned long*>(now->data.get());
    for (std::size_t i = 0; i < wire_.size(); ++i) {
      if ((values[i] & 0xffffffffUL) != wire_[i]) return false;
    }
    return true;
  }

  // Sets the program's icon unless the window already carries it: setting it
  // is itself a change the keeper hears of.
  void keep(XWindow window) {
    if (carries_ours(window)) return;
    const bool set = connection_.run([&] {
      xlib_->change_property(display_, window, net_wm_icon_, XA_CARDINAL, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*>(wire_.data()), static_cast<int>(wire_.size()));
      xlib_->flush(display_);
    });
    if (set && !announced_) {
      announced_ = true;
      log_line(vx::diag::LogLevel::Info, "set on the window");
    }
  }

  const Connection& connection_;
  const Xlib& xlib_;
  Display* display_;
  pid_t browser_;
  std::vector<std::uint32_t> icon_;
  std::vector<unsigned long> wire_;
  std::string wm_class_;
  Atom net_wm_icon_ = None;
  Atom net_wm_pid_ = None;
  bool announced_ = false;
};

void keep_icon(pid_t browser, std::vector<std::uint32_t> icon, int wake) {
  vx::diag::set_thread_name("window-icon");
  auto xlib = x11::load_xlib();
  if (!xlib) {
    log_line(vx::diag::LogLevel::Info, xlib.error() + ": the window keeps the browser's icon");
    return;
  }
  Connection connection(*xlib, nullptr);
  if (connection.get() == nullptr) {
    log_line(vx::diag::LogLevel::Info, "the X display cannot be opened: the window keeps the browser's icon");
    return;
  }
  Keeper(connection, browser, std::move(icon)).run(wake);
}

}  // namespace

struct WindowIconKeeper::Shared {
  vx::platform::UniqueFd wake;  // an eventfd: written once to end the thread
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
};

std::unique_ptr<WindowIconKeeper> WindowIconKeeper::start(pid_t browser, std::vector<std::uint32_t> icon) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    log_line(vx::diag::LogLevel::Info, "no X display (a Wayland session): the window keeps the browser's icon");
    return nullptr;
  }
  auto shared = std::make_shared<Shared>();
  shared->wake = vx::platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!shared->wake.ok()) {
    log_line(vx::diag::LogLevel::Warn, std::string("no event descriptor: ") + std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<WindowIconKeeper> keeper(new WindowIconKeeper(shared));
  keeper->thread_ = std::thread([shared, browser, icon = std::move(icon)]() mutable {
    keep_icon(browser, std::move(icon), shared->wake.get());
    std::lock_guard lock(shared->mutex);
    shared->ended = true;
    shared->changed.notify_all();
  });
  return keeper;
}

bool WindowIconKeeper::ended_within(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [this] { return shared_->ended; });
}

WindowIconKeeper::~WindowIconKeeper() {
  const std::uint64_t one = 1;
  (void)!::write(shared_->wake.get(), &one, sizeof one);
  if (!thread_.joinable()) return;
  if (ended_within(kEndWait)) {
    thread_.join();
    return;
  }
  log_line(vx::diag::LogLevel::Warn, "the X server does not answer: the window's icon is left to its thread");
  thread_.detach();
}

}  // namespace vx::app
