/*
 * Starts Chromium as the main window and steers it with DevTools calls. open() prepares the
 * folders, launches the browser on a placeholder address and leaves a detached thread to send its
 * page to the real one. unminimize() and set_focus() take a shared copy of the browser pointer
 * under the mutex, then look up the page target and talk to it with the lock released. close()
 * moves the pointers out of the object, so later requests return false, then ends the browser and
 * clears its files.
 */
#include "shell/window.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "shell/browser_arguments.hpp"
#include "shell/browser_profile.hpp"
#include "shell/window_icon.hpp"
#include "vx/diag/log.hpp"

namespace vx::app {

namespace {

// Window requests are interactive; a browser that does not answer this fast
// is not waited for.
constexpr auto kWindowCallTimeout = std::chrono::seconds(2);
// How long a starting browser may take to show its first page, and how
// often it is asked meanwhile.
constexpr auto kFirstPageWait = std::chrono::seconds(60);
constexpr auto kFirstPagePoll = std::chrono::milliseconds(50);


// A variable that is set but empty counts as not set.
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

// Without a usable work area the configured size is kept and the position stays empty. Example:
// 1200 x 900, centred, on a work area of 1366 x 728 at (0, 40) gives 1200 x 728 at (83, 40).
WindowPlacement window_placement(const WindowConfig& config, const std::optional<ScreenArea>& work_area) {
  WindowPlacement placement{.width = config.width, .height = config.height, .position = std::nullopt};
  if (!work_area || work_area->width <= 0 || work_area->height <= 0) return placement;
  placement.width = std::min(config.width, work_area->width);
  placement.height = std::min(config.height, work_area->height);
  if (config.centered) {
    // The work area's own origin is added because panels or another monitor can move it away from
    // (0, 0). The size was cut above, so neither difference is negative.
    placement.position = std::pair{work_area->x + (work_area->width - placement.width) / 2,
                                   work_area->y + (work_area->height - placement.height) / 2};
  }
  return placement;
}

std::vector<std::string> browser_window_arguments(const WindowPlacement& placement,
                                                  const std::filesystem::path& profile_dir, bool x11_beside_wayland) {
  std::vector<std::string> arguments = browser_arguments(profile_dir);
  // Chromium names an app window's X11 instance after the host and path of
  // the address it opened first: the window opens on one without a host
  // whose path is the instance name, and is then sent to the program's page.
  arguments.insert(arguments.end(), {std::string("--app=data:") + kWindowInstance,
                                     "--window-size=" + std::to_string(placement.width) + "," +
                                         std::to_string(placement.height),
                                     std::string("--class=") + kWindowClass});
  // With no position the switch is left out altogether, and the placement falls to the browser or
  // the desktop.
  if (placement.position) {
    arguments.push_back("--window-position=" + std::to_string(placement.position->first) + "," +
                        std::to_string(placement.position->second));
  }
  if (x11_beside_wayland) arguments.push_back("--ozone-platform=x11");
  return arguments;
}

bool display_present() { return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY"); }

// access() looks at the path as given and does not search PATH.
bool browser_installed() { return ::access(browser_program().c_str(), X_OK) == 0; }

std::expected<std::shared_ptr<BrowserWindow>, std::string> BrowserWindow::open(const WindowConfig& config,
                                                                              const std::string& url,
                                                                              const std::filesystem::path& profile_dir,
                                                                              std::function<void(const BrowserEnd&)> on_closed) {
  // Both folders are prepared before the launch, and a failure in either ends open() with no
  // browser started.
  if (auto prepared = prepare_browser_profile(profile_dir); !prepared) return std::unexpected(prepared.error());
  if (auto scratch = prepare_browser_scratch(profile_dir); !scratch) return std::unexpected(scratch.error());
  vx::platform::ChromiumOptions options;
  options.executable = browser_program();
  options.arguments = browser_window_arguments(window_placement(config, x11_work_area()), profile_dir,
                                               env_set("WAYLAND_DISPLAY") && env_set("DISPLAY"));
  set_browser_scratch(options, profile_dir);
  // The session files name the patient whose file was open: they go with the browser.
  options.on_exit = [profile_dir, on_closed = std::move(on_closed)](const BrowserEnd& end) {
    // A failure here is only logged, so that on_closed still hears of the end. The handler holds
    // its own copy of the folder path and touches no BrowserWindow, which may be gone by then.
    if (auto forgotten = forget_browser_session(profile_dir); !forgotten)
      vx::diag::log_write(vx::diag::LogLevel::Warn, "window", forgotten.error());
    on_closed(end);
  };
  auto browser = vx::platform::Chromium::launch(std::move(options));
  if (!browser) return std::unexpected(browser.error().text);
  // The icon is optional: without its property the window still opens, icon_ stays null and a
  // warning is logged.
  std::unique_ptr<WindowIconKeeper> icon;
  if (auto property = program_icon_property()) {
    icon = WindowIconKeeper::start((*browser)->pid(), std::move(*property));
  } else {
    vx::diag::log_write(vx::diag::LogLevel::Warn, "window", "window icon: " + property.error());
  }
  auto window = std::shared_ptr<BrowserWindow>(new BrowserWindow(
      config.label, profile_dir, std::shared_ptr<vx::platform::Chromium>(std::move(*browser)), std::move(icon)));
  show_when_ready(window, url);
  return window;
}

// Polls until the browser reports a page, for at most kFirstPageWait. The thread is detached and
// holds the window only weakly, so nobody has to join it and it stops by itself once the window or
// its browser is gone.
void BrowserWindow::show_when_ready(std::weak_ptr<BrowserWindow> weak, std::string url) {
  std::thread([weak = std::move(weak), url = std::move(url)] {
    const auto deadline = std::chrono::steady_clock::now() + kFirstPageWait;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        auto window = weak.lock();
        if (!window) return;
        const auto browser = window->running_browser();
        // Let go before the calls below, which can block for up to a minute: the owner's last
        // reference must still destroy the window at once. The browser stays valid through its own
        // shared pointer.
        window.reset();
        if (!browser) return;
        if (const auto target = page_target(*browser)) {
          // Target calls go to the browser itself, with an empty session, while Page.navigate
          // needs a session on the page. The flattened form lets that session's messages travel
          // over the same connection, marked with its id. If attaching fails, the loop tries again
          // after the pause.
          auto attached =
              browser->call("Target.attachToTarget", {{"targetId", *target}, {"flatten", true}}, {}, kWindowCallTimeout);
          if (attached && attached->contains("sessionId")) {
            // Sent once only: the launch address opens once, and its answer
            // waits for the program to finish starting.
            const std::string session = (*attached)["sessionId"].get<std::string>();
            (void)browser->call("Page.navigate", {{"url", url}}, session, kFirstPageWait);
            (void)browser->call("Target.detachFromTarget", {{"sessionId", session}}, {}, kWindowCallTimeout);
            return;
          }
        }
      }
      std::this_thread::sleep_for(kFirstPagePoll);
    }
  }).detach();
}

// Null once close() has taken the pointer or the browser has ended. The browser can still end
// after this check, so callers must also expect their calls to fail.
std::shared_ptr<vx::platform::Chromium> BrowserWindow::running_browser() {
  std::lock_guard lock(mutex_);
  if (!browser_ || !browser_->running()) return nullptr;
  return browser_;
}

void BrowserWindow::close() {
  std::shared_ptr<vx::platform::Chromium> browser;
  std::unique_ptr<WindowIconKeeper> icon;
  {
    // Only the moves happen under the lock; the slow work follows outside it. A second close(),
    // such as the destructor's after an explicit one, finds null pointers and returns without
    // cleaning up again.
    std::lock_guard lock(mutex_);
    browser = std::move(browser_);
    icon = std::move(icon_);
  }
  icon.reset();
  if (!browser) return;
  // Ended here, whoever still holds it for a request that now fails.
  browser->end();
  browser.reset();
  // What the browser left in its temporary folder (all of it when it died)
  // and its session files go with it.
  (void)prepare_browser_scratch(profile_);
  // The exit handler set in open() does the same for a browser that ends on its own.
  if (auto forgotten = forget_browser_session(profile_); !forgotten)
    vx::diag::log_write(vx::diag::LogLevel::Warn, "window", forgotten.error());
}

// The id of the first target of type "page"; other kinds, such as workers, are passed over. Empty
// when the call fails or no page exists yet, which the starting thread takes as a reason to ask
// again.
std::optional<std::string> BrowserWindow::page_target(vx::platform::Chromium& browser) {
  auto targets = browser.call("Target.getTargets", nlohmann::json::object(), {}, kWindowCallTimeout);
  if (!targets || !targets->contains("targetInfos")) return std::nullopt;
  for (const auto& info : (*targets)["targetInfos"]) {
    if (info.value("type", "") == "page") return info.value("targetId", "");
  }
  return std::nullopt;
}

// Makes up to three calls, each with its own two-second limit, so a slow browser can hold the
// caller for about six seconds.
bool BrowserWindow::unminimize() {
  const auto browser = running_browser();
  if (!browser) return false;
  const auto target = page_target(*browser);
  if (!target) return false;
  auto window = browser->call("Browser.getWindowForTarget", {{"targetId", *target}}, {}, kWindowCallTimeout);
  if (!window || !window->contains("windowId")) return false;
  const auto& bounds = (*window)["bounds"];
  // A maximized or full-screen window is left alone, since asking for "normal" would shrink it. If
  // the answer carries no bounds, the state is unknown and "normal" is requested anyway.
  if (bounds.is_object() && bounds.value("windowState", "") != "minimized") return true;
  auto done = browser->call("Browser.setWindowBounds",
                            {{"windowId", (*window)["windowId"]}, {"bounds", {{"windowState", "normal"}}}}, {},
                            kWindowCallTimeout);
  return done.has_value();
}

bool BrowserWindow::set_focus() {
  const auto browser = running_browser();
  if (!browser) return false;
  const auto target = page_target(*browser);
  if (!target) return false;
  return browser->call("Target.activateTarget", {{"targetId", *target}}, {}, kWindowCallTimeout).has_value();
}

}  // namespace vx::app
