// The program started with a display, as the menu entry starts it, against a
// stand-in at the browser's path: a start that cannot open its window says
// so and ends with the start-failure status; a window the user closed ends
// with 0. And where the window's profile lives, with what it is given.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lifecycle/app_run.hpp"
#include "lifecycle/main_window.hpp"
#include "shell/browser_arguments.hpp"
#include "temp_dir.hpp"
#include "virtual_display.hpp"
#include "vx/platform/subprocess.hpp"

namespace vx::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::VirtualDisplay;
using testing::wait_for;
using ::testing::HasSubstr;
using ::testing::Not;

// A browser that speaks just enough of the DevTools pipe to be sent to the
// program's page: it opens the address it is sent to (which redeems the
// launch), asks the program's bootstrap with the session that gave it, and
// writes its arguments, what it was given in its environment and what the
// program answered to files beside STANDIN_ARGS, with how many rows of typed
// text its profile's "Web Data" held at its start; it writes a session file
// naming the page it showed, as a browser does whatever its preferences say.
// Then, as its window goes
// away, it writes an error line as a browser would and ends as STANDIN_ENDS
// says for this start of it: "segv" (the signal), "stay" (it goes on
// answering until it is ended), "silent" (it stays but answers nothing more,
// as a browser whose window is held), else that status; the list's last entry
// stands for every later start. It writes its parent, the program, beside
// STANDIN_ARGS.

constexpr const char* kPageStandIn = R"py(#!/usr/bin/env python3
import http.cookiejar, json, os, signal, sqlite3, sys, urllib.error, urllib.request
base = os.environ["STANDIN_ARGS"]
ends = os.environ.get("STANDIN_ENDS", "0").split(",")
with open(base + ".starts", "a") as f:
    f.write("start\n")
with open(base + ".parent", "w") as f:
    f.write(str(os.getppid()))
start = sum(1 for _ in open(base + ".starts")) - 1
end = ends[min(start, len(ends) - 1)]
with open(base, "w") as f:
    f.write("\n".join(sys.argv[1:]) + "\n")
with open(base + ".environment", "w") as f:
    for name in ("CHROME_CONFIG_HOME", "TMPDIR", "MESA_SHADER_CACHE_DIR"):
        f.write(name + "=" + os.environ.get(name, "") + "\n")
    f.write("working folder " + os.getcwd() + "\n")
profile = next((a[len("--user-data-dir="):] for a in sys.argv if a.startswith("--user-data-dir=")), None)
web_data = os.path.join(profile, "Default", "Web Data") if profile else None
rows = 0
if web_data and os.path.exists(web_data):
    rows = sqlite3.connect(web_data).execute("select count(*) from autofill").fetchone()[0]
with open(base + ".autofill-rows", "w") as f:
    f.write(str(rows))
silent = False
def finish():
    global silent
    if end in ("stay", "silent"):
        silent = end == "silent"
        return
    sys.stderr.write("[1:1:ERROR:gpu_init.cc] the window went away\n")
    sys.stderr.flush()
    if end == "segv":
        os.kill(os.getpid(), signal.SIGSEGV)
    sys.exit(int(end))
commands, answers = os.fdopen(3, "rb"), os.fdopen(4, "wb")
def answer(id, result):
    answers.write(json.dumps({"id": id, "result": result}).encode() + b"\0")
    answers.flush()
def open_page(url):
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    try:
        opener.open(url).read()
        status = "200"
        origin = url.split("/launch")[0]
        request = urllib.request.Request(origin + "/ipc/bootstrap", data=b"{}",
                                         headers={"Content-Type": "application/json"})
        with open(base + ".bootstrap", "wb") as f:
            f.write(opener.open(request).read())
    except urllib.error.HTTPError as e:
        status = str(e.code)
    with open(base + ".pages", "a") as f:
        f.write(status + "\n")
buffer = b""
while True:
    chunk = commands.read1(65536)
    if not chunk:
        sys.exit(int(end) if end not in ("segv", "stay", "silent") else 0)
    buffer += chunk
    while b"\0" in buffer:
        text, buffer = buffer.split(b"\0", 1)
        message = json.loads(text)
        method = message.get("method")
        if silent:
            continue
        if method == "Target.getTargets":
            answer(message["id"], {"targetInfos": [{"type": "page", "targetId": "page-1"}]})
        elif method == "Target.attachToTarget":
            answer(message["id"], {"sessionId": "session-1"})
        elif method == "Page.navigate":
            open_page(message["params"]["url"])
            if profile:
                os.makedirs(os.path.join(profile, "Default", "Sessions"), exist_ok=True)
                with open(os.path.join(profile, "Default", "Sessions", "Session_1"), "w") as f:
                    f.write(message["params"]["url"] + " Zephyrine Quodlibet")
            answer(message["id"], {})
        elif method == "Target.detachFromTarget":
            answer(message["id"], {})
            finish()
        else:
            answer(message["id"], {})
)py";

struct Started {
  int status = -1;
  std::string out;  // standard output and error together
  bool timed_out = false;
};

class WindowStart : public ::testing::Test {
 protected:
  fs::path program_data() const { return tmp_.path() / "pd"; }
  fs::path data_folder() const { return program_data() / "Quillora"; }
  fs::path cache() const { return tmp_.path() / "cache"; }
  fs::path dialogs_log() const { return tmp_.path() / "dialogs.jsonl"; }
  fs::path args_file() const { return tmp_.path() / "browser-args"; }

  // A script at a path of its own, standing in for the browser.
  fs::path stand_in(const std::string& name, const std::string& text) const {
    const fs::path path = tmp_.path() / name;
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // The program with a display, as the menu entry starts it, its window's
  // browser ending as `ends` says (kPageStandIn), with `more` put in (over
  // what is set here) or, as "-u NAME", taken out of its environment.
  Started start(const fs::path& browser, const std::string& ends = "0", std::vector<std::string> more = {}) const {
    const fs::path queue = tmp_.path() / "dialogs.json";
    std::ofstream(queue) << "[]";
    // A display no X server holds: the tests' own servers take the lowest
    // free numbers, and one of them could stop or go away under this program.
    std::vector<std::string> command = {"env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:32123",
                                        "PROGRAMDATA=" + program_data().string(),
                                        "QUILLORA_MACHINE_KEY=" + (tmp_.path() / "machine.key").string(),
                                        "XDG_CACHE_HOME=" + cache().string(), "QUILLORA_BROWSER=" + browser.string(),
                                        "QUILLORA_DIALOGS=" + queue.string(),
                                        "QUILLORA_DIALOGS_LOG=" + dialogs_log().string(), "STANDIN_ENDS=" + ends,
                                        "STANDIN_ARGS=" + args_file().string()};
    for (std::size_t i = 0; i < more.size(); ++i) {
      if (more[i] == "-u" && i + 1 < more.size()) {
        command.insert(command.begin() + 1, {more[i], more[i + 1]});
        ++i;
      } else {
        command.push_back(more[i]);
      }
    }
    command.insert(command.end(), {"sh", "-c", "exec \"$0\" 2>&1", QUILLORA_BIN});
    auto run = vx::platform::run_capture(command, std::chrono::seconds(120));
    if (!run) return {};
    return {run->exit_status, run->out, run->timed_out};
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir tmp_;
};

TEST_F(WindowStart, AMissingBrowserIsSaidInADialogAndOnStandardError) {
  const fs::path missing = tmp_.path() / "no-browser-here";
  const Started started = start(missing);
  EXPECT_EQ(started.status, kExitStartFailed) << started.out;
  const std::string sentence = "the window could not be opened: the browser " + missing.string() +
                               " is not installed; install the package chromium (sudo apt install chromium)";
  EXPECT_THAT(started.out, HasSubstr(sentence + "\n"));
  // The message box in Arabic, then in English.
  const std::string arabic = "تعذّر فتح النافذة: المتصفح " + missing.string() +
                             " غير مثبّت على هذا الجهاز. ثبّت الحزمة chromium بالأمر: sudo apt install chromium";
  EXPECT_THAT(read(dialogs_log()),
              HasSubstr("\"routine\":\"error_message\",\"title\":\"" + arabic + "\\n\\n" + sentence + "\""));
  // Nothing was started that a second launch could hand over to.
  EXPECT_FALSE(fs::exists(data_folder() / "db"));
}

// The window opens whatever the data folder is: one that cannot be used is
// the store's failure, which the start-error screen shows with its path, and
// standard error says it too. Without a runtime folder the single-instance
// guard would be in that data folder, and the window opens all the same.
TEST_F(WindowStart, ADataFolderThatCannotBeUsedIsShownInTheWindowWithItsPath) {
  const struct {
    const char* name;
    std::function<void()> make;
    std::string says;
    std::vector<std::string> environment;
    const char* reason;  // what the screen is told, to say it in its own words
  } cases[] = {
      {"a file", [&] { fs::create_directories(program_data()); std::ofstream(data_folder()) << "x"; },
       " is a file, not a folder", {}, "dataFolderNotAFolder"},
      {"under a file", [&] { std::ofstream(program_data()) << "x"; }, " cannot be made: Not a directory", {},
       "dataFolderCannotBeMade"},
      {"a file, no runtime folder", [&] { fs::create_directories(program_data()); std::ofstream(data_folder()) << "x"; },
       " is a file, not a folder", {"-u", "XDG_RUNTIME_DIR"}, "dataFolderNotAFolder"},
  };
  for (const auto& c : cases) {
    fs::remove_all(program_data());
    fs::remove(dialogs_log());
    fs::remove(args_file().string() + ".bootstrap");
    c.make();
    const Started started = start(stand_in("browser", kPageStandIn), "0", c.environment);
    EXPECT_EQ(started.status, 0) << c.name << ": " << started.out;
    const std::string problem = "the data folder " + data_folder().string() + c.says;
    EXPECT_THAT(started.out, HasSubstr("error while running Quillora: " + problem + "\n")) << c.name;
    const auto answer = nlohmann::json::parse(read(args_file().string() + ".bootstrap"), nullptr, false);
    ASSERT_TRUE(answer.is_object()) << c.name << ": " << started.out;
    EXPECT_EQ(answer["startup"], (nlohmann::json{{"kind", "failed"},
                                                 {"message", problem},
                                                 {"reason", c.reason},
                                                 {"path", data_folder().string()}}))
        << c.name;
    EXPECT_FALSE(fs::exists(dialogs_log())) << c.name;
  }
  fs::remove_all(program_data());
}

TEST_F(WindowStart, ABrowserThatEndsBeforeThePageIsAStartFailureInItsOwnWords) {
  const struct {
    const char* name;
    std::string script;
    const char* says;
  } cases[] = {
      {"ends at once", "#!/bin/sh\nexit 0\n", "the browser ended before the page was loaded"},
      {"fails at once", "#!/bin/sh\necho 'starting' >&2\necho 'Missing X server or $DISPLAY' >&2\nexit 1\n",
       "Missing X server or $DISPLAY"},
  };
  for (const auto& c : cases) {
    const Started started = start(stand_in("browser", c.script));
    EXPECT_EQ(started.status, kExitStartFailed) << c.name << ": " << started.out;
    EXPECT_THAT(started.out, HasSubstr(std::string("the window could not be opened: ") + c.says + "\n")) << c.name;
  }
}

// A browser that ends unasked once its window was up is no start failure:
// the window opens again, at a new launch address, until it has done so
// three times in a short while; the next end is told in a message box, and
// the program ends. A close by the user after a reopening ends with 0.
TEST_F(WindowStart, AWindowWhoseBrowserDiesOpensAgainAFewTimesThenTheUserIsTold) {
  const std::string lost_dialog = R"("routine":"error_message","title":"أُغلقت نافذة كويلورا على نحو غير متوقع)";
  const struct {
    const char* name;
    const char* ends;
    const char* says;
    int starts;
    int status;
  } cases[] = {
      {"killed, then closed", "segv,0", "(signal 11)", 2, 0},
      {"killed every time", "segv", "(signal 11)", 1 + kWindowReopenLimit, kExitStartFailed},
      {"fails every time", "1", "(status 1)", 1 + kWindowReopenLimit, kExitStartFailed},
  };
  for (const auto& c : cases) {
    fs::remove_all(program_data());
    fs::remove(dialogs_log());
    for (const char* file : {".starts", ".pages"}) fs::remove(args_file().string() + file);
    const Started started = start(stand_in("browser", kPageStandIn), c.ends);
    EXPECT_EQ(started.status, c.status) << c.name << ": " << started.out;
    EXPECT_THAT(started.out, Not(HasSubstr("could not be opened"))) << c.name;
    const std::string ended = std::string("the window's browser ended ") + c.says + " after 0 minutes\n";
    std::size_t said = 0;
    for (auto at = started.out.find(ended); at != std::string::npos; at = started.out.find(ended, at + 1)) ++said;
    const int lost = c.status == 0 ? c.starts - 1 : c.starts;
    EXPECT_EQ(said, static_cast<std::size_t>(lost)) << c.name << ": " << started.out;
    // Every start of the browser was let in by a launch address of its own.
    std::string opened;
    for (int i = 0; i < c.starts; ++i) opened += "200\n";
    EXPECT_EQ(read(args_file().string() + ".pages"), opened) << c.name;
    const std::string log = read(data_folder() / "logs" / "quillora.log");
    EXPECT_THAT(log, HasSubstr(ended.substr(0, ended.size() - 1))) << c.name;
    // The log tells when the program gave up, and only then.
    const std::string given_up = "the window's browser ended unasked 4 times within 5 minutes: "
                                 "the window is not opened again and the program ends";
    EXPECT_EQ(log.find(given_up) != std::string::npos, c.status != 0) << c.name << ": " << log;
    if (c.status == 0) {
      EXPECT_FALSE(fs::exists(dialogs_log())) << c.name;
    } else {
      EXPECT_THAT(read(dialogs_log()), HasSubstr(lost_dialog)) << c.name;
      EXPECT_THAT(read(dialogs_log()), HasSubstr("The Quillora window closed unexpectedly")) << c.name;
    }
  }
}

TEST_F(WindowStart, AWindowTheUserClosedEndsWithZeroAndItsProfileIsInTheCacheFolder) {
  // What an earlier version kept of the browser in the data folder.
  fs::create_directories(data_folder() / "webview" / "Default");
  std::ofstream(data_folder() / "webview" / "Default" / "History") << "pages";
  // And in the window's profile: the owner's PIN saved by its password
  // manager, which was on.
  ::setenv("XDG_CACHE_HOME", cache().c_str(), 1);
  const auto earlier = window_profile_folder(data_folder());
  ::unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(earlier);
  fs::create_directories(*earlier / "Default");
  for (const char* name : {"Login Data", "Login Data-journal", "Login Data For Account"}) {
    std::ofstream(*earlier / "Default" / name) << "owner 1234";
  }
  std::ofstream(*earlier / "Default" / "Preferences")
      << R"({"credentials_enable_service":true,"profile":{"password_manager_enabled":true,"name":"Person 1"},)"
         R"("autofill":{"profile_enabled":true}})";
  // Its autofill kept what was typed into the patients' fields, its history
  // and session files the pages' titles; its site storage is the program's.
  auto kept = vx::platform::run_capture(
      {"python3", "-c",
       "import sqlite3, sys\n"
       "db = sqlite3.connect(sys.argv[1])\n"
       "db.execute('create table autofill (name, value, value_lower, date_created, date_last_used, count)')\n"
       "db.executemany('insert into autofill values (?, ?, ?, 0, 0, 1)', "
       "[('nameEn', 'Zephyrine Quodlibet', 'zephyrine quodlibet'), ('phone', '01098765423', '01098765423')])\n"
       "db.commit()\n",
       (*earlier / "Default" / "Web Data").string()},
      std::chrono::seconds(30));
  ASSERT_TRUE(kept && kept->exit_status == 0);
  std::ofstream(*earlier / "Default" / "History") << "Zephyrine Quodlibet";
  fs::create_directories(*earlier / "Default" / "Sessions");
  std::ofstream(*earlier / "Default" / "Sessions" / "Tabs_1") << "Zephyrine Quodlibet";
  fs::create_directories(*earlier / "Default" / "Local Storage");
  std::ofstream(*earlier / "Default" / "Local Storage" / "000003.log") << "language ar";

  // What a browser that died on the profile left in its temporary folder.
  fs::create_directories(*earlier / "tmp" / "org.chromium.Chromium.a1b2c3");
  std::ofstream(*earlier / "tmp" / "org.chromium.Chromium.a1b2c3" / "shm") << "screens";

  const Started started = start(stand_in("browser", kPageStandIn));
  EXPECT_EQ(started.status, 0) << started.out;
  EXPECT_THAT(started.out, ::testing::Not(HasSubstr("could not be opened")));
  EXPECT_FALSE(fs::exists(data_folder() / "webview"));
  EXPECT_TRUE(fs::exists(data_folder() / "db" / "dental.db"));

  std::vector<std::string> arguments;
  std::istringstream lines(read(args_file()));
  for (std::string line; std::getline(lines, line);) arguments.push_back(line);
  fs::path profile;
  for (const std::string& a : arguments) {
    if (a.starts_with("--user-data-dir=")) profile = a.substr(16);
  }
  EXPECT_EQ(profile.parent_path(), cache() / "quillora");
  EXPECT_EQ(profile, *earlier);
  EXPECT_TRUE(profile.filename().string().starts_with("window-")) << profile;
  // The browser's crash database and dumps, its temporary files (named from
  // the profile, where it starts, so that its socket's path stays short) and
  // its graphics driver's shader cache stay in the profile; the earlier
  // browser's temporary files are gone.
  EXPECT_EQ(read(args_file().string() + ".environment"),
            "CHROME_CONFIG_HOME=" + (profile / "config").string() + "\nTMPDIR=tmp\nMESA_SHADER_CACHE_DIR=" +
                (profile / "shader-cache").string() + "\nworking folder " + profile.string() + "\n");
  EXPECT_TRUE(fs::is_directory(profile / "tmp"));
  EXPECT_TRUE(fs::is_empty(profile / "tmp"));
  EXPECT_TRUE(fs::is_directory(profile / "shader-cache"));
  EXPECT_THAT(arguments,
              ::testing::Contains("--crash-dumps-dir=" + (profile / "config" / "chromium" / "Crash Reports").string()));
  // Before the browser started, the saved logins went and its password
  // manager was turned off, the rest of its preferences kept.
  for (const char* name : {"Login Data", "Login Data-journal", "Login Data For Account"}) {
    EXPECT_FALSE(fs::exists(profile / "Default" / name)) << name;
  }
  const std::string preferences = read(profile / "Default" / "Preferences");
  EXPECT_THAT(preferences, HasSubstr("\"credentials_enable_service\":false"));
  EXPECT_THAT(preferences, HasSubstr("\"password_manager_enabled\":false"));
  EXPECT_THAT(preferences, HasSubstr("\"profile_enabled\":false"));
  EXPECT_THAT(preferences, HasSubstr("\"saving_disabled\":true"));
  EXPECT_THAT(preferences, HasSubstr("\"name\":\"Person 1\""));
  // ... and the typed texts, the history and the sessions went with them; the
  // session the browser wrote went when it closed; the site storage stayed.
  EXPECT_EQ(read(args_file().string() + ".autofill-rows"), "0");
  EXPECT_FALSE(fs::exists(profile / "Default" / "Web Data"));
  EXPECT_FALSE(fs::exists(profile / "Default" / "History"));
  EXPECT_FALSE(fs::exists(profile / "Default" / "Sessions"));
  EXPECT_EQ(read(profile / "Default" / "Local Storage" / "000003.log"), "language ar");
  for (const std::string& fixed : fixed_browser_arguments()) EXPECT_THAT(arguments, ::testing::Contains(fixed));
  EXPECT_THAT(arguments, ::testing::Contains("--app=data:quillora"));
  // Root gets what the print engine's browser gets: no silent end.
  EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "--no-sandbox"), ::geteuid() == 0 ? 1 : 0);
}

// A stop signal ends the program while its X server answers nothing (stopped
// here, as one a window manager holds while the user places the window): the
// window opens without the screen's work area, and neither the window's icon
// nor anything else of X holds up the end.
TEST_F(WindowStart, AStopSignalEndsTheProgramWhileItsXServerAnswersNothing) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ready());
  ASSERT_EQ(::kill(display.pid(), SIGSTOP), 0);
  auto run = std::async(std::launch::async, [&] {
    return start(stand_in("browser", kPageStandIn), "stay", {"DISPLAY=" + display.name()});
  });
  const bool opened = wait_for([&] { return read(args_file().string() + ".pages") == "200\n"; }, std::chrono::seconds(60));
  EXPECT_TRUE(opened) << "the window did not open while the X server answered nothing";
  if (opened) {
    ASSERT_EQ(::kill(std::stoi(read(args_file().string() + ".parent")), SIGTERM), 0);
  }
  const Started started = run.get();
  EXPECT_FALSE(started.timed_out) << started.out;
  EXPECT_EQ(started.status, 0) << started.out;
  EXPECT_THAT(read(data_folder() / "logs" / "quillora.log"), HasSubstr("the X server does not answer"));
}

// A start that meets the program already running on its data folder, with a
// window whose browser does not answer, says so (on standard error, and in a
// message box in both languages) and ends with the start-failure status; the
// first program is still there, and ends on its stop signal.
TEST_F(WindowStart, AStartThatMeetsAnInstanceWhoseWindowDoesNotAnswerSaysSo) {
  auto first = std::async(std::launch::async, [&] { return start(stand_in("browser", kPageStandIn), "silent"); });
  ASSERT_TRUE(wait_for([&] { return read(args_file().string() + ".pages") == "200\n"; }, std::chrono::seconds(60)));
  const pid_t program = std::stoi(read(args_file().string() + ".parent"));
  const Started second = start(stand_in("browser", kPageStandIn), "silent");
  EXPECT_EQ(second.status, kExitStartFailed) << second.out;
  EXPECT_THAT(second.out, HasSubstr("Quillora is already running for this data folder, but its window does not "
                                    "answer; end that Quillora (or sign out of the computer) and start it again\n"));
  EXPECT_THAT(read(dialogs_log()),
              HasSubstr("\"routine\":\"error_message\",\"title\":\"كويلورا يعمل بالفعل على هذا الجهاز، لكن نافذته لا تستجيب."));
  EXPECT_THAT(read(dialogs_log()), HasSubstr("Quillora is already running on this computer, but its window does not answer."));
  // It started no browser of its own.
  EXPECT_EQ(read(args_file().string() + ".starts"), "start\n");
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  const Started ended = first.get();
  EXPECT_EQ(ended.status, 0) << ended.out;
}

}  // namespace
}  // namespace vx::app
