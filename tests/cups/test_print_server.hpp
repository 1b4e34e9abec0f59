#pragma once
// A print service of the tests' own: cupsd started in the foreground in a
// temporary folder (its configuration, spool, logs and a Unix socket inside
// it), with file-backed queues that write each job's PDF into <folder>/out.
// The computer's own print service is never used or changed. Shared by the
// printing tests of every library and of the program; one object per test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vx::testing {

inline constexpr const char* kCupsd = "/usr/sbin/cupsd";
inline constexpr const char* kLpadmin = "/usr/sbin/lpadmin";

class TestPrintServer {
 public:
  // True when the service's programs are installed here.
  static bool available() {
    return ::access(kCupsd, X_OK) == 0 && ::access(kLpadmin, X_OK) == 0 && ::access("/usr/bin/lpstat", X_OK) == 0 &&
           ::access("/usr/sbin/cupsdisable", X_OK) == 0;
  }

  // The folder holding the test PPD (tests/cups of the source tree).
  static std::filesystem::path source_folder() {
    const char* root = std::getenv("VX_SOURCE_DIR");
    return std::filesystem::path(root != nullptr ? root : ".") / "tests" / "cups";
  }

  // Starts the service and adds the standard queues: quillora-test (the
  // default), office, quillora-stopped (not accepting jobs) and
  // quillora-broken (its output folder is missing, so its jobs stop).
  // Without `standard_queues` it starts with no queue. `ok()` tells whether
  // all of that worked.
  explicit TestPrintServer(bool standard_queues = true) {
    char pattern[] = "/tmp/quillora-cups.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    namespace fs = std::filesystem;
    // cupsd drops to its own user for filters: they must reach the folder.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"out", "spool", "cache", "state", "tmp", "log"}) fs::create_directories(folder_ / sub);
    const std::string f = folder_.string();
    std::ofstream(folder_ / "cups-files.conf") << "ServerRoot " << f << "\nRequestRoot " << f << "/spool\nTempDir "
                                               << f << "/tmp\nCacheDir " << f << "/cache\nStateDir " << f
                                               << "/state\nAccessLog " << f << "/log/access_log\nErrorLog " << f
                                               << "/log/error_log\nPageLog " << f << "/log/page_log\nPrintcap " << f
                                               << "/printcap\nFileDevice Yes\n";
    std::ofstream(folder_ / "cupsd.conf") << "Listen " << f << "/cups.sock\nBrowsing Off\nWebInterface No\n"
                                          << "DefaultAuthType None\nLogLevel info\n"
                                          << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                          << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                          << "  </Limit>\n</Policy>\n";
    pid_ = spawn({kCupsd, "-f", "-c", f + "/cupsd.conf", "-s", f + "/cups-files.conf"});
    if (pid_ <= 0) return;
    // lpstat -r answers 0 even while the scheduler is not yet up: wait until
    // the socket takes a connection, then ask.
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
      up = accepts_connections() && run({"/usr/bin/lpstat", "-r"}) == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!up) return;
    if (!standard_queues) {
      ok_ = true;
      return;
    }
    ok_ = add_queue("quillora-test") && run({kLpadmin, "-d", "quillora-test"}) == 0 && add_queue("office") &&
          add_queue("quillora-stopped") && run({"/usr/sbin/cupsdisable", "quillora-stopped"}) == 0 &&
          add_queue("quillora-broken", f + "/missing/quillora-broken.pdf");
  }

  TestPrintServer(const TestPrintServer&) = delete;
  TestPrintServer& operator=(const TestPrintServer&) = delete;

  ~TestPrintServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  bool ok() const { return ok_; }
  const std::filesystem::path& folder() const { return folder_; }
  // What CUPS_SERVER must name for a program to use this service.
  std::string socket() const { return (folder_ / "cups.sock").string(); }
  // The PDF that the queue `name` wrote last.
  std::filesystem::path output(const std::string& name) const { return folder_ / "out" / (name + ".pdf"); }
  std::filesystem::path log(const std::string& name) const { return folder_ / "log" / name; }

  // Adds a queue of the test PDF printer writing to `device_file`
  // (default: output(name)); true when lpadmin succeeded.
  bool add_queue(const std::string& name, std::string device_file = {}) {
    if (device_file.empty()) device_file = output(name).string();
    return run({kLpadmin, "-p", name, "-E", "-v", "file://" + device_file, "-P",
                (source_folder() / "quillora-test.ppd").string()}) == 0;
  }

  // Runs a CUPS program against this service; its exit status (-1: it could
  // not start or a signal ended it).
  int run(const std::vector<std::string>& argv) const {
    const pid_t pid = spawn(argv);
    if (pid <= 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  bool accepts_connections() const {
    const std::string path = socket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  pid_t spawn(const std::vector<std::string>& argv) const {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("CUPS_SERVER=") || entry.starts_with("LPDEST=") || entry.starts_with("PRINTER=")) {
        continue;
      }
      env_text.emplace_back(entry);
    }
    env_text.push_back("CUPS_SERVER=" + socket());
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (std::string& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace vx::testing
