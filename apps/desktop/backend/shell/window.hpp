#pragma once
// The main window on Linux: Chromium in app mode showing the launch address,
// with its own profile folder, driven over its DevTools pipe so the program
// can bring it forward and learn when it has closed. Closing the window ends
// that browser, which is the program's close request. On X11 the window
// carries the program's icon in every size it has (shell/x11_window_icon.hpp).
// Thread-safe.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "shell/x11_window_icon.hpp"
#include "shell/x11_work_area.hpp"
#include "vx/platform/chromium.hpp"

namespace vx::app {

// The window class the main window carries (WM_CLASS on X11). The desktop
// entry scripts/install writes names it as StartupWMClass, so the desktop
// shows the window under Quillora's icon and name rather than Chromium's.
inline constexpr const char* kWindowClass = "Quillora";
// Its instance name (the first part of WM_CLASS).
inline constexpr const char* kWindowInstance = "quillora";

// Where the main window opens and how large: its configured size, cut to the
// screen's work area where that is smaller (a 1366 x 768 screen), and, when
// it is to be centred, at the middle of the work area. Without a known work
// area (a Wayland session) it has its configured size and the compositor
// places it.
struct WindowPlacement {
  int width = 0;
  int height = 0;
  std::optional<std::pair<int, int>> position;  // its top left corner

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};
WindowPlacement window_placement(const WindowConfig& config, const std::optional<ScreenArea>& work_area);

// The browser's arguments for the main window. Chromium takes the class only
// for X11 windows: a Wayland app window gets an app id made from the address
// and the profile instead, which no desktop entry matches. So in a Wayland
// session that also has an X server (`x11_beside_wayland`), the window is an
// X11 one.
std::vector<std::string> browser_window_arguments(const WindowPlacement& placement,
                                                  const std::filesystem::path& profile_dir, bool x11_beside_wayland);

// How the window's browser ended on its own: its wait status and the last
// line it wrote to its standard error.
using BrowserEnd = vx::platform::ChromiumExit;

class BrowserWindow : public Window {
 public:
  // Opens `url` in a new browser window placed from `config` on the screen's
  // work area. `on_closed` runs (on another thread) when the browser ends on
  // its own: the user closed the window, or it failed. Fails when the browser
  // cannot be started.
  static std::expected<std::shared_ptr<BrowserWindow>, std::string> open(const WindowConfig& config,
                                                                        const std::string& url,
                                                                        const std::filesystem::path& profile_dir,
                                                                        std::function<void(const BrowserEnd&)> on_closed);

  // Ends the browser (also done when the object is destroyed), empties its
  // temporary folder and removes its session files.
  void close();
  ~BrowserWindow() override { close(); }

  std::string label() const override { return label_; }
  bool unminimize() override;
  bool set_focus() override;

 private:
  BrowserWindow(std::string label, std::filesystem::path profile, std::shared_ptr<vx::platform::Chromium> browser,
                std::unique_ptr<WindowIconKeeper> icon)
      : label_(std::move(label)), profile_(std::move(profile)), browser_(std::move(browser)), icon_(std::move(icon)) {}
  // The browser while it runs, for one request: no lock is held across a
  // request, so that a browser that does not answer never holds up close().
  std::shared_ptr<vx::platform::Chromium> running_browser();
  static std::optional<std::string> page_target(vx::platform::Chromium& browser);
  // Sends the window's page to `url` once the browser shows it, from a
  // thread of its own.
  static void show_when_ready(std::weak_ptr<BrowserWindow> window, std::string url);

  std::string label_;
  const std::filesystem::path profile_;
  std::mutex mutex_;  // guards the two pointers only
  std::shared_ptr<vx::platform::Chromium> browser_;
  // Dropped before the browser, so that it never waits on a window that has gone.
  std::unique_ptr<WindowIconKeeper> icon_;
};

// True when a display is set, so a window can be shown.
bool display_present();
// True when the browser program is there to be started.
bool browser_installed();

}  // namespace vx::app
