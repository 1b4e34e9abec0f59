#pragma once
// App: the application handle that commands, workers and the shell share. It
// gives the built-in configuration, the asynchronous runtime, event emission
// to the interface, the managed state (one value per type, registered once),
// the main window, and the requests that end or restart the program.
// Every member is thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "app/runtime.hpp"
#include "app/event_hub.hpp"
#include "app/main_loop.hpp"

namespace vx::app {

// A window of the program as the shell drives it.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // Asks the window to leave the minimised state; false when it could not.
  virtual bool unminimize() = 0;
  // Asks the window to take the input focus; false when it could not.
  virtual bool set_focus() = 0;
};

class App {
 public:
  explicit App(AppContext context, std::size_t workers = Runtime::kDefaultWorkers,
               std::size_t blocking = Runtime::kDefaultBlocking);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  Runtime& runtime() { return runtime_; }
  EventHub& events() { return events_; }
  MainLoop& main_loop() { return main_loop_; }

  // Sends a native event to every listening page.
  void emit(const std::string& event, const nlohmann::ordered_json& payload) { events_.emit(event, payload); }

  // Registers `state` for its type; false (and the registered one stays) when
  // a value of that type is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(state_mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }
  // Returns the registered value of type T, or null.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // The window labelled `label`, or null (always null without a window).
  std::shared_ptr<Window> window(const std::string& label) const;
  void set_main_window(std::shared_ptr<Window> window);

  // Ends the event loop with `code`.
  void exit(int code) { main_loop_.quit(LoopEnd{code, false, {}, {}}); }
  // Ends the event loop and starts the program again in this process.
  void restart() { main_loop_.quit(LoopEnd{0, true, {}, {}}); }
  // The same, as `program` (with this command line); when it cannot be
  // started, `fall_back` runs and this program starts again.
  void restart_as(std::string program, std::function<void()> fall_back) {
    main_loop_.quit(LoopEnd{0, true, std::move(program), std::move(fall_back)});
  }

 private:
  AppContext context_;
  EventHub events_;
  MainLoop main_loop_;
  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::shared_ptr<Window> main_window_;
  // Last, so that it is shut down first: its tasks use everything above.
  Runtime runtime_;
};

}  // namespace vx::app
