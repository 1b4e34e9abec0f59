// The README's operator lines, run or read as written: the backup, the
// nightly line and the restore against the tests' own PostgreSQL, the
// install line against the libraries the built program loads, and the
// proxy's server block under nginx in front of the service.
//
// For the tests' cluster a line is changed only where it must be:
// "sudo -u postgres " is left out (the line runs as the test's own user,
// with PGHOST and PGUSER naming the cluster, whose socket is trusted), the
// dump folder is a temporary one, "-o postgres" names the test's user, and
// the restore's `systemctl start` is the service's --check-config.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cloud_standin/certificates.hpp"
#include "readme_proxy.hpp"
#include "refusal_form.hpp"
#include "service_fixture.hpp"
#include "service_process.hpp"
#include "vx/test_support/readme_lines.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> readme_lines(const std::string& heading) {
  return vx::test_support::readme_code_lines(QUILLORA_CLOUD_README, heading);
}

using vx::test_support::replaced_all;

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

// `request` sent over TLS to 127.0.0.1:`port`, trusting `ca` for that
// address, and the answer read until its length or the connection's end.
std::string tls_exchange(int port, X509* ca, const std::string& request) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), ca);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
  const int fd = connect_loopback(port);
  std::string answer;
  if (fd < 0) return answer;
  SSL_set_fd(ssl.get(), fd);
  if (SSL_connect(ssl.get()) == 1 && SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) > 0) {
    read_answer(ssl.get(), answer);
  }
  ::close(fd);
  return answer;
}

std::set<std::string> keys_of(const std::string& answer) {
  const auto at = answer.find("\r\n\r\n");
  const json body = json::parse(at == std::string::npos ? "" : answer.substr(at + 4), nullptr, false);
  std::set<std::string> keys;
  if (body.is_object()) {
    for (const auto& [key, value] : body.items()) keys.insert(key);
  }
  return keys;
}

using ReadmeTest = ServiceTest;

TEST_F(ReadmeTest, TheBackupTheNightlyLineAndTheRestoreRunAsWritten) {
  auto& pg = shared_postgres();
  vx::test_support::TempDir dir;
  const std::string folder = (dir.path() / "quillora-cloud").string();
  const auto adapted = [&](std::string line) {
    line = replaced_all(line, "sudo -u postgres ", "");
    if (line.starts_with("sudo ")) line = line.substr(5);
    line = replaced_all(line, "/var/backups/quillora-cloud", folder);
    return replaced_all(line, "-o postgres ", "-o " + user_name() + " ");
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
      nightly_line = replaced_all(m[1].str(), "\\%", "%");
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

// The grant the README gives for a database whose TEMP privilege was taken
// from PUBLIC, as written: the check refuses the service's role before it,
// and passes after it.
TEST_F(ReadmeTest, TheGrantOfTemporaryTablesRunsAsWrittenAndTheCheckThenPasses) {
  auto& pg = shared_postgres();
  std::string grant;
  for (const std::string& line : readme_lines("Run")) {
    if (line.find("GRANT TEMPORARY") != std::string::npos) grant = line;
  }
  ASSERT_FALSE(grant.empty());
  // Made otherwise than the README makes it: owned by another role.
  ASSERT_TRUE(pg.exec("DROP DATABASE IF EXISTS quillora_cloud"));
  pg.exec("CREATE ROLE \"quillora-cloud\" LOGIN");
  ASSERT_TRUE(pg.exec("CREATE DATABASE quillora_cloud"));
  ASSERT_TRUE(pg.exec("REVOKE TEMPORARY ON DATABASE quillora_cloud FROM PUBLIC"));
  const auto env = service_env(pg.conninfo("quillora_cloud") + " user=quillora-cloud", kApiKey);
  Program refused({"--check-config"}, env);
  EXPECT_EQ(refused.wait(), 2) << refused.output();
  EXPECT_NE(refused.output().find("may not create temporary tables"), std::string::npos) << refused.output();
  auto [status, output] = shell(replaced_all(grant, "sudo -u postgres ", ""));
  ASSERT_EQ(status, 0) << grant << ": " << output;
  Program check({"--check-config"}, env);
  EXPECT_EQ(check.wait(), 0) << check.output();
  pg.exec("DROP DATABASE IF EXISTS quillora_cloud");
}

// The configuration check as the README gives it for a running server: the
// plain check fails on the port the service holds, the README's line for an
// edit passes, and with a fault in the edit names that fault.
TEST_F(ReadmeTest, TheCheckOfAnEditOnARunningServerTellsTheEditsFaultsAndNotThePort) {
  std::string plain, edit;
  for (const std::string& line : readme_lines("Configure")) {
    if (line.find("--check-config") == std::string::npos) continue;
    (line.find("QUILLORA_SERVICE_PORT=0") != std::string::npos ? edit : plain) = line;
  }
  ASSERT_FALSE(plain.empty() || edit.empty());
  const int port = free_loopback_port();
  Program running({}, service_env(shared_postgres().conninfo(db_), kApiKey, port));
  ASSERT_EQ(port_of(running.line()), port) << running.output();

  vx::test_support::TempDir dir;
  const std::string file = (dir.path() / "quillora-cloud.conf").string();
  const auto write_config = [&](const std::string& database) {
    std::ofstream out(file);
    for (const std::string& entry : service_env(database, kApiKey, port)) {
      // QUILLORA_SERVICE_DATABASE=... as the file's "database = ...".
      std::string key = entry.substr(std::string("QUILLORA_SERVICE_").size(), entry.find('=') - 17);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out << key << " = " << entry.substr(entry.find('=') + 1) << "\n";
    }
  };
  const auto adapted = [&](std::string line) {
    line = replaced_all(line, "sudo -u quillora-cloud ", "");
    line = replaced_all(line, "/etc/quillora-cloud.conf", file);
    return replaced_all(line, "quillora-cloud --config", std::string(QUILLORA_CLOUD_BIN) + " --config");
  };
  write_config(shared_postgres().conninfo(db_));
  auto [status, output] = shell(adapted(plain));
  EXPECT_EQ(status, 2) << output;
  EXPECT_NE(output.find("Address already in use"), std::string::npos) << output;
  std::tie(status, output) = shell(adapted(edit));
  EXPECT_EQ(status, 0) << adapted(edit) << ": " << output;
  EXPECT_NE(output.find("configuration valid"), std::string::npos) << output;

  // An edit that misnames the database is told so, whichever line checks it.
  write_config(shared_postgres().conninfo("quillora_clod"));
  for (const std::string& line : {plain, edit}) {
    std::tie(status, output) = shell(adapted(line));
    EXPECT_EQ(status, 2) << line << ": " << output;
    EXPECT_NE(output.find("quillora_clod"), std::string::npos) << line << ": " << output;
  }
}

// The README's nginx server block, on loopback ports: plain HTTP in front,
// the service behind it.
using ReadmeProxyTest = ServiceTest;

// Strangers' uploads through the block as fast as nginx takes them, at every
// upload location: each is answered from its header, having sent little of
// what it declared, and nginx kept no body in its files (it writes a warning
// for each body it puts there); the service's memory stays where it was.
TEST_F(ReadmeProxyTest, StrangersUploadsAreAnsweredFromTheHeaderWithNoBodyTakenInAndAClinicsPushIsStored) {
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
  const std::string d = dir.path().string();
  const std::string conf = readme_nginx_conf(d, proxy_port, service_port, false);
  ASSERT_NE(conf.find("client_max_body_size 256m"), std::string::npos) << conf;
  std::ofstream(dir.path() / "nginx.conf") << conf;
  Program nginx(nginx_arguments(d), {}, {}, {}, "/usr/sbin/nginx");
  ASSERT_TRUE(until_listening(proxy_port)) << "nginx did not start";

  const long rss_before = proc_status_kib(service.pid(), "VmRSS");
  // The most an upload location lets through, declared by each.
  constexpr std::size_t kDeclared = std::size_t{256} << 20;
  const std::string length = std::to_string(kDeclared);
  const struct {
    std::string head;
    int status;
    const char* code;
  } uploads[] = {
      {signed_head("sync-push", "application/octet-stream", "x", kDeclared), 401, "bad_auth"},
      {signed_head("digest-publish", "application/json", "x", kDeclared), 401, "bad_auth"},
      {"PUT /__storage/org-1/blob/" + std::string(64, 'a') + "?expires=1&sig=x HTTP/1.1\r\nHost: cloud.test\r\n"
       "Content-Length: " + length + "\r\n\r\n",
       413, "too_large"},
  };
  constexpr std::size_t kStrangers = 16;
  std::vector<Sent> sent(kStrangers);
  std::vector<std::chrono::milliseconds> took(kStrangers);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < kStrangers; ++i) {
    clients.emplace_back([&, i] {
      const auto asked = std::chrono::steady_clock::now();
      sent[i] = send_while_reading(proxy_port, uploads[i % std::size(uploads)].head, kDeclared, false);
      took[i] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    });
  }
  for (auto& t : clients) t.join();
  std::size_t most_sent = 0;
  std::chrono::milliseconds slowest{0};
  for (std::size_t i = 0; i < kStrangers; ++i) {
    const auto& upload = uploads[i % std::size(uploads)];
    EXPECT_EQ(status_of(sent[i].answer), upload.status) << i << ": " << sent[i].answer.substr(0, 300);
    EXPECT_EQ(error_of(sent[i].answer), upload.code) << i;
    // Answered from the header: little of the body had gone when the answer came.
    EXPECT_LT(sent[i].body_sent, kDeclared / 4) << i;
    most_sent = std::max(most_sent, sent[i].body_sent);
    slowest = std::max(slowest, took[i]);
  }
  RecordProperty("proxied_most_sent_bytes", std::to_string(most_sent));
  RecordProperty("proxied_slowest_answer_ms", std::to_string(slowest.count()));
  // The other locations that take a stranger's body pass it on as it comes too.
  const struct {
    const char* function;
    std::size_t declared;  // that location's bound
  } others[] = {{"diag-report", std::size_t{8} << 20}, {"sync-pull", std::size_t{1} << 20}};
  for (const auto& other : others) {
    const Sent s = send_while_reading(proxy_port, signed_head(other.function, "application/json", "x", other.declared),
                                      other.declared, false);
    EXPECT_EQ(status_of(s.answer), 401) << other.function << ": " << s.answer.substr(0, 300);
    EXPECT_EQ(error_of(s.answer), "bad_auth") << other.function;
  }
  std::ifstream log(dir.path() / "error.log");
  const std::string nginx_log((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(nginx_log.find("buffered to a temporary file"), std::string::npos) << nginx_log.substr(0, 2000);
  const long peak = proc_status_kib(service.pid(), "VmHWM");
  EXPECT_LT(peak - rss_before, 32 * 1024) << "RSS " << rss_before << " KiB before, peak " << peak << " KiB";
  RecordProperty("proxied_rss_before_kib", std::to_string(rss_before));
  RecordProperty("proxied_rss_peak_kib", std::to_string(peak));

  // A clinic's upload goes through and is kept.
  const std::int64_t now = wall_clock_ms();
  std::string body = push_body({{"id", "b1"}, {"origin", "dev-a"}, {"from_seq", 0}, {"to_seq", 1}, {"created_at", now},
                                {"max_hlc_ms", now}},
                               "");
  const std::size_t framing = body.size();  // the meta and its length
  body.resize(std::size_t{8} << 20, 'z');
  const std::string request =
      signed_head("sync-push", "application/octet-stream", auth_value(c.device, "sync-push", now, new_nonce(), body),
                  body.size()) +
      body;
  const std::string answer = raw_exchange(proxy_port, request, false);
  EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
  EXPECT_NE(answer.find("\"accepted\""), std::string::npos) << answer.substr(0, 300);
  const PgResult kept = sql("SELECT size FROM batches WHERE org_id = 'org-1' AND id = 'b1'");
  ASSERT_EQ(kept.rows(), 1);
  EXPECT_EQ(kept.integer(0, 0), static_cast<std::int64_t>(body.size() - framing));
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

// The README's server block as written, with only what names the machine
// changed (the listening port, the certificate's files, the service's
// port), under nginx in front of the service: what nginx itself refuses
// comes in the service's form, as the service's own refusal of the same
// request does.
TEST_F(ReadmeTest, TheProxysServerBlockAnswersNginxsRefusalsInTheServicesForm) {
  const std::string nginx = "/usr/sbin/nginx";
  if (::access(nginx.c_str(), X_OK) != 0) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";

  Program service({}, service_env(shared_postgres().conninfo(db_), kApiKey));
  const int service_port = port_of(service.line());
  ASSERT_GT(service_port, 0) << service.output();
  auto identity = standin::make_tls_identity();
  ASSERT_TRUE(identity.has_value());
  vx::test_support::TempDir dir;
  const std::string folder = dir.path().string();
  std::ofstream(dir.path() / "fullchain.pem") << standin::certificate_pem(identity->server_cert.get());
  std::ofstream(dir.path() / "privkey.pem") << standin::private_key_pem(identity->server_key.get());
  const int port = free_loopback_port();
  ASSERT_GT(port, 0);

  const std::string conf = readme_nginx_conf(folder, port, service_port, true);
  ASSERT_FALSE(conf.empty()) << "the README holds no server block";
  for (const char* left : {"/etc/", " 443", ":8080"}) ASSERT_EQ(conf.find(left), std::string::npos) << conf;
  std::ofstream(dir.path() / "nginx.conf") << conf;
  const std::vector<std::string> args = nginx_arguments(folder);
  {
    std::vector<std::string> check = args;
    check.push_back("-t");
    Program checked(check, {}, {}, {}, nginx);
    ASSERT_EQ(checked.wait(), 0) << checked.output();
  }
  Program proxy(args, {}, {}, {}, nginx);
  ASSERT_TRUE(until_listening(port)) << "nginx does not listen on " << port;

  const std::string signed_call = "POST /functions/v1/sync-pull HTTP/1.1\r\nHost: cloud.example.org\r\n";
  const struct {
    const char* name;
    std::string request;
    int status;  // nginx's
    const char* code;
    // What the service answers the same request with, when not `code`: it
    // refuses an unsigned call from its header before reading any chunk.
    const char* direct_code = nullptr;
  } cases[] = {
      {"a signed call over its bound", signed_call + "Content-Length: 2000000\r\n\r\n", 413, "too_large"},
      {"a push over its bound",
       "POST /functions/v1/sync-push HTTP/1.1\r\nHost: cloud.example.org\r\nContent-Length: 300000000\r\n\r\n", 413,
       "too_large"},
      {"a sign-in over its bound",
       "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: cloud.example.org\r\nContent-Length: 70000\r\n\r\n",
       413, "too_large"},
      {"two lengths", signed_call + "Content-Length: 2\r\nContent-Length: 30\r\n\r\n{}", 400, "bad_request"},
      {"two lengths on an account route",
       "POST /auth/v1/token HTTP/1.1\r\nHost: cloud.example.org\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n{}",
       400, "bad_request"},
      {"a header over nginx's bound", signed_call + "x-vx-auth: VX1 " + std::string(20'000, 'a') + "\r\n\r\n", 400,
       "bad_request"},
      {"an address over nginx's bound", "GET /" + std::string(9'000, 'a') + " HTTP/1.1\r\nHost: cloud.example.org\r\n\r\n",
       414, "bad_request"},
      {"a transfer coding other than chunked", signed_call + "Transfer-Encoding: gzip\r\n\r\n", 400, "bad_request"},
      {"a version past HTTP/1.1", "GET /functions/v1/sync-pull HTTP/2.0\r\nHost: cloud.example.org\r\n\r\n", 400,
       "bad_request"},
      {"a chunked body over its location's bound",
       signed_call + "Transfer-Encoding: chunked\r\n\r\n200000\r\n" + std::string(1000, '{'), 413, "too_large"},
      {"chunks over their location's bound together", [&] {
         std::string chunks;
         for (int i = 0; i < 20; ++i) chunks += "10000\r\n" + std::string(0x10000, '{') + "\r\n";
         return signed_call + "Transfer-Encoding: chunked\r\n\r\n" + chunks;
       }(), 413, "too_large", "bad_auth"},
  };
  // The service's own form of a refusal nginx stands in for.
  std::string service_form;
  for (const auto& c : cases) {
    const std::string through = tls_exchange(port, identity->ca_cert.get(), c.request);
    expect_service_refusal(through, c.status, c.code, std::string(c.name) + " through nginx");
    const std::string direct = raw_exchange(service_port, c.request, false);
    EXPECT_EQ(error_of(direct), c.direct_code != nullptr ? c.direct_code : c.code)
        << c.name << ": " << direct.substr(0, 300);
    if (c.direct_code == nullptr) service_form = direct;
    EXPECT_EQ(keys_of(through), keys_of(c.direct_code == nullptr ? direct : service_form)) << c.name;
  }
  // What is within the bounds reaches the service, which answers it.
  const std::string passed = tls_exchange(port, identity->ca_cert.get(), signed_call + "Content-Length: 2\r\n\r\n{}");
  EXPECT_TRUE(passed.starts_with("HTTP/1.1 401 ")) << passed.substr(0, 300);
  EXPECT_NE(passed.find("bad_auth"), std::string::npos) << passed.substr(0, 300);
}

}  // namespace
}  // namespace vx::cloudsvc::testing
