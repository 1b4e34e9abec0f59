#include "shell/x11_work_area.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdlib>

#include "shell/x11_display.hpp"

namespace vx::app {

namespace {

// The window manager's rectangle for the current desktop, cut to the screen.
std::optional<ScreenArea> managed_area(const x11::Xlib& xlib, Display* display, const ScreenArea& screen) {
  const ::Window root = xlib->default_root_window(display);
  long desktop = 0;
  if (const auto current =
          x11::read_property(xlib, display, root, xlib->intern_atom(display, "_NET_CURRENT_DESKTOP", False), 1);
      current && current->format == 32 && current->items == 1) {
    desktop = *reinterpret_cast<const long*>(current->data.get());
  }
  // Four values a desktop; a few dozen desktops at most.
  const auto areas = x11::read_property(xlib, display, root, xlib->intern_atom(display, "_NET_WORKAREA", False), 256);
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

}  // namespace

std::optional<ScreenArea> x11_work_area() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::nullopt;
  auto xlib = x11::load_xlib();
  if (!xlib) return std::nullopt;
  const x11::Connection connection(*xlib, name);
  Display* display = connection.get();
  if (display == nullptr) return std::nullopt;
  const int number = (*xlib)->default_screen(display);
  const ScreenArea screen{0, 0, (*xlib)->display_width(display, number), (*xlib)->display_height(display, number)};
  if (connection.lost() || screen.width <= 0 || screen.height <= 0) return std::nullopt;
  return managed_area(*xlib, display, screen).value_or(screen);
}

}  // namespace vx::app
