// The save dialog as a clinic meets it: zenity itself on an X server of the
// test's own, answered with the Enter key the way a user saves under the
// proposed name. It records nothing in the desktop's list of recently used
// files, which lives in the user's data folder; zenity run plainly beside it
// does record the file there, so the check sees what it looks for.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "data_fixture.hpp"
#include "shell/dialogs.hpp"
#include "temp_dir.hpp"
#include "test_app.hpp"
#include "virtual_display.hpp"
#include "vx/platform/shared_library.hpp"
#include "vx/platform/subprocess.hpp"

namespace vx::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::VirtualDisplay;

// The few libX11 and XTest calls that press a key in a window, taken from
// the libraries at run time: their headers' macros stay out of the test.
struct KeyCalls {
  void* (*open_display)(const char*);
  int (*close_display)(void*);
  int (*set_input_focus)(void*, unsigned long, int, unsigned long);
  unsigned char (*keysym_to_keycode)(void*, unsigned long);
  int (*sync)(void*, int);
  int (*set_error_handler)(int (*)(void*, void*));
};
struct FakeKeyCalls {
  int (*fake_key_event)(void*, unsigned int, int, unsigned long);
};
constexpr unsigned long kReturnKeysym = 0xff0d;
constexpr int kRevertToParent = 2;

int ignore_x_error(void*, void*) { return 0; }

// Presses Enter in the window titled `title` on `display` until `done`; a
// window not shown yet only fails the call.
class EnterPresser {
 public:
  EnterPresser(std::string display, std::string title) : display_(std::move(display)), title_(std::move(title)) {
    thread_ = std::thread([this] { run(); });
  }
  ~EnterPresser() {
    done_ = true;
    thread_.join();
  }
  EnterPresser(const EnterPresser&) = delete;
  EnterPresser& operator=(const EnterPresser&) = delete;

 private:
  // The id of the top-level window with that title, or 0.
  unsigned long window() const {
    auto tree =
        vx::platform::run_capture({"xwininfo", "-display", display_, "-root", "-tree"}, std::chrono::seconds(5));
    if (!tree) return 0;
    std::istringstream lines(tree->out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"" + title_ + "\"") == std::string::npos) continue;
      const auto id = line.find("0x");
      if (id != std::string::npos) return std::stoul(line.substr(id), nullptr, 16);
    }
    return 0;
  }

  void run() {
    auto x = vx::platform::bind_library<KeyCalls>("libX11.so.6", vx::platform::SharedLibrary::Unmap::Never,
                                                  [](vx::platform::FunctionBinder& b, KeyCalls& c) {
                                                    b(c.open_display, "XOpenDisplay");
                                                    b(c.close_display, "XCloseDisplay");
                                                    b(c.set_input_focus, "XSetInputFocus");
                                                    b(c.keysym_to_keycode, "XKeysymToKeycode");
                                                    b(c.sync, "XSync");
                                                    b(c.set_error_handler, "XSetErrorHandler");
                                                  });
    auto xtest = vx::platform::bind_library<FakeKeyCalls>(
        "libXtst.so.6", vx::platform::SharedLibrary::Unmap::Never,
        [](vx::platform::FunctionBinder& b, FakeKeyCalls& c) { b(c.fake_key_event, "XTestFakeKeyEvent"); });
    if (!x || !xtest) return;
    (*x)->set_error_handler(ignore_x_error);
    void* display = (*x)->open_display(display_.c_str());
    if (display == nullptr) return;
    const unsigned int enter = (*x)->keysym_to_keycode(display, kReturnKeysym);
    while (!done_) {
      if (const unsigned long id = window(); id != 0) {
        (*x)->set_input_focus(display, id, kRevertToParent, 0);
        (*xtest)->fake_key_event(display, enter, 1, 0);
        (*xtest)->fake_key_event(display, enter, 0, 0);
        (*x)->sync(display, 0);
      }
      // Polling the window list: the dialog shows in its own time.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    (*x)->close_display(display);
  }

  std::string display_;
  std::string title_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class DialogsOnADisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vx::platform::find_in_path("zenity").empty() || vx::platform::find_in_path("xwininfo").empty())
      GTEST_SKIP() << "zenity and xwininfo are needed";
    ASSERT_TRUE(display_.ready());
    app_ = testing::make_app();
    ASSERT_NE(app_, nullptr);
    // The user's own folders, empty: a list of recent files would be made there.
    for (const char* folder : {"home", "config", "cache", "run"}) fs::create_directories(dir_.path() / folder);
    fs::permissions(dir_.path() / "run", fs::perms::owner_all);
    set("DISPLAY", display_.name());
    set("HOME", (dir_.path() / "home").string());
    set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    set("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    set("XDG_RUNTIME_DIR", (dir_.path() / "run").string());
    // No accessibility bus or settings daemon to wait for on a bare display.
    set("NO_AT_BRIDGE", "1");
    set("GSETTINGS_BACKEND", "memory");
    set("GDK_BACKEND", "x11");
    set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "run" / "no-bus").string());
    for (const char* name : {"WAYLAND_DISPLAY", "QUILLORA_DIALOGS", "QUILLORA_DIALOGS_LOG", "XDG_CONFIG_DIRS"})
      unset(name);
  }
  void TearDown() override {
    // Latest first, so each name ends as it was before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      const auto& [name, value] = *it;
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void keep(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
  }
  void set(const std::string& name, const std::string& value) {
    keep(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    keep(name);
    ::unsetenv(name.c_str());
  }

  // The desktop's list of recent files in `data`, empty when there is none.
  static std::string recent_list(const fs::path& data) { return testing::read_file(data / "recently-used.xbel"); }

  VirtualDisplay display_;
  TempDir dir_;
  std::unique_ptr<App> app_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DialogsOnADisplay, ASavedFileIsNotAddedToTheDesktopsRecentFiles) {
  constexpr const char* kName = "receipt-R-0042.pdf";

  // zenity as anyone would run it: the file goes into the list.
  const fs::path plain_data = dir_.path() / "plain-data";
  fs::create_directories(plain_data);
  set("XDG_DATA_HOME", plain_data.string());
  {
    EnterPresser enter(display_.name(), "Plain save");
    auto plain = vx::platform::run_capture(
        {"zenity", "--file-selection", "--save", "--title=Plain save", std::string("--filename=") + kName},
        std::chrono::seconds(120));
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->exit_status, 0) << "the Enter key did not save";
  }
  ASSERT_NE(recent_list(plain_data).find(kName), std::string::npos) << "zenity here records no recent file at all";

  // The program's save dialog: the same answer, nothing in the list.
  const fs::path data = dir_.path() / "data";
  fs::create_directories(data);
  set("XDG_DATA_HOME", data.string());
  std::expected<std::optional<fs::path>, AppError> chosen = std::unexpected(AppError::internal("no answer"));
  {
    EnterPresser enter(display_.name(), "Save the receipt");
    std::promise<std::expected<std::optional<fs::path>, AppError>> answered;
    auto answer = answered.get_future();
    ask_save_path(
        *app_, "Save the receipt", kName, dialog_filters::kPdf,
        [&answered](std::expected<std::optional<fs::path>, AppError> r) { answered.set_value(std::move(r)); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);  // a hang guard only
    chosen = answer.get();
  }
  ASSERT_TRUE(chosen) << app_error_display(chosen.error());
  ASSERT_TRUE(chosen->has_value()) << "the dialog was cancelled";
  EXPECT_EQ((*chosen)->filename(), kName);
  EXPECT_EQ(recent_list(data).find(kName), std::string::npos) << recent_list(data);
  // Its settings were its own: nothing is left of them, and none is written
  // into the user's own configuration (where GTK makes its empty folder).
  EXPECT_FALSE(fs::exists(dir_.path() / "config" / "gtk-3.0" / "settings.ini"));
  for (const auto& entry : fs::directory_iterator(dir_.path() / "run"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("quillora-dialog-")) << entry.path();
}

}  // namespace
}  // namespace vx::app
