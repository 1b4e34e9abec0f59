#include "shell/window.hpp"

#include <unistd.h>

#include <cstdlib>

namespace vx::app {

namespace {

// Window requests are interactive; a browser that does not answer this fast
// is not waited for.
constexpr auto kWindowCallTimeout = std::chrono::seconds(2);

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

std::vector<std::string> browser_window_arguments(const WindowConfig& config, const std::string& url,
                                                  const std::filesystem::path& profile_dir, bool x11_beside_wayland) {
  std::vector<std::string> arguments = {
      "--app=" + url,
      "--user-data-dir=" + profile_dir.string(),
      "--window-size=" + std::to_string(config.width) + "," + std::to_string(config.height),
      std::string("--class=") + kWindowClass,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
  };
  if (x11_beside_wayland) arguments.push_back("--ozone-platform=x11");
  return arguments;
}

bool can_open_browser_window() {
  return (env_set("DISPLAY") || env_set("WAYLAND_DISPLAY")) && ::access(vx::platform::kChromiumPath, X_OK) == 0;
}

std::expected<std::shared_ptr<BrowserWindow>, std::string> BrowserWindow::open(const WindowConfig& config,
                                                                              const std::string& url,
                                                                              const std::filesystem::path& profile_dir,
                                                                              std::function<void()> on_closed) {
  std::error_code ec;
  std::filesystem::create_directories(profile_dir, ec);
  vx::platform::ChromiumOptions options;
  options.arguments = browser_window_arguments(config, url, profile_dir, env_set("WAYLAND_DISPLAY") && env_set("DISPLAY"));
  options.on_exit = std::move(on_closed);
  auto browser = vx::platform::Chromium::launch(std::move(options));
  if (!browser) return std::unexpected(browser.error().text);
  return std::shared_ptr<BrowserWindow>(new BrowserWindow(config.label, std::move(*browser)));
}

void BrowserWindow::close() {
  std::unique_ptr<vx::platform::Chromium> browser;
  {
    std::lock_guard lock(mutex_);
    browser = std::move(browser_);
  }
  browser.reset();
}

std::optional<std::string> BrowserWindow::page_target() {
  auto targets = browser_->call("Target.getTargets", nlohmann::json::object(), {}, kWindowCallTimeout);
  if (!targets || !targets->contains("targetInfos")) return std::nullopt;
  for (const auto& info : (*targets)["targetInfos"]) {
    if (info.value("type", "") == "page") return info.value("targetId", "");
  }
  return std::nullopt;
}

bool BrowserWindow::unminimize() {
  std::lock_guard lock(mutex_);
  if (!browser_ || !browser_->running()) return false;
  const auto target = page_target();
  if (!target) return false;
  auto window = browser_->call("Browser.getWindowForTarget", {{"targetId", *target}}, {}, kWindowCallTimeout);
  if (!window || !window->contains("windowId")) return false;
  const auto& bounds = (*window)["bounds"];
  if (bounds.is_object() && bounds.value("windowState", "") != "minimized") return true;
  auto done = browser_->call("Browser.setWindowBounds",
                             {{"windowId", (*window)["windowId"]}, {"bounds", {{"windowState", "normal"}}}}, {},
                             kWindowCallTimeout);
  return done.has_value();
}

bool BrowserWindow::set_focus() {
  std::lock_guard lock(mutex_);
  if (!browser_ || !browser_->running()) return false;
  const auto target = page_target();
  if (!target) return false;
  return browser_->call("Target.activateTarget", {{"targetId", *target}}, {}, kWindowCallTimeout).has_value();
}

}  // namespace vx::app
