#include "lifecycle/app_run.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <optional>

#include "app/app_context.hpp"
#include "app/program_version.hpp"
#include "commands/command_table.hpp"
#include "commands/setup/bootstrap.hpp"
#include "lifecycle/command_line.hpp"
#include "lifecycle/data_folder.hpp"
#include "dispatch/dispatcher.hpp"
#include "print/print_engine.hpp"
#include "print/print_profiles.hpp"
#include "shell/assets.hpp"
#include "shell/browser_arguments.hpp"
#include "shell/server.hpp"
#include "shell/window.hpp"
#include "lifecycle/main_window.hpp"
#include "lifecycle/startup.hpp"
#include "vx/diag/log.hpp"
#include "vx/diag/thread_name.hpp"
#include "vx/platform/dialogs.hpp"
#include "lifecycle/window_events.hpp"
#include "lifecycle/working_sweep.hpp"
#include "vx/platform/signal_stack.hpp"

namespace vx::app {

namespace {

// The configuration is built on a thread of its own with this stack, so that
// building it can never exhaust the main thread's.
constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;
// Malloc arenas shared by all threads.
constexpr int kMallocArenas = 2;
// How long a restart waits for answers already given to reach their pages.
constexpr auto kRestartDrain = std::chrono::seconds(1);
// How long a later launch's hand-over waits for the window to come forward:
// each of the few requests to its browser is given 2 s.
constexpr auto kFocusAnswerWait = std::chrono::seconds(10);

// Written by the signal handler, read by the thread that turns SIGTERM and
// SIGINT into a close request: the only state a handler may touch.
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
  const char byte = 1;
  const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  (void)n;
}

struct ConfigJob {
  const CarriedAssets* assets = nullptr;
  std::optional<std::expected<AppContext, std::string>> result;
};

extern "C" void* build_config_thread(void* arg) {
  vx::platform::ensure_signal_stack();
  auto* job = static_cast<ConfigJob*>(arg);
  try {
    job->result = build_app_context(*job->assets);
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

// Builds the AppContext on the configuration thread. Ends the process with
// status 101 when the thread cannot start or the build fails.
AppContext build_context_or_exit() {
  ConfigJob job;
  job.assets = &CarriedAssets::embedded();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_config_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << std::endl;
    std::exit(kExitStartFailed);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::cerr << "the built-in configuration failed during its creation"
              << (job.result ? ": " + job.result->error() : std::string()) << std::endl;
    std::exit(kExitStartFailed);
  }
  return std::move(**job.result);
}

std::string current_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Turns SIGTERM and SIGINT into the close request, on a thread of its own.
void install_stop_signals(App& app) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
  std::thread([&app] {
    vx::platform::ensure_signal_stack();
    char byte;
    while (true) {
      const ssize_t n = ::read(g_signal_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      app.main_loop().post([&app] {
        if (on_main_window_event(app, {"main", WindowEvent::Kind::CloseRequested}) == CloseDecision::Proceed) {
          app.exit(kExitNormal);
        }
      });
    }
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Why the window could not be opened, said on standard error (and in a
// message box when the browser is not installed: started from the menu, the
// program has no terminal).
std::string browser_missing_text() {
  return std::string(kWindowFailed) + "the browser " + browser_program() + " is not installed; install the package " +
         kBrowserPackage + " (sudo apt install " + kBrowserPackage + ")";
}

// The message box says it in the interface's two languages, Arabic first.
std::string browser_missing_dialog_text() {
  return "تعذّر فتح النافذة: المتصفح " + browser_program() + " غير مثبّت على هذا الجهاز. ثبّت الحزمة " +
         kBrowserPackage + " بالأمر: sudo apt install " + kBrowserPackage + "\n\n" + browser_missing_text();
}

// What a start that met a running instance whose window does not answer
// says (on standard error, and in a message box in both languages).
std::string instance_unanswered_text() {
  return "Quillora is already running for this data folder, but its window does not answer; end that Quillora "
         "(or sign out of the computer) and start it again";
}

std::string instance_unanswered_dialog_text() {
  return "كويلورا يعمل بالفعل على هذا الجهاز، لكن نافذته لا تستجيب. أنهِ كويلورا الذي يعمل (أو سجّل الخروج من "
         "الجهاز) ثم شغّله من جديد.\n\nQuillora is already running on this computer, but its window does not "
         "answer. End the Quillora that is running (or sign out of the computer) and start it again.";
}

[[noreturn]] void restart_in_place(char** argv, const LoopEnd& end) {
  std::fflush(nullptr);
  // Nothing of this run may reach the next one but the standard streams.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (!end.program.empty()) {
    ::execv(end.program.c_str(), argv);
    std::cerr << "starting " << end.program << " failed: " << std::strerror(errno) << std::endl;
    if (end.fall_back) end.fall_back();
  }
  ::execv("/proc/self/exe", argv);
  std::cerr << "restart failed: " << std::strerror(errno) << std::endl;
  std::_Exit(kExitStartFailed);
}

}  // namespace

bool focus_main_window(App& app, const SecondLaunch&) {
  std::shared_ptr<Window> window = app.window("main");
  if (!window) return true;
  // A hidden window is not shown.
  return window->unminimize() && window->set_focus();
}

int run_app(int argc, char** argv) {
  // Switches are answered before anything opens or is created.
  const CommandLine line = read_command_line(argc, argv);
  if (line.action == CommandLine::Action::Help) {
    std::cout << usage_text() << std::flush;
    return kExitNormal;
  }
  if (line.action == CommandLine::Action::Version) {
    // The install asks a new program this before switching to it.
    std::cout << "Quillora " << program_version() << std::endl;
    return kExitNormal;
  }
  if (line.action == CommandLine::Action::Refuse) {
    std::cerr << "quillora: unknown switch " << line.refused << "\n\n" << usage_text() << std::flush;
    return kExitUsage;
  }
  // glibc gives each thread that meets a busy arena one of its own, up to
  // eight per core, and keeps what each one grew: with dozens of HTTP and
  // pool threads that is retained memory in the gigabytes. Set before any
  // thread starts.
  ::mallopt(M_ARENA_MAX, kMallocArenas);
  // What the program creates (the data folder, the store and its journal,
  // logs, keys, backups, the browser's profile) is for this account alone,
  // whatever umask it was started with. Folders that exist keep their modes.
  ::umask(077);
  vx::diag::set_thread_name("main");
  // The web views take no browser arguments from the environment.
  ::unsetenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");

  AppContext context = build_context_or_exit();
  const std::filesystem::path data_folder = resolve_data_folder();
  std::error_code ec;

  // Without a display the program serves headless; with one it needs its
  // browser, and says so rather than serving a window nobody sees.
  const bool windowed = !line.headless && display_present();
  // A data folder that cannot be used is said on standard error and shown in
  // the window, on the start-error screen with its path: the program still
  // starts, with its store failed.
  const std::optional<DataFolderProblem> folder_problem = make_data_folder(data_folder);
  if (folder_problem) std::cerr << "error while running Quillora: " << folder_problem->message << std::endl;
  if (windowed && !browser_installed()) {
    const std::string text = browser_missing_text();
    std::cerr << text << std::endl;
    (void)vx::platform::show_error_message("Quillora", browser_missing_dialog_text());
    return kExitStartFailed;
  }

  // Set once the application exists; a second launch before that has no
  // window to bring forward.
  auto app_slot = std::make_shared<std::atomic<App*>>(nullptr);
  auto guard = SingleInstance::acquire(
      context.identifier, data_folder, SecondLaunch{std::vector<std::string>(argv, argv + argc), current_folder()},
      [app_slot](SecondLaunch launch) {
        App* app = app_slot->load();
        // Still starting: its window comes forward when it opens.
        if (app == nullptr) return true;
        // The main loop brings the window forward; a loop that does not get to
        // it (the program is ending) or a browser that does not answer is a
        // window that does not answer.
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> raised = answer->get_future();
        app->main_loop().post([app, answer, launch = std::move(launch)] { answer->set_value(focus_main_window(*app, launch)); });
        return raised.wait_for(kFocusAnswerWait) == std::future_status::ready && raised.get();
      });
  // Without a runtime folder the guard's socket is in the data folder: one
  // that cannot be used has nothing to guard, and its window opens anyway.
  if (!guard && !folder_problem) {
    std::cerr << "error while running Quillora: " << guard.error() << std::endl;
    return kExitStartFailed;
  }
  if (guard && std::holds_alternative<SingleInstance::HandedOver>(*guard)) return kExitNormal;
  if (guard && std::holds_alternative<SingleInstance::Unanswered>(*guard)) {
    std::cerr << instance_unanswered_text() << std::endl;
    (void)vx::platform::show_error_message("Quillora", instance_unanswered_dialog_text());
    return kExitStartFailed;
  }
  std::unique_ptr<SingleInstance> instance =
      guard ? std::move(std::get<std::unique_ptr<SingleInstance>>(*guard)) : nullptr;

  const WindowConfig main_config = *context.window("main");
  const CarriedAssets& assets = *context.assets;
  App app(std::move(context));
  Dispatcher dispatcher(app, program_commands());
  Server server(app, dispatcher, assets);
  if (auto bound = server.bind(); !bound) {
    std::cerr << "error while running Quillora: " << bound.error() << std::endl;
    return kExitStartFailed;
  }

  // Print pages come from this server, admitted by a cookie of one job.
  auto print_engine = std::make_shared<PrintEngine>(PrintPageHost{
      [&server](const std::string& job) { return server.origin() + "/print.html?job=" + job; }, server.origin(),
      server.print_cookie_name(), [&server](const std::string& job) { return server.admit_print_job(job); },
      [&server](const std::string& job) { server.revoke_print_job(job); }});
  app.manage(print_engine);

  // The browser profile was kept in the data folder before it moved to the
  // cache folder: what is left of it there goes, and so do the print
  // engine's profiles of programs that were killed.
  std::filesystem::remove_all(data_folder / "webview", ec);
  if (auto cache = browser_cache_folder()) remove_dead_print_profiles(*cache);

  std::shared_ptr<MainWindow> window;
  if (windowed) {
    auto profile = window_profile_folder(data_folder);
    if (!profile) {
      std::cerr << kWindowFailed << profile.error() << std::endl;
      return kExitStartFailed;
    }
    auto opened = MainWindow::open(app, server, main_config, *profile);
    if (!opened) {
      std::cerr << kWindowFailed << opened.error() << std::endl;
      return kExitStartFailed;
    }
    window = *opened;
  }

  // The page and its files are served while the store opens, so the browser
  // loads them meanwhile; its commands wait for the opening. Until then the
  // entry page is answered from what the data folder shows. A stop signal
  // from the launch line on is a close request, taken up once the loop runs.
  install_stop_signals(app);
  server.hold_commands();
  std::atomic<bool> set_up{false};
  server.set_setup_probe([&app, &set_up, first_start = folder_problem ? std::nullopt : setup_language_before_open(data_folder)] {
    return set_up ? bootstrap_setup_language(app) : first_start;
  });
  server.start();
  if (!windowed) {
    std::cout << "Quillora listening on " << server.launch_url() << std::endl;
  }
  SetupOptions setup;
  setup.init.data_folder_problem = folder_problem;
  setup_app(app, data_folder, std::move(setup));
  set_up = true;
  server.open_commands();
  app_slot->store(&app);

  const LoopEnd end = app.main_loop().run();

  server.stop();
  if (end.restart) server.drain(kRestartDrain);
  app.set_main_window(nullptr);
  if (window) window->close();
  print_engine->shutdown();
  // A start's sweep of killed writers' files, when the program ends right
  // after its start, is let finish; one held by a folder that does not
  // answer is not waited for past the bound.
  if (auto sweep = app.try_state<WorkingSweep>()) (void)sweep->wait_for(kWorkingSweepWaitAtEnd);
  instance.reset();
  app_slot->store(nullptr);
  if (end.restart) restart_in_place(argv, end);
  // Commands still under way, a dialog left open and the HTTP workers are not
  // waited for: the process ends here.
  std::fflush(nullptr);
  std::_Exit(end.exit_code);
}

}  // namespace vx::app
