#pragma once
// Keeps the main window's X11 icon (_NET_WM_ICON) at the program's own icon
// in every size it carries. Chromium puts only the page's 16 pixel icon on an
// app window, whatever sizes the page offers, and puts it again at each icon
// it loads (several times in one page load, and at each navigation): so the
// keeper finds the window once it exists, sets the icon, and sets it again
// each time the browser replaces it, on a thread of its own that ends with
// the window, when the browser has gone before showing one, when the X
// server goes away, or when the keeper is dropped. The window is the one whose WM_CLASS is the program's
// and whose _NET_WM_PID is the browser's or a process the browser started.
//
// libX11 is loaded when the keeper starts, so a computer without it, or a
// session without an X display (Wayland only), still gets its window, with
// the browser's icon and a log line saying why.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vx::app {

class WindowIconKeeper {
 public:
  // Starts the keeper for the window of `browser` carrying `icon` (the
  // property's values, shell/window_icon.hpp). Null, with a log line, when it
  // cannot even begin.
  static std::unique_ptr<WindowIconKeeper> start(pid_t browser, std::vector<std::uint32_t> icon);

  // True once the keeper's thread has ended, waiting for that at most `limit`.
  bool ended_within(std::chrono::milliseconds limit);

  // Tells the thread to end and waits for it a moment only: a thread inside a
  // call to an X server that answers nothing (stopped, or grabbed by a window
  // manager while the user places a window) is left to end when the server
  // answers or goes, so that the program's end never waits on it.
  ~WindowIconKeeper();
  WindowIconKeeper(const WindowIconKeeper&) = delete;
  WindowIconKeeper& operator=(const WindowIconKeeper&) = delete;

 private:
  // What the thread and the keeper share, kept by whichever ends last.
  struct Shared;
  explicit WindowIconKeeper(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vx::app
