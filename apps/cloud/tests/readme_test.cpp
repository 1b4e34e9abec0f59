// The README's operator lines, run or read as written: the backup, the
// nightly line and the restore against the tests' own PostgreSQL, and the
// install line against the libraries the built program loads.
//
// For the tests' cluster a line is changed only where it must be:
// "sudo -u postgres " is left out (the line runs as the test's own user,
// with PGHOST and PGUSER naming the cluster, whose socket is trusted), the
// dump folder is a temporary one, "-o postgres" names the test's user, and
// the restore's `systemctl start` is the service's --check-config.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "service_fixture.hpp"
#include "service_process.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

namespace fs = std::filesystem;

// The README's code lines (indented four spaces) of the section headed `heading`.
std::vector<std::string> readme_lines(const std::string& heading) {
  std::ifstream in(QUILLORA_CLOUD_README);
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) inside = line.ends_with(heading);
    if (inside && line.starts_with("    ")) lines.push_back(line.substr(4));
  }
  return lines;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string user_name() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw != nullptr ? pw->pw_name : "";
}

// `command` through /bin/sh against the tests' cluster: its status and output.
std::pair<int, std::string> shell(const std::string& command) {
  auto& pg = shared_postgres();
  Program sh({"-c", command}, {"PGHOST=" + pg.folder().string(), std::string("PGUSER=") + pg.kUser}, {}, {}, "/bin/sh");
  const int status = sh.wait();
  return {status, sh.output()};
}

// What a standard output reads from a command (an empty string when it fails).
std::string read_command(const std::string& command) {
  std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

using ReadmeTest = ServiceTest;

TEST_F(ReadmeTest, TheBackupTheNightlyLineAndTheRestoreRunAsWritten) {
  auto& pg = shared_postgres();
  vx::test_support::TempDir dir;
  const std::string folder = (dir.path() / "quillora-cloud").string();
  const auto adapted = [&](std::string line) {
    line = replaced(line, "sudo -u postgres ", "");
    if (line.starts_with("sudo ")) line = line.substr(5);
    line = replaced(line, "/var/backups/quillora-cloud", folder);
    return replaced(line, "-o postgres ", "-o " + user_name() + " ");
  };
  const std::vector<std::string> lines = readme_lines("Back up and restore");
  std::vector<std::string> restore;
  std::string folder_line, backup_line, nightly_line;
  const std::regex nightly(R"(^[0-9*]+ [0-9*]+ \* \* \* postgres (.*)$)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (line.starts_with("sudo install -d")) {
      folder_line = line;
    } else if (line.find("pg_dump") != std::string::npos && std::regex_match(line, m, nightly)) {
      // cron reads "\%" as "%"; the rest is the shell's.
      nightly_line = replaced(m[1].str(), "\\%", "%");
    } else if (line.find("pg_dump") != std::string::npos) {
      backup_line = line;
    } else if (line.find("dropdb") != std::string::npos || line.find("createdb") != std::string::npos ||
               line.find("pg_restore") != std::string::npos) {
      restore.push_back(line);
    }
  }
  ASSERT_FALSE(folder_line.empty() || backup_line.empty() || nightly_line.empty());
  ASSERT_EQ(restore.size(), 3u);
  // The dumps go into the folder made for the postgres user, who writes
  // them: on Debian no other folder under /var/backups is theirs.
  const std::string made_folder = "/var/backups/quillora-cloud";
  EXPECT_NE(folder_line.find("-o postgres -m 700 " + made_folder), std::string::npos) << folder_line;
  for (const std::string& line : {backup_line, nightly_line}) {
    EXPECT_NE(line.find("--file=" + made_folder + "/"), std::string::npos) << line;
  }
  // Nothing the test runs touches the machine's own folders.
  for (const std::string& line : {folder_line, backup_line, nightly_line, restore[0], restore[1], restore[2]}) {
    ASSERT_EQ(adapted(line).find("/var/"), std::string::npos) << adapted(line);
  }

  // The service's database as the README makes it: owned by its own role.
  ASSERT_TRUE(pg.exec("DROP DATABASE IF EXISTS quillora_cloud"));
  pg.exec("CREATE ROLE \"quillora-cloud\" LOGIN");
  ASSERT_TRUE(pg.exec("CREATE DATABASE quillora_cloud OWNER \"quillora-cloud\""));
  auto env = service_env(pg.conninfo("quillora_cloud"), kApiKey);
  Program made({"account", "create", "--email", "kept@clinic.test"}, env, "a long password\n");
  ASSERT_EQ(made.wait(), 0) << made.output();

  auto [status, output] = shell(adapted(folder_line));
  ASSERT_EQ(status, 0) << output;
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::tie(status, output) = shell(adapted(backup_line));
  ASSERT_EQ(status, 0) << adapted(backup_line) << ": " << output;
  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(folder)) dumps.push_back(entry.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(dumps[0].filename().string(), std::regex(R"(quillora_cloud-\d{4}-\d{2}-\d{2}\.dump)")));
  ASSERT_EQ(::stat(dumps[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The nightly line makes the day's dump as well and drops those past 14 days.
  const fs::path old_dump = fs::path(folder) / "quillora_cloud-2020-01-01.dump";
  std::ofstream(old_dump) << "old";
  fs::last_write_time(old_dump, fs::file_time_type::clock::now() - std::chrono::hours(24 * 20));
  std::tie(status, output) = shell(adapted(nightly_line));
  ASSERT_EQ(status, 0) << adapted(nightly_line) << ": " << output;
  EXPECT_FALSE(fs::exists(old_dump));
  EXPECT_TRUE(fs::exists(dumps[0]));

  // What came after the dump is gone once it is restored; what it held is back.
  Program later({"account", "create", "--email", "later@clinic.test"}, env, "a long password\n");
  ASSERT_EQ(later.wait(), 0) << later.output();
  for (std::string line : restore) {
    line = std::regex_replace(adapted(line), std::regex(R"(quillora_cloud-\d{4}-\d{2}-\d{2}\.dump)"),
                              dumps[0].filename().string());
    std::tie(status, output) = shell(line);
    ASSERT_EQ(status, 0) << line << ": " << output;
  }
  {
    auto conn = PgConnection::open(pg.conninfo("quillora_cloud"));
    ASSERT_TRUE(conn.has_value());
    auto emails = conn->exec("SELECT string_agg(email, ',' ORDER BY email) FROM accounts");
    ASSERT_TRUE(emails.has_value());
    EXPECT_EQ(emails->text(0, 0), "kept@clinic.test");
    auto owners = conn->exec("SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables WHERE schemaname = 'public'");
    ASSERT_TRUE(owners.has_value());
    EXPECT_EQ(owners->text(0, 0), "quillora-cloud");
  }
  Program check({"--check-config"}, env);
  EXPECT_EQ(check.wait(), 0) << check.output();
  EXPECT_NE(check.output().find("database schema current"), std::string::npos) << check.output();
  pg.exec("DROP DATABASE IF EXISTS quillora_cloud");
}

// The README's nginx server block, on loopback ports: plain HTTP in front,
// the service behind it.
class ReadmeProxyTest : public ServiceTest {
 protected:
  // The block as written, but for its address and certificate lines.
  static std::string server_block(int listen_port, int service_port) {
    std::string block;
    bool inside = false;
    for (const std::string& line : readme_lines("A reverse proxy in front (nginx)")) {
      if (line == "server {") inside = true;
      if (!inside) continue;
      if (line.find("ssl_certificate") != std::string::npos) continue;
      block += replaced(replaced(line, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(listen_port) + ";"),
                        "127.0.0.1:8080", "127.0.0.1:" + std::to_string(service_port)) +
               "\n";
      if (line == "}") break;
    }
    return block;
  }
};

TEST_F(ReadmeProxyTest, BehindTheProxyUploadsOfStrangersAreRefusedFromTheHeaderAndAClinicsAreStored) {
  constexpr int kWorkers = 4;
  now_ms_ = wall_clock_ms();
  Clinic c = clinic("owner@clinic.test", "org-1");
  const int service_port = free_loopback_port();
  auto env = service_env(shared_postgres().conninfo(db_), kApiKey, service_port);
  env.push_back("QUILLORA_SERVICE_WORKERS=" + std::to_string(kWorkers));
  env.push_back("QUILLORA_SERVICE_TRUSTED_PROXIES=127.0.0.1");
  Program service({}, env);
  ASSERT_EQ(port_of(service.line()), service_port);

  vx::test_support::TempDir dir;
  const int proxy_port = free_loopback_port();
  const std::string block = server_block(proxy_port, service_port);
  ASSERT_NE(block.find("client_max_body_size 256m"), std::string::npos) << block;
  const std::string d = dir.path().string();
  std::ofstream(dir.path() / "nginx.conf")
      << "daemon off;\nmaster_process off;\npid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
      << "events {}\nhttp {\naccess_log off;\nclient_body_temp_path " << d << "/body;\nproxy_temp_path " << d
      << "/proxy;\nfastcgi_temp_path " << d << "/fastcgi;\nuwsgi_temp_path " << d << "/uwsgi;\nscgi_temp_path " << d
      << "/scgi;\n"
      << block << "}\n";
  Program nginx({"-p", d, "-c", d + "/nginx.conf"}, {}, {}, {}, "/usr/sbin/nginx");
  // Listening once a connection is taken.
  int probe = -1;
  for (int i = 0; i < 200 && probe < 0; ++i) {
    probe = connect_loopback(proxy_port);
    if (probe < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(probe, 0) << "nginx did not start";
  ::close(probe);

  const long rss_before = proc_status_kib(service.pid(), "VmRSS");
  constexpr std::size_t kDeclared = std::size_t{32} << 20;
  std::vector<Sent> sent(2 * kWorkers);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const bool push = i % 2 == 0;
    const std::string head =
        signed_head(push ? "sync-push" : "digest-publish", push ? "application/octet-stream" : "application/json",
                    "x", kDeclared);
    clients.emplace_back([&, i, head] { sent[i] = send_while_reading(proxy_port, head, kDeclared, false); });
  }
  for (auto& t : clients) t.join();
  for (const Sent& s : sent) {
    EXPECT_EQ(status_of(s.answer), 401) << s.answer.substr(0, 300);
    EXPECT_EQ(error_of(s.answer), "bad_auth");
  }
  const long peak = proc_status_kib(service.pid(), "VmHWM");
  EXPECT_LT(peak - rss_before, 32 * 1024) << "RSS " << rss_before << " KiB before, peak " << peak << " KiB";
  RecordProperty("proxied_rss_before_kib", std::to_string(rss_before));
  RecordProperty("proxied_rss_peak_kib", std::to_string(peak));

  // A clinic's upload goes through as before.
  const std::int64_t now = wall_clock_ms();
  std::string body = push_body({{"id", "b1"}, {"origin", "dev-a"}, {"from_seq", 0}, {"to_seq", 1}, {"created_at", now},
                                {"max_hlc_ms", now}},
                               "");
  body.resize(std::size_t{8} << 20, 'z');
  const std::string request =
      signed_head("sync-push", "application/octet-stream", auth_value(c.device, "sync-push", now, new_nonce(), body),
                  body.size()) +
      body;
  const std::string answer = raw_exchange(proxy_port, request, false);
  EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
  EXPECT_NE(answer.find("\"accepted\""), std::string::npos) << answer.substr(0, 300);
}

TEST(ReadmeLibrariesTest, TheInstallLineNamesThePackageOfEveryLibraryTheProgramLoads) {
  if (::access("/usr/bin/dpkg-query", X_OK) != 0 || ::access("/usr/bin/readelf", X_OK) != 0) {
    GTEST_SKIP() << "not a Debian system with binutils";
  }
  std::set<std::string> named;
  for (const std::string& line : readme_lines("Run")) {
    if (!line.starts_with("sudo apt-get install ")) continue;
    std::istringstream words(line.substr(21));
    for (std::string w; words >> w;) named.insert(w);
  }
  ASSERT_FALSE(named.empty());

  // The libraries the program names itself (not those they bring), and
  // where the loader finds them.
  const std::string program = QUILLORA_CLOUD_BIN;
  std::set<std::string> needed;
  std::istringstream dynamic(read_command("readelf -d '" + program + "'"));
  const std::regex needed_line(R"(\(NEEDED\)\s+Shared library: \[(.+)\])");
  for (std::string line; std::getline(dynamic, line);) {
    std::smatch m;
    if (std::regex_search(line, m, needed_line)) needed.insert(m[1].str());
  }
  ASSERT_FALSE(needed.empty());
  std::map<std::string, std::string> found;
  std::istringstream loaded(read_command("ldd '" + program + "'"));
  const std::regex ldd_line(R"(^\s*(\S+) => (/\S+))");
  for (std::string line; std::getline(loaded, line);) {
    std::smatch m;
    if (std::regex_search(line, m, ldd_line)) found[m[1].str()] = m[2].str();
  }

  // The C and C++ runtimes every Debian system has (apt itself needs them).
  const std::set<std::string> always = {"libc6", "libgcc-s1", "libstdc++6"};
  std::set<std::string> packages;
  for (const std::string& library : needed) {
    ASSERT_TRUE(found.contains(library)) << library << " is not found by the loader";
    // dpkg knows a file by the path its package installs it at: /lib or /usr/lib.
    std::string path = found[library];
    std::string owner = read_command("dpkg-query -S '" + path + "' 2>/dev/null");
    if (owner.empty()) owner = read_command("dpkg-query -S '" + fs::canonical(path).string() + "' 2>/dev/null");
    if (owner.empty() && path.starts_with("/lib/")) owner = read_command("dpkg-query -S '/usr" + path + "' 2>/dev/null");
    if (owner.empty() && path.starts_with("/usr/lib/")) {
      owner = read_command("dpkg-query -S '" + path.substr(4) + "' 2>/dev/null");
    }
    ASSERT_FALSE(owner.empty()) << library << " (" << path << ") belongs to no package";
    const std::string package = owner.substr(0, owner.find_first_of(":,"));
    if (!always.contains(package)) packages.insert(package);
  }
  for (const std::string& package : packages) {
    EXPECT_TRUE(named.contains(package)) << "the install line lacks " << package;
  }
  // And no library package on the line that the program does not load.
  for (const std::string& name : named) {
    if (name.starts_with("lib")) {
      EXPECT_TRUE(packages.contains(name)) << "the install line names " << name;
    }
  }
}

}  // namespace
}  // namespace vx::cloudsvc::testing
