/*
 * Guards the main window pointer with the state mutex and hands out shared ownership, so a window
 * already fetched outlives its replacement by another thread.
 */
#include "app/app.hpp"

namespace vx::app {

App::App(AppContext context, std::size_t workers, std::size_t blocking)
    : context_(std::move(context)), runtime_(workers, blocking) {}

std::shared_ptr<Window> App::window(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  return main_window_ && main_window_->label() == label ? main_window_ : nullptr;
}

void App::set_main_window(std::shared_ptr<Window> window) {
  std::lock_guard lock(state_mutex_);
  main_window_ = std::move(window);
}

}  // namespace vx::app
