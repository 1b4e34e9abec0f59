#pragma once
// A PostgreSQL of the tests' own: a cluster made by initdb in a temporary
// folder and a postgres serving it only on a Unix socket in that folder (no
// TCP port), stopped by its pid when dropped. The computer's own clusters are
// never used. initdb and postgres refuse to run as root, so under root (as in
// CI) the folder is handed to "nobody" and the server runs as that user. One
// object per test program: each test takes a fresh database copied from a
// template with `fresh_database`.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx::test_support {

class TestPostgres {
 public:
  static constexpr const char* kUser = "quillora";

  // The folder holding initdb and postgres: the newest of Debian's
  // /usr/lib/postgresql/<version>/bin; empty when none is installed.
  static std::filesystem::path server_bin() {
    std::filesystem::path best;
    int best_version = -1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const int version = std::atoi(entry.path().filename().c_str());
      if (version > best_version && ::access((entry.path() / "bin" / "postgres").c_str(), X_OK) == 0) {
        best_version = version;
        best = entry.path() / "bin";
      }
    }
    return best;
  }

  // `durable`: PostgreSQL's own defaults (fsync, synchronous commits, full
  // page writes), for a benchmark whose figures must include the disk; the
  // tests' cluster leaves them off.
  explicit TestPostgres(bool durable = false) : durable_(durable) {
    const auto bin = server_bin();
    if (bin.empty()) return;
    char pattern[] = "/tmp/quillora-pg.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    if (!hand_over(folder_)) return;
    std::vector<std::string> initdb = {(bin / "initdb").string(), "-D", data().string(), "-U", kUser, "-A", "trust",
                                       "-E", "UTF8", "--locale=C", "--no-instructions"};
    if (!durable_) initdb.push_back("--no-sync");
    if (run_as_owner(initdb) != 0) {
      return;
    }
    start();
  }
  TestPostgres(const TestPostgres&) = delete;
  TestPostgres& operator=(const TestPostgres&) = delete;

  ~TestPostgres() {
    stop_fast();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  bool ok() const { return ok_; }

  // The fast shutdown of `pg_ctl stop -m fast` (SIGINT: open sessions are
  // ended, what was committed is kept), waited for; and the server started
  // again on the same folder and socket, true once it answers. Together a
  // `pg_ctl restart -m fast`, with the pause between them in the caller's hands.
  void stop_fast() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ok_ = false;
  }
  bool start() {
    if (pid_ > 0 || folder_.empty()) return ok_;
    // Durability is no concern of a test cluster; speed is.
    std::vector<std::string> argv = {(server_bin() / "postgres").string(), "-D", data().string(), "-k", folder_.string(),
                                     "-c", "listen_addresses=", "-c", "max_connections=200", "-c",
                                     "log_min_messages=warning"};
    if (!durable_) {
      for (const char* off : {"fsync=off", "synchronous_commit=off", "full_page_writes=off"}) {
        argv.insert(argv.end(), {"-c", off});
      }
    }
    pid_ = spawn_as_owner(argv);
    if (pid_ <= 0) return false;
    // Until it answers or ends; the limit is a hang guard a loaded machine stays well inside.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      if (PQping(conninfo("postgres").c_str()) == PQPING_OK) {
        ok_ = true;
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  const std::filesystem::path& folder() const { return folder_; }

  // The libpq connection string of database `name` on this server.
  std::string conninfo(const std::string& name) const {
    return "host=" + folder_.string() + " user=" + kUser + " dbname=" + name;
  }

  // Runs one statement on the "postgres" database; true when it succeeded.
  bool exec(const std::string& sql) const {
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo("postgres").c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) return false;
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
    const auto status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }

  // A new empty database (or a copy of `template_name`); its name, empty on failure.
  std::string fresh_database(const std::string& template_name = "template0") {
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    // A file copy is quicker than the WAL-logged default for a small template.
    if (!exec("CREATE DATABASE " + name + " TEMPLATE " + template_name + " STRATEGY FILE_COPY")) return {};
    return name;
  }

 private:
  std::filesystem::path data() const { return folder_ / "data"; }

  static bool root() { return ::geteuid() == 0; }

  static bool hand_over(const std::filesystem::path& folder) {
    if (!root()) return true;
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr && ::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
  }

  // In the child: becomes "nobody" when started as root; false when that failed.
  static bool drop_root() {
    if (!root()) return true;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return false;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
  }

  pid_t spawn_as_owner(const std::vector<std::string>& argv) const {
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (std::string& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    const std::string log = (folder_ / "server.log").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!drop_root()) ::_exit(126);
      // Set after the change of user, which clears it: the server ends with the test.
      ::prctl(PR_SET_PDEATHSIG, SIGINT);
      if (::getppid() != parent) ::_exit(127);
      std::FILE* out = std::fopen(log.c_str(), "a");
      if (out != nullptr) {
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(out), STDERR_FILENO);
      }
      ::execv(arg_ptrs[0], arg_ptrs.data());
      ::_exit(127);
    }
    return pid;
  }

  int run_as_owner(const std::vector<std::string>& argv) const {
    const pid_t pid = spawn_as_owner(argv);
    if (pid <= 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  bool durable_ = false;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  bool ok_ = false;
  int databases_ = 0;
};

}  // namespace vx::test_support
