#pragma once
// The main window through the program's run. Its browser ending with status
// 0 is the user's close, the close request. A first window whose browser
// ends before it reached the program is a start that failed. A browser that
// ends otherwise once the window was up (a crash, a kill, a failure status)
// was not asked to: the end is logged as that, and the window opens again on
// the sign-in or lock screen, at most kWindowReopenLimit times within
// kWindowReopenSpell; past that the user is told in a message box that the
// window closed unexpectedly, and the program ends. Runs on the main thread;
// the browser's end is heard on its reader thread and handled on the main one.

#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "shell/server.hpp"
#include "shell/window.hpp"

namespace vx::app {

// How a failure to open the window starts its line, on standard error and in the log.
inline constexpr std::string_view kWindowFailed = "the window could not be opened: ";

inline constexpr int kWindowReopenLimit = 3;
inline constexpr std::chrono::minutes kWindowReopenSpell{5};

using SteadyTime = std::chrono::steady_clock::time_point;

// How an end of the window's browser is taken.
enum class BrowserEndKind {
  StartFailed,  // the first window never reached the program
  Closed,       // status 0 once the window was up: the user closed it
  Lost,         // a signal or a failure status the program did not ask for
};

// `reached`: the browser's page opened the launch address; `reopened`: the
// window is one opened again after a lost one.
BrowserEndKind browser_end_kind(const BrowserEnd& end, bool reached, bool reopened);

// "the window's browser ended (signal 11) after 3 minutes", or "(status 1)"
// for a failure status; `up` is how long the window had been open.
std::string browser_lost_line(const BrowserEnd& end, std::chrono::steady_clock::duration up);

// The reopenings allowed: kWindowReopenLimit within any kWindowReopenSpell.
class WindowReopenBudget {
 public:
  // True, and counted, when the window may open again at `now`.
  bool take(SteadyTime now);

 private:
  std::deque<SteadyTime> taken_;  // oldest first
};

// The log's line when the window closed once too often.
std::string window_given_up_line();

// The message box's text when the window closed once too often: Arabic,
// then English.
std::string window_lost_dialog_text();

class MainWindow : public std::enable_shared_from_this<MainWindow> {
 public:
  // Opens the first window at the server's launch address and makes it the
  // App's main window. Fails when its browser cannot be started.
  static std::expected<std::shared_ptr<MainWindow>, std::string> open(App& app, Server& server, WindowConfig config,
                                                                     std::filesystem::path profile);

  // Ends the window's browser (the program is ending).
  void close();

 private:
  MainWindow(App& app, Server& server, WindowConfig config, std::filesystem::path profile)
      : app_(app), server_(server), config_(std::move(config)), profile_(std::move(profile)) {}
  std::expected<void, std::string> show(const std::string& url, bool reopened);
  // On the browser's reader thread.
  void ended(const BrowserEnd& end, SteadyTime opened_at, bool reopened);
  // On the main thread.
  void lost();

  App& app_;
  Server& server_;
  const WindowConfig config_;
  const std::filesystem::path profile_;
  std::shared_ptr<BrowserWindow> window_;
  WindowReopenBudget budget_;
};

}  // namespace vx::app
