/*
 * Keeps the main window alive across deaths of its browser process. Each opening hands the browser
 * a callback, which sorts the end by wait status and by whether the page was reached, then posts
 * the follow-up to the main loop. A lost window is closed, charged to the reopening budget and
 * shown again; when the budget or the reopening fails, the user is told and the program asks to
 * close. The window pointer and the budget are touched on the main thread only, hence the posting.
 */
#include "lifecycle/main_window.hpp"

#include <sys/wait.h>

#include <iostream>

#include "app/exit_status.hpp"
#include "lifecycle/window_events.hpp"
#include "state/app_state.hpp"
#include "vx/diag/log.hpp"
#include "vx/platform/dialogs.hpp"

namespace vx::app {

namespace {

// The browser's own last words, else what its status says.
std::string browser_end_text(const BrowserEnd& end, bool reached) {
  // The status is a wait status, so the signal and exit code may be read only after the matching
  // WIF test.
  if (!end.last_error_line.empty()) return end.last_error_line;
  if (WIFSIGNALED(end.status)) return "the browser was ended by signal " + std::to_string(WTERMSIG(end.status));
  if (WIFEXITED(end.status) && WEXITSTATUS(end.status) != 0) {
    return "the browser ended with status " + std::to_string(WEXITSTATUS(end.status));
  }
  return reached ? "the browser ended" : "the browser ended before the page was loaded";
}

void say(vx::diag::LogLevel level, const std::string& target, const std::string& text) {
  std::cerr << text << std::endl;
  vx::diag::log_write(level, target, text);
}

}  // namespace

BrowserEndKind browser_end_kind(const BrowserEnd& end, bool reached, bool reopened) {
  const bool closed = WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
  // This comes before the status: a first browser that exits with 0 without reaching the page is
  // still a failed start. A reopened one is judged by status alone.
  if (!reached && !reopened) return BrowserEndKind::StartFailed;
  return closed ? BrowserEndKind::Closed : BrowserEndKind::Lost;
}

std::string browser_lost_line(const BrowserEnd& end, std::chrono::steady_clock::duration up) {
  const std::string how = WIFSIGNALED(end.status) ? "signal " + std::to_string(WTERMSIG(end.status))
                                                  : "status " + std::to_string(WEXITSTATUS(end.status));
  // The cast cuts off the remainder: 3 minutes 59 seconds is logged as 3 minutes.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(up).count();
  return "the window's browser ended (" + how + ") after " + std::to_string(minutes) + " minutes";
}

bool WindowReopenBudget::take(SteadyTime now) {
  while (!taken_.empty() && now - taken_.front() >= kWindowReopenSpell) taken_.pop_front();
  // With reopenings taken at minutes 0, 1 and 2, a request at minute 4 is refused. At minute 5 the
  // first has expired and one is granted. Refusals are not recorded, so they don't prolong the
  // wait.
  if (taken_.size() >= static_cast<std::size_t>(kWindowReopenLimit)) return false;
  taken_.push_back(now);
  return true;
}

std::string window_given_up_line() {
  // One more than the limit, since the end that was refused a reopening counts too: 4 with a limit
  // of 3.
  return "the window's browser ended unasked " + std::to_string(kWindowReopenLimit + 1) + " times within " +
         std::to_string(kWindowReopenSpell.count()) + " minutes: the window is not opened again and the program ends";
}

std::string window_lost_dialog_text() {
  return "أُغلقت نافذة كويلورا على نحو غير متوقع عدة مرات خلال وقت قصير، فتوقّف البرنامج. شغّل كويلورا من جديد، "
         "وإن تكرّر ذلك فأرسل سجلّ البرنامج إلى الدعم.\n\n"
         "The Quillora window closed unexpectedly several times in a short while, so the program has stopped. "
         "Start Quillora again; if this keeps happening, send the program's log to support.";
}

std::expected<std::shared_ptr<MainWindow>, std::string> MainWindow::open(App& app, Server& server,
                                                                        WindowConfig config,
                                                                        std::filesystem::path profile) {
  // The constructor is private, out of reach of std::make_shared. The shared pointer must exist
  // before show(), which takes a weak pointer from it.
  auto window = std::shared_ptr<MainWindow>(new MainWindow(app, server, std::move(config), std::move(profile)));
  if (auto shown = window->show(server.launch_url(), false); !shown) return std::unexpected(shown.error());
  return window;
}

std::expected<void, std::string> MainWindow::show(const std::string& url, bool reopened) {
  const SteadyTime opened_at = std::chrono::steady_clock::now();
  // A weak pointer keeps the callback from prolonging this object's life; an end heard after it is
  // gone is ignored.
  std::weak_ptr<MainWindow> weak = weak_from_this();
  auto opened = BrowserWindow::open(config_, url, profile_, [weak, opened_at, reopened](const BrowserEnd& end) {
    if (auto self = weak.lock()) self->ended(end, opened_at, reopened);
  });
  if (!opened) return std::unexpected(opened.error());
  window_ = *opened;
  app_.set_main_window(window_);
  return {};
}

void MainWindow::ended(const BrowserEnd& end, SteadyTime opened_at, bool reopened) {
  // The posted tasks below capture the App, not this object, so they still work if the window
  // object goes first. The App must outlive its loop.
  App& app = app_;
  switch (browser_end_kind(end, server_.launched(), reopened)) {
    case BrowserEndKind::StartFailed:
      say(vx::diag::LogLevel::Error, "startup", std::string(kWindowFailed) + browser_end_text(end, false));
      app.main_loop().post([&app] { app.exit(kExitStartFailed); });
      return;
    case BrowserEndKind::Closed:
      app.main_loop().post([&app] {
        // The user's close can be turned down: without Proceed the program runs on.
        if (on_main_window_event(app, {"main", WindowEvent::Kind::CloseRequested}) == CloseDecision::Proceed) {
          app.exit(kExitNormal);
        }
      });
      return;
    case BrowserEndKind::Lost:
      say(vx::diag::LogLevel::Error, "window", browser_lost_line(end, std::chrono::steady_clock::now() - opened_at));
      // The shared pointer keeps this object alive until the main loop gets to the task.
      app.main_loop().post([self = shared_from_this()] { self->lost(); });
      return;
  }
}

void MainWindow::lost() {
  // The dead browser is reaped and its leftovers go before another starts.
  close();
  if (budget_.take(std::chrono::steady_clock::now())) {
    // Whoever was signed in finds the screen locked: the window that opens
    // is not the one they left.
    if (auto state = try_app_state(app_)) lock_session_for_lost_window(*state);
    // Passing true makes an early end of this browser count as closed or lost, not as a failed
    // start, so a crash on loading draws on the budget as well.
    auto shown = show(server_.renew_launch(), true);
    if (shown) {
      vx::diag::log_write(vx::diag::LogLevel::Info, "window", "the window was opened again");
      return;
    }
    // A reopening that fails is not tried again, even with budget left; it goes on to the same
    // message box and exit.
    say(vx::diag::LogLevel::Error, "window", std::string(kWindowFailed) + shown.error());
  } else {
    say(vx::diag::LogLevel::Error, "window", window_given_up_line());
  }
  (void)vx::platform::show_error_message("Quillora", window_lost_dialog_text());
  if (on_main_window_event(app_, {"main", WindowEvent::Kind::CloseRequested}) == CloseDecision::Proceed) {
    app_.exit(kExitStartFailed);
  }
}

void MainWindow::close() {
  // The App drops its pointer first, so nothing can fetch the window from it while it closes. A
  // second call finds no window and does nothing more.
  app_.set_main_window(nullptr);
  if (window_) window_->close();
  window_.reset();
}

}  // namespace vx::app
