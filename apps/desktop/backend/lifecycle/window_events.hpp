#pragma once
// The listener of window events: acts on a close request of the main window
// and ignores everything else. Runs on the main thread.

#include <string>

#include "app/app.hpp"

namespace vx::app {

struct WindowEvent {
  enum class Kind { CloseRequested, Other };
  std::string window;  // the window's label
  Kind kind = Kind::Other;
};

enum class CloseDecision {
  Proceed,   // the window closes and the program ends with status 0
  KeepOpen,  // work was started that ends the program itself when done
};

// Decides what a close request of the main window does.
CloseDecision on_main_window_event(App& app, const WindowEvent& event);

}  // namespace vx::app
