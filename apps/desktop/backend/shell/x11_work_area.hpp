#pragma once
// The part of the X screen a window may take: its work area, the screen less
// the desktop's panels and docks as the window manager gives it
// (_NET_WORKAREA of the current desktop), else the whole screen.

#include <optional>

namespace vx::app {

struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// The work area of the X display named by DISPLAY; none when libX11 or the
// display cannot be had (a Wayland session without X, no display at all), or
// when the X server does not answer within a moment.
std::optional<ScreenArea> x11_work_area();

}  // namespace vx::app
