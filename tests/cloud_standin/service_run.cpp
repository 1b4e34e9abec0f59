// quillora-cloud-test-service --state <empty folder>
//
// The real cloud service (quillora-cloud) for tests, started the way the
// stand-in is: a PostgreSQL of its own (vx/test_support/test_postgres.hpp)
// with a fresh database, a TLS identity made afresh in the state folder, and
// the service on 127.0.0.1 with sign-up on. Its first line on standard
// output is the stand-in's ready line without a control secret (the service
// has no control surface): {"url", "apiKey", "caFile"}. SIGTERM or SIGINT
// stops the service, then the database; the state folder is the caller's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "certificates.hpp"
#include "vx/core/hex.hpp"
#include "vx/test_support/test_postgres.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int usage() {
  std::cerr << "usage: quillora-cloud-test-service --state <empty folder>\n";
  return 2;
}

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  std::string text = vx::core::to_hex(raw);
  sodium_memzero(raw.data(), raw.size());
  return text;
}

// Writes `text` to a new file only its owner may read, then wipes `text`.
bool write_private(const fs::path& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  sodium_memzero(text.data(), text.size());
  return ok;
}

// The service's first line ({"url": ...}), or empty when it ended first.
std::string read_line(int fd) {
  std::string line;
  for (int i = 0; i < 1200; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path state;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--state" && i + 1 < argc) {
      state = argv[++i];
    } else {
      return usage();
    }
  }
  if (state.empty()) return usage();
  std::error_code ec;
  fs::create_directories(state, ec);
  if (ec || !fs::is_empty(state, ec) || ec) {
    std::cerr << "the state folder must be empty: " << state << "\n";
    return 2;
  }
  state = fs::absolute(state);
  if (sodium_init() < 0) return 1;

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  vx::test_support::TestPostgres postgres;
  const std::string database = postgres.ok() ? postgres.fresh_database() : std::string();
  if (database.empty()) {
    std::cerr << "the test PostgreSQL did not start (is the postgresql package installed?)\n";
    return 1;
  }

  auto identity = standin::make_tls_identity();
  if (!identity) {
    std::cerr << identity.error() << "\n";
    return 1;
  }
  const fs::path ca_file = state / "ca.pem", cert_file = state / "server.pem", key_file = state / "server-key.pem";
  std::string ca_pem = standin::certificate_pem(identity->ca_cert.get());
  std::string cert_pem = standin::certificate_pem(identity->server_cert.get());
  std::string key_pem = standin::private_key_pem(identity->server_key.get());
  if (!write_private(ca_file, ca_pem) || !write_private(cert_file, cert_pem) || !write_private(key_file, key_pem)) {
    std::cerr << "cannot write the TLS files in " << state << "\n";
    return 1;
  }
  ::chmod(ca_file.c_str(), 0644);

  const std::string api_key = "pk-test-" + random_hex(12);
  std::vector<std::string> env = {"QUILLORA_SERVICE_DATABASE=" + postgres.conninfo(database),
                                  "QUILLORA_SERVICE_API_KEY=" + api_key,
                                  "QUILLORA_SERVICE_STORAGE_SECRET=" + random_hex(32),
                                  "QUILLORA_SERVICE_SEAL_SECRET=" + random_hex(32),
                                  "QUILLORA_SERVICE_SIGNUP=true",
                                  "QUILLORA_SERVICE_LISTEN=127.0.0.1",
                                  "QUILLORA_SERVICE_PORT=0",
                                  "QUILLORA_SERVICE_TLS_CERT=" + cert_file.string(),
                                  "QUILLORA_SERVICE_TLS_KEY=" + key_file.string()};
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("QUILLORA_SERVICE_")) env.emplace_back(*e);
  }

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return 1;
  const pid_t parent = ::getpid();
  const pid_t service = ::fork();
  if (service == 0) {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // Ends with this runner, also when the runner is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    std::vector<char*> a = {const_cast<char*>(QUILLORA_CLOUD_BIN), nullptr}, e;
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
  ::close(out[1]);
  for (auto& s : env) sodium_memzero(s.data(), s.size());
  const auto started = nlohmann::json::parse(read_line(out[0]), nullptr, false);
  ::close(out[0]);
  int status = 0;
  if (!started.is_object() || !started.contains("url")) {
    std::cerr << "quillora-cloud did not start\n";
    ::kill(service, SIGTERM);
    ::waitpid(service, &status, 0);
    return 1;
  }
  std::cout << nlohmann::json{{"url", started.value("url", "")}, {"apiKey", api_key}, {"caFile", ca_file.string()}}.dump()
            << std::endl;

  // Until told to stop, or until the service ends on its own.
  for (;;) {
    int received = 0;
    sigwait(&stop_signals, &received);
    if (received != SIGCHLD) break;
    if (::waitpid(service, &status, WNOHANG) == service) {
      std::cerr << "quillora-cloud ended\n";
      return 1;
    }
  }
  ::kill(service, SIGTERM);
  ::waitpid(service, &status, 0);
  return 0;
}
