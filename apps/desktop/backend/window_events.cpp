#include "window_events.hpp"

namespace vx::app {

CloseDecision on_main_window_event(App&, const WindowEvent& event) {
  if (event.window != "main" || event.kind != WindowEvent::Kind::CloseRequested) return CloseDecision::Proceed;
  // An update scheduled for the close and the exit backup keep the window
  // open and end the program themselves; neither is built into this program
  // yet, so every close proceeds.
  return CloseDecision::Proceed;
}

}  // namespace vx::app
