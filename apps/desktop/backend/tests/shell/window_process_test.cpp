// The main window's browser on a virtual X display (Xvfb): the window carries
// the instance name and the class the desktop entry names, so the desktop
// shows it as Quillora's, and the page's own title. And the arguments a
// Wayland session gets.

#include "shell/window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "temp_dir.hpp"
#include "vx/platform/subprocess.hpp"

extern char** environ;

namespace vx::app {
namespace {

using testing::TempDir;

// An X server of its own on display `number`, ended with the test.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(int number) : name_(":" + std::to_string(number)) {
    std::vector<std::string> argv_text = {"Xvfb", name_, "-screen", "0", "1280x900x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }
  bool ready() const {
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      auto probe = vx::platform::run_capture({"xprop", "-display", name_, "-root", "_NONE"}, std::chrono::seconds(5));
      if (probe && probe->exit_status == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::string name_;
  pid_t pid_ = 0;
};

// WM_CLASS and the title of every top-level window, as xprop prints them.
std::string window_properties(const std::string& display) {
  auto tree = vx::platform::run_capture({"xwininfo", "-display", display, "-root", "-children"}, std::chrono::seconds(5));
  if (!tree) return "";
  std::string out;
  std::istringstream lines(tree->out);
  for (std::string line; std::getline(lines, line);) {
    const auto id = line.find("0x");
    if (id == std::string::npos || line.find('"') == std::string::npos) continue;
    auto props = vx::platform::run_capture({"env", "LC_ALL=C.UTF-8", "xprop", "-display", display, "-id",
                                            line.substr(id, line.find(' ', id) - id), "WM_CLASS", "_NET_WM_NAME"},
                                           std::chrono::seconds(5));
    if (props) out += props->out;
  }
  return out;
}

TEST(WindowProcess, TheBrowserWindowCarriesQuillorasNameAndClassAndThePageTitle) {
  ASSERT_FALSE(vx::platform::find_in_path("Xvfb").empty()) << "Xvfb is needed (scripts/setup installs xvfb)";
  ASSERT_FALSE(vx::platform::find_in_path("xprop").empty()) << "xprop is needed (scripts/setup installs x11-utils)";
  VirtualDisplay display(100 + static_cast<int>(::getpid() % 800));
  ASSERT_TRUE(display.ready());
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");

  httplib::Server page;
  page.Get("/launch", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><html><head><title>Patients — Quillora</title></head><body></body></html>",
                    "text/html; charset=utf-8");
  });
  const int port = page.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { page.listen_after_bind(); });

  TempDir profile;
  WindowConfig config{.label = "main", .url = "index.html", .title = "Quillora", .width = 800, .height = 600};
  auto window = BrowserWindow::open(config, "http://127.0.0.1:" + std::to_string(port) + "/launch",
                                    profile.path() / "window", [](const BrowserEnd&) {});
  ASSERT_TRUE(window) << window.error();

  std::string seen;
  for (int i = 0; i < 200; ++i) {
    seen = window_properties(display.name());
    if (seen.find("\"Patients — Quillora\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_THAT(seen, ::testing::HasSubstr(std::string("WM_CLASS(STRING) = \"") + kWindowInstance + "\", \"" +
                                         kWindowClass + "\"\n"));
  EXPECT_THAT(seen, ::testing::HasSubstr("_NET_WM_NAME(UTF8_STRING) = \"Patients — Quillora\""));
  (*window)->close();
  page.stop();
  serving.join();
}

TEST(WindowProcess, AWaylandSessionWithAnXServerGetsAnX11WindowAndOnlyThen) {
  const WindowConfig config{.label = "main", .url = "index.html", .title = "Quillora", .width = 1280, .height = 820};
  for (const bool x11_beside_wayland : {false, true}) {
    const auto arguments = browser_window_arguments(config, "/p", x11_beside_wayland);
    EXPECT_THAT(arguments, ::testing::Contains(std::string("--class=") + kWindowClass));
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "--ozone-platform=x11"), x11_beside_wayland ? 1 : 0);
  }
}

}  // namespace
}  // namespace vx::app
