#include "shell/x11_work_area.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "shell/x11_display.hpp"
#include "vx/diag/log.hpp"

namespace vx::app {

namespace {

// An X server answers these few requests at once; one that does not (stopped,
// or grabbed by a window manager while the user places another window) is not
// waited for: the window opens and the desktop places it.
constexpr auto kWorkAreaWait = std::chrono::seconds(2);

// The window manager's rectangle for the current desktop, cut to the screen.
std::optional<ScreenArea> managed_area(const x11::Connection& connection, const ScreenArea& screen) {
  const x11::Xlib& xlib = connection.xlib();
  Display* display = connection.get();
  ::Window root = None;
  Atom current_desktop = None;
  Atom work_area = None;
  if (!connection.run([&] {
        root = xlib->default_root_window(display);
        current_desktop = xlib->intern_atom(display, "_NET_CURRENT_DESKTOP", False);
        work_area = xlib->intern_atom(display, "_NET_WORKAREA", False);
      })) {
    return std::nullopt;
  }
  long desktop = 0;
  if (const auto current = x11::read_property(connection, root, current_desktop, 1);
      current && current->format == 32 && current->items == 1) {
    desktop = *reinterpret_cast<const long*>(current->data.get());
  }
  // Four values a desktop; a few dozen desktops at most.
  const auto areas = x11::read_property(connection, root, work_area, 256);
  if (!areas || areas->format != 32 || areas->type != XA_CARDINAL) return std::nullopt;
  if (desktop < 0 || static_cast<unsigned long>(desktop + 1) * 4 > areas->items) desktop = 0;
  if (areas->items < 4) return std::nullopt;
  // Format 32 property data comes as longs, one value each.
  const long* v = reinterpret_cast<const long*>(areas->data.get()) + desktop * 4;
  const long left = std::max<long>(v[0], screen.x);
  const long top = std::max<long>(v[1], screen.y);
  const long right = std::min<long>(v[0] + v[2], screen.x + screen.width);
  const long bottom = std::min<long>(v[1] + v[3], screen.y + screen.height);
  if (right <= left || bottom <= top) return std::nullopt;
  return ScreenArea{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
}

std::optional<ScreenArea> read_work_area(const std::string& name) {
  auto xlib = x11::load_xlib();
  if (!xlib) return std::nullopt;
  const x11::Connection connection(*xlib, name.c_str());
  Display* display = connection.get();
  if (display == nullptr) return std::nullopt;
  ScreenArea screen;
  if (!connection.run([&] {
        const int number = (*xlib)->default_screen(display);
        screen = {0, 0, (*xlib)->display_width(display, number), (*xlib)->display_height(display, number)};
      }) ||
      screen.width <= 0 || screen.height <= 0) {
    return std::nullopt;
  }
  return managed_area(connection, screen).value_or(screen);
}

}  // namespace

std::optional<ScreenArea> x11_work_area() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::nullopt;
  // Read on a thread of its own, which an X server that never answers keeps.
  auto answer = std::make_shared<std::promise<std::optional<ScreenArea>>>();
  std::future<std::optional<ScreenArea>> area = answer->get_future();
  std::thread([answer, name = std::string(name)] { answer->set_value(read_work_area(name)); }).detach();
  if (area.wait_for(kWorkAreaWait) == std::future_status::ready) return area.get();
  vx::diag::log_write(vx::diag::LogLevel::Warn, "window",
                      "the X server does not answer: the window opens where the desktop places it");
  return std::nullopt;
}

}  // namespace vx::app
