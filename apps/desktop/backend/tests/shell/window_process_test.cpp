// The main window's browser on a virtual X display (Xvfb): the window carries
// the instance name and the class the desktop entry names, so the desktop
// shows it as Quillora's, the page's own title, and the program's icon in its
// three sizes even after the page has given the browser its own small one.
// Nothing of the browser's own across the top of the window, and its crash
// reports kept in its profile. And the arguments a Wayland session gets, and the icon keeper where there
// is no X server to keep it on.

#include "shell/window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "shell/browser_profile.hpp"
#include "shell/window_icon.hpp"
#include "shell/x11_window_icon.hpp"
#include "temp_dir.hpp"
#include "virtual_display.hpp"
#include "vx/imaging/image_codec.hpp"
#include "vx/platform/subprocess.hpp"

extern char** environ;

namespace vx::app {
namespace {

using testing::TempDir;
using testing::VirtualDisplay;
using testing::wait_for;

// The ids of the named top-level windows.
std::vector<std::string> named_windows(const std::string& display) {
  auto tree = vx::platform::run_capture({"xwininfo", "-display", display, "-root", "-children"}, std::chrono::seconds(5));
  if (!tree) return {};
  std::vector<std::string> ids;
  std::istringstream lines(tree->out);
  for (std::string line; std::getline(lines, line);) {
    const auto id = line.find("0x");
    if (id == std::string::npos || line.find('"') == std::string::npos) continue;
    ids.push_back(line.substr(id, line.find(' ', id) - id));
  }
  return ids;
}

std::string xprop(const std::string& display, const std::string& id, std::vector<std::string> names) {
  std::vector<std::string> command = {"env", "LC_ALL=C.UTF-8", "xprop", "-display", display, "-id", id};
  command.insert(command.end(), names.begin(), names.end());
  auto props = vx::platform::run_capture(command, std::chrono::seconds(5));
  return props ? props->out : "";
}

// WM_CLASS and the title of every top-level window, as xprop prints them.
std::string window_properties(const std::string& display) {
  std::string out;
  for (const auto& id : named_windows(display)) out += xprop(display, id, {"WM_CLASS", "_NET_WM_NAME"});
  return out;
}

// The sizes of the pictures in the program's window's _NET_WM_ICON, as
// xprop names them ("48 x 48").
std::vector<std::string> program_window_icon_sizes(const std::string& display) {
  const std::string program_class = std::string("\"") + kWindowInstance + "\", \"" + kWindowClass + "\"";
  for (const auto& id : named_windows(display)) {
    if (xprop(display, id, {"WM_CLASS"}).find(program_class) == std::string::npos) continue;
    std::vector<std::string> sizes;
    // xprop reads 500 000 bytes of a property unless told more.
    const std::string icon = xprop(display, id, {"-len", "4000000", "_NET_WM_ICON"});
    for (auto at = icon.find("Icon ("); at != std::string::npos; at = icon.find("Icon (", at + 1)) {
      sizes.push_back(icon.substr(at + 6, icon.find(')', at) - at - 6));
    }
    return sizes;
  }
  return {};
}

void require_x_tools() {
  ASSERT_FALSE(vx::platform::find_in_path("Xvfb").empty()) << "Xvfb is needed (scripts/setup installs xvfb)";
  ASSERT_FALSE(vx::platform::find_in_path("xprop").empty()) << "xprop is needed (scripts/setup installs x11-utils)";
}

// The program's window on a virtual display of the test's own, opened on the
// page /launch of a loopback server the test fills.
class ShownWindow {
 public:
  static constexpr int kHeight = 600;
  explicit ShownWindow(const std::string& screen = "1280x900x24", WindowConfig config = {.label = "main",
                                                                                          .url = "index.html",
                                                                                          .title = "Quillora",
                                                                                          .width = 800,
                                                                                          .height = kHeight})
      : display_(screen), config_(std::move(config)) {}
  ~ShownWindow() {
    if (window_) window_->close();
    page_.stop();
    if (serving_.joinable()) serving_.join();
  }
  ShownWindow(const ShownWindow&) = delete;
  ShownWindow& operator=(const ShownWindow&) = delete;

  httplib::Server& page() { return page_; }
  const std::string& display() const { return display_.name(); }
  std::filesystem::path profile() const { return profile_.path() / "window"; }
  // True once the browser has ended on its own.
  bool ended() const { return ended_; }
  // Ends the browser, as the program's close does.
  void close() {
    if (window_) window_->close();
  }

  ::testing::AssertionResult open() {
    if (!display_.ready()) return ::testing::AssertionFailure() << "the virtual display did not start";
    ::setenv("DISPLAY", display_.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    const int port = page_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { page_.listen_after_bind(); });
    auto window = BrowserWindow::open(config_, "http://127.0.0.1:" + std::to_string(port) + "/launch",
                                      profile(), [this](const BrowserEnd&) { ended_ = true; });
    if (!window) return ::testing::AssertionFailure() << window.error();
    window_ = *window;
    return ::testing::AssertionSuccess();
  }

 private:
  VirtualDisplay display_;
  const WindowConfig config_;
  httplib::Server page_;
  std::thread serving_;
  TempDir profile_;
  std::atomic<bool> ended_ = false;
  std::shared_ptr<BrowserWindow> window_;
};

TEST(WindowProcess, TheBrowserWindowCarriesQuillorasNameAndClassAndThePageTitle) {
  require_x_tools();
  ShownWindow shown;
  shown.page().Get("/launch", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><html><head><title>Patients — Quillora</title></head><body></body></html>",
                    "text/html; charset=utf-8");
  });
  ASSERT_TRUE(shown.open());

  std::string seen;
  EXPECT_TRUE(wait_for(
      [&] {
        seen = window_properties(shown.display());
        return seen.find("\"Patients — Quillora\"") != std::string::npos;
      },
      std::chrono::seconds(30)));
  EXPECT_THAT(seen, ::testing::HasSubstr(std::string("WM_CLASS(STRING) = \"") + kWindowInstance + "\", \"" +
                                         kWindowClass + "\"\n"));
  EXPECT_THAT(seen, ::testing::HasSubstr("_NET_WM_NAME(UTF8_STRING) = \"Patients — Quillora\""));
}

// Nothing of the browser's own stands across the top of the window at start
// (its bar about an unsupported command-line flag would): the page has the
// whole window, as it reports from inside it.
TEST(WindowProcess, ThePageHasTheWholeWindowWithNoBarAcrossItsTop) {
  require_x_tools();
  ShownWindow shown;
  shown.page().Get("/launch", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><html><head><title>Quillora</title></head><body><script>"
        // The window may have no size yet when the page starts (and gets it
        // without a resize event of the page's).
        "const report = () => outerHeight > 0 ? fetch(`/size?inner=${innerHeight}&outer=${outerHeight}`)"
        " : setTimeout(report, 50);"
        "addEventListener('resize', report); report();</script></body></html>",
        "text/html; charset=utf-8");
  });
  std::mutex mutex;
  std::vector<std::pair<int, int>> sizes;
  shown.page().Get("/size", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    sizes.emplace_back(std::stoi(req.get_param_value("inner")), std::stoi(req.get_param_value("outer")));
    res.set_content("", "text/plain");
  });
  ASSERT_TRUE(shown.open());
  const auto shown_at_size = [&] {
    return std::any_of(sizes.begin(), sizes.end(), [](const auto& s) { return s.second == ShownWindow::kHeight; });
  };
  ASSERT_TRUE(wait_for(
      [&] {
        std::lock_guard lock(mutex);
        return shown_at_size();
      },
      std::chrono::seconds(60)));
  std::lock_guard lock(mutex);
  // Without a window manager the window has no frame: every row of it is the page's.
  for (const auto& [inner, outer] : sizes) {
    if (outer == ShownWindow::kHeight) { EXPECT_EQ(inner, outer) << "a bar of " << outer - inner << " pixels"; }
  }
}

// The browser keeps its crash database and its dumps inside the window's
// profile: a window that was used and closed, and one whose browser died of a
// signal, leave nothing in the user's own configuration folder. Neither leaves
// any of the browser's session stores, which keep the pages it showed.
TEST(WindowProcess, TheBrowsersCrashReportsStayInsideItsProfile) {
  require_x_tools();
  for (const bool killed : {false, true}) {
    const char* how = killed ? "killed" : "closed";
    TempDir home;
    const char* home_set = std::getenv("HOME");
    const std::string home_before = home_set != nullptr ? home_set : "";
    ::setenv("HOME", (home.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    {
      ShownWindow shown;
      std::atomic<bool> served = false;
      shown.page().Get("/launch", [&](const httplib::Request&, httplib::Response& res) {
        served = true;
        res.set_content("<!doctype html><title>Quillora</title><p>مرحبا</p>", "text/html; charset=utf-8");
      });
      ASSERT_TRUE(shown.open()) << how;
      const std::filesystem::path profile = shown.profile();
      EXPECT_TRUE(wait_for([&] { return served.load(); }, std::chrono::seconds(60))) << how;
      if (killed) {
        // The browser names itself in its profile's lock as <host>-<pid>.
        std::error_code ec;
        const std::string lock = std::filesystem::read_symlink(profile / "SingletonLock", ec).string();
        ASSERT_FALSE(ec) << ec.message();
        const pid_t pid = std::stoi(lock.substr(lock.rfind('-') + 1));
        ASSERT_EQ(::kill(pid, SIGSEGV), 0);
        EXPECT_TRUE(wait_for([&] { return shown.ended(); }, std::chrono::seconds(60)));
        // The dump the browser's crash handler wrote is in the profile.
        EXPECT_TRUE(wait_for(
            [&] {
              std::error_code walk;
              for (std::filesystem::recursive_directory_iterator it(profile, walk), end; !walk && it != end;
                   it.increment(walk)) {
                if (it->path().extension() == ".dmp") return true;
              }
              return false;
            },
            std::chrono::seconds(30)));
      }
      shown.close();
      EXPECT_FALSE(std::filesystem::exists(home.path() / "home" / ".config" / "chromium")) << how;
      EXPECT_FALSE(std::filesystem::exists(home.path() / "config" / "chromium")) << how;
      EXPECT_TRUE(std::filesystem::is_directory(profile / "config" / "chromium" / "Crash Reports")) << how;
      std::error_code listed;
      for (const auto& entry : std::filesystem::directory_iterator(profile / "Default", listed)) {
        EXPECT_FALSE(is_browser_session_store(entry.path().filename().string())) << how << ": " << entry.path();
      }
    }
    ::setenv("HOME", home_before.c_str(), 1);
    if (home_set == nullptr) ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

// The browser sets the page's 16 pixel icon on the window at each icon the
// page loads; the program's three sizes are there again after each.
TEST(WindowProcess, TheWindowCarriesTheProgramsIconAt48128And256AfterThePageGaveItsOwn) {
  require_x_tools();
  vx::imaging::Picture red{.width = 16, .height = 16, .channels = 4, .bit_depth = 8, .samples = {}};
  for (int i = 0; i < 16 * 16; ++i) red.samples.insert(red.samples.end(), {0xff, 0x00, 0x00, 0xff});
  const auto favicon = vx::imaging::encode_png(red);
  ASSERT_TRUE(favicon);
  const std::string favicon_bytes(favicon->begin(), favicon->end());
  std::atomic<int> second_icon_served = 0;

  ShownWindow shown;
  // The page's first icon, then a second one put in by its script: each is
  // one more time the browser sets the window's icon.
  shown.page().Get("/launch", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><html><head><title>Quillora</title><link rel=\"icon\" href=\"/first.png\"></head><body>"
        "<script>setTimeout(() => { const l = document.querySelector('link[rel=icon]'); l.href = '/second.png'; "
        "}, 1000);</script></body></html>",
        "text/html; charset=utf-8");
  });
  shown.page().Get(R"(/(first|second)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.matches[1] == "second") ++second_icon_served;
    res.set_content(favicon_bytes, "image/png");
  });
  ASSERT_TRUE(shown.open());

  EXPECT_TRUE(wait_for([&] { return second_icon_served > 0; }, std::chrono::seconds(30)));
  // The browser puts an icon it loaded on the window within a few tenths of a
  // second; without the program's keeper it would stay at 16 pixels.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::vector<std::string> program_sizes = {"48 x 48", "128 x 128", "256 x 256"};
  std::vector<std::string> sizes;
  EXPECT_TRUE(wait_for(
      [&] {
        sizes = program_window_icon_sizes(shown.display());
        return sizes == program_sizes;
      },
      std::chrono::seconds(30)))
      << ::testing::PrintToString(sizes);
}

// Where no X server answers, or the one there goes away, the keeper ends on
// its own and the program goes on (libX11 would end the process).
TEST(WindowProcess, TheIconKeeperEndsQuietlyWithoutAnXServer) {
  require_x_tools();
  const struct {
    const char* where;
    bool display_set;
    bool server_runs;
  } cases[] = {{"no display", false, false}, {"a display without a server", true, false},
               {"a server that goes away", true, true}};
  for (const auto& c : cases) {
    std::unique_ptr<VirtualDisplay> display;
    if (c.display_set) {
      // A display the server named, then left at once where none should answer.
      display = std::make_unique<VirtualDisplay>();
      ASSERT_TRUE(display->ready()) << c.where;
      ::setenv("DISPLAY", display->name().c_str(), 1);
      if (!c.server_runs) display.reset();
    } else {
      ::unsetenv("DISPLAY");
    }
    // The test's own process stands for the browser: none of its windows is there.
    auto keeper = WindowIconKeeper::start(::getpid(), {1, 1, 0xff000000});
    EXPECT_EQ(keeper == nullptr, !c.display_set) << c.where;
    // Time for the keeper to connect and look for its window, on a loaded computer too.
    std::this_thread::sleep_for(std::chrono::seconds(c.server_runs ? 2 : 0));
    display.reset();
    // It ends of itself, not only when told to.
    if (keeper) {
      EXPECT_TRUE(keeper->ended_within(std::chrono::seconds(60))) << c.where;
    }
    keeper.reset();
  }
}

// An X client of the test's own, driven by lines on its standard input:
// "window <pid>" makes a window carrying the program's WM_CLASS and the
// process id, and prints its id; "grab <id>" takes the server for itself (as
// a window manager placing a window does), gives the window another icon,
// which every client that watches it hears of, and prints "grabbed". It never
// lets the server go: it ends with the test.
constexpr const char* kXClient = R"py(
import ctypes, sys
X = ctypes.cdll.LoadLibrary("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XCreateSimpleWindow.restype = ctypes.c_ulong
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XGrabServer.argtypes = [ctypes.c_void_p]
d = X.XOpenDisplay(None)
atom = lambda name: X.XInternAtom(d, name.encode(), 0)
def put(window, name, kind, fmt, data, count):
    X.XChangeProperty(d, window, atom(name), kind, fmt, 0, data, count)
for line in sys.stdin:
    word, value = line.split()
    if word == "window":
        w = X.XCreateSimpleWindow(d, X.XDefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0)
        name = b"quillora\0Quillora\0"
        put(w, "WM_CLASS", 31, 8, ctypes.c_char_p(name), len(name))
        put(w, "_NET_WM_PID", 6, 32, ctypes.byref(ctypes.c_long(int(value))), 1)
        X.XSync(d, 0)
        print(w, flush=True)
    elif word == "grab":
        X.XGrabServer(d)
        put(int(value), "_NET_WM_ICON", 6, 32, (ctypes.c_long * 3)(1, 1, 0xff000000), 3)
        X.XSync(d, 0)
        print("grabbed", flush=True)
)py";

// The X client above on `display`, talking over two pipes.
class XClient {
 public:
  explicit XClient(const std::string& display) {
    int to[2];
    int from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
    std::vector<std::string> argv_text = {"env", "DISPLAY=" + display, "python3", "-c", kXClient};
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "env", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = ::fdopen(from[0], "r");
  }
  ~XClient() {
    if (to_ >= 0) ::close(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // Sends one line and reads the answer's line ("" when the client has gone).
  std::string ask(const std::string& line) {
    const std::string sent = line + "\n";
    if (to_ < 0 || from_ == nullptr || ::write(to_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
      return "";
    }
    char answer[64] = {};
    if (std::fgets(answer, sizeof answer, from_) == nullptr) return "";
    std::string text(answer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  pid_t pid_ = 0;
  int to_ = -1;
  FILE* from_ = nullptr;
};

// The keeper has set its large icon on its window and is writing it again
// when the X server goes away under it: it ends of itself (libX11, left to
// itself, would try to write the icon for ever, a core spinning). And a
// keeper inside a call to a server that answers nothing (grabbed, as a
// window manager holds it while the user places a window) is dropped at once.
TEST(WindowProcess, TheIconKeeperEndsWhenItsXServerGoesAwayOrAnswersNothing) {
  require_x_tools();
  auto icon = program_icon_property();
  ASSERT_TRUE(icon) << icon.error();
  const std::vector<std::string> program_sizes = {"48 x 48", "128 x 128", "256 x 256"};
  for (const bool server_goes : {true, false}) {
    const char* how = server_goes ? "the server goes away" : "the server answers nothing";
    VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << how;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    XClient client(display.name());
    const std::string window = client.ask("window " + std::to_string(::getpid()));
    ASSERT_FALSE(window.empty()) << how;
    // The test's own process stands for the browser whose window it is.
    auto keeper = WindowIconKeeper::start(::getpid(), *icon);
    ASSERT_NE(keeper, nullptr) << how;
    std::vector<std::string> sizes;
    ASSERT_TRUE(wait_for(
        [&] {
          sizes = program_window_icon_sizes(display.name());
          return sizes == program_sizes;
        },
        std::chrono::seconds(60)))
        << how << ": " << ::testing::PrintToString(sizes);
    // Another icon on the window, which the keeper hears of and reads, while
    // the server answers none but the client holding it.
    ASSERT_EQ(client.ask("grab " + window), "grabbed") << how;
    if (server_goes) {
      ::kill(display.pid(), SIGKILL);
      EXPECT_TRUE(keeper->ended_within(std::chrono::seconds(60))) << how;
      keeper.reset();
    } else {
      auto dropped = std::async(std::launch::async, [&] { keeper.reset(); });
      EXPECT_EQ(dropped.wait_for(std::chrono::seconds(60)), std::future_status::ready) << how;
    }
  }
}

TEST(WindowProcess, AWaylandSessionWithAnXServerGetsAnX11WindowAndOnlyThen) {
  const WindowPlacement placement{.width = 1280, .height = 820, .position = std::nullopt};
  for (const bool x11_beside_wayland : {false, true}) {
    const auto arguments = browser_window_arguments(placement, "/p", x11_beside_wayland);
    EXPECT_THAT(arguments, ::testing::Contains(std::string("--class=") + kWindowClass));
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "--ozone-platform=x11"), x11_beside_wayland ? 1 : 0);
  }
}

// The main window's size and place on screens smaller and larger than it,
// with and without a panel, and where no work area is known.
TEST(WindowProcess, TheWindowIsCutToTheWorkAreaAndCentredInIt) {
  const WindowConfig main{.label = "main", .url = "index.html", .title = "Quillora", .width = 1280, .height = 820,
                          .min_width = 1024, .min_height = 640, .centered = true};
  WindowConfig uncentred = main;
  uncentred.centered = false;
  using Corner = std::pair<int, int>;
  const struct {
    const char* name;
    WindowConfig config;
    std::optional<ScreenArea> work_area;
    WindowPlacement placed;
  } cases[] = {
      {"a large screen", main, ScreenArea{0, 0, 1920, 1080}, {1280, 820, Corner{320, 130}}},
      {"1366 x 768", main, ScreenArea{0, 0, 1366, 768}, {1280, 768, Corner{43, 0}}},
      {"1280 x 800 with a top panel", main, ScreenArea{0, 27, 1280, 773}, {1280, 773, Corner{0, 27}}},
      {"a work area right of a side panel", main, ScreenArea{64, 0, 1856, 1080}, {1280, 820, Corner{352, 130}}},
      {"no work area known", main, std::nullopt, {1280, 820, std::nullopt}},
      {"not centred", uncentred, ScreenArea{0, 0, 1366, 768}, {1280, 768, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_placement(c.config, c.work_area), c.placed) << c.name;
  }
  const auto arguments = browser_window_arguments({1280, 768, Corner{43, 0}}, "/p", false);
  EXPECT_THAT(arguments, ::testing::Contains("--window-size=1280,768"));
  EXPECT_THAT(arguments, ::testing::Contains("--window-position=43,0"));
}

// The position and size of the program's window as the X server has them:
// "x y width height".
std::string program_window_geometry(const std::string& display) {
  const std::string program_class = std::string("\"") + kWindowInstance + "\", \"" + kWindowClass + "\"";
  for (const auto& id : named_windows(display)) {
    if (xprop(display, id, {"WM_CLASS"}).find(program_class) == std::string::npos) continue;
    auto info = vx::platform::run_capture({"xwininfo", "-display", display, "-id", id}, std::chrono::seconds(5));
    if (!info) return {};
    std::string values[4];
    const char* names[4] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
    for (int i = 0; i < 4; ++i) {
      const auto at = info->out.find(names[i]);
      if (at == std::string::npos) return {};
      std::istringstream(info->out.substr(at + std::string(names[i]).size())) >> values[i];
    }
    return values[0] + " " + values[1] + " " + values[2] + " " + values[3];
  }
  return {};
}

// The work area is read from the X server: the whole screen without a
// window manager, the manager's _NET_WORKAREA with one; and the program's
// window on a 1366 x 768 screen lies inside it, centred.
TEST(WindowProcess, OnASmallScreenTheWindowFitsTheWorkAreaCentred) {
  require_x_tools();
  ShownWindow shown("1366x768x24", {.label = "main", .url = "index.html", .title = "Quillora", .width = 1280,
                                    .height = 820, .min_width = 1024, .min_height = 640, .centered = true});
  shown.page().Get("/launch", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>Quillora</title><p>مرحبا</p>", "text/html; charset=utf-8");
  });
  ASSERT_TRUE(shown.open());
  EXPECT_EQ(x11_work_area(), (ScreenArea{0, 0, 1366, 768}));
  std::string geometry;
  EXPECT_TRUE(wait_for(
      [&] {
        geometry = program_window_geometry(shown.display());
        return !geometry.empty();
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(geometry, "43 0 1280 768");

  // A desktop panel of 27 pixels across the top, as a window manager says it.
  auto set = vx::platform::run_capture({"xprop", "-display", shown.display(), "-root", "-f", "_NET_WORKAREA", "32c",
                                        "-set", "_NET_WORKAREA", "0, 27, 1366, 741"},
                                       std::chrono::seconds(5));
  ASSERT_TRUE(set && set->exit_status == 0);
  EXPECT_EQ(x11_work_area(), (ScreenArea{0, 27, 1366, 741}));
  ::unsetenv("DISPLAY");
  EXPECT_EQ(x11_work_area(), std::nullopt);
}

}  // namespace
}  // namespace vx::app
