#pragma once
// A started quillora-cloud for the process tests and the service benchmark:
// the program with its arguments and environment, its first output line,
// SIGTERM (or SIGKILL) with a wait, and what it wrote; and a server of a
// test's database that the program's client reaches.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace vx::cloudsvc::testing {

// The environment of a service on database `conninfo` (port 0: any free one).
inline std::vector<std::string> service_env(const std::string& conninfo, const std::string& api_key, int port = 0) {
  return {"QUILLORA_SERVICE_DATABASE=" + conninfo, "QUILLORA_SERVICE_API_KEY=" + api_key,
          "QUILLORA_SERVICE_STORAGE_SECRET=" + std::string(64, 'a'),
          "QUILLORA_SERVICE_SEAL_SECRET=" + std::string(64, 'b'), "QUILLORA_SERVICE_PORT=" + std::to_string(port)};
}

// A loopback port free a moment ago, for a process that must know its own
// address before it starts (its `public_url`).
inline int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// A write to a connection the service closed fails on the calling thread
// rather than ending the tests (the signal stays pending on the thread).
inline void block_broken_pipes() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// The port of a service's ready line {"url": "http://127.0.0.1:PORT"}.
inline int port_of(const std::string& ready) {
  const std::string url = nlohmann::json::parse(ready, nullptr, false).value("url", "");
  return std::atoi(url.substr(url.rfind(':') + 1).c_str());
}

// The address 127.0.0.1:`port`.
inline sockaddr_in loopback_address(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A connection to 127.0.0.1:`port`, or -1.
inline int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = loopback_address(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Whether `answer` holds a whole answer: its header and the body its Content-Length gives.
inline bool whole_answer(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  const auto at = answer.find("Content-Length: ");
  return end != std::string::npos && at != std::string::npos &&
         answer.size() >= end + 4 + std::strtoul(answer.c_str() + at + 16, nullptr, 10);
}

// Reads one answer from `fd` (its header and the body its Content-Length
// gives) into `answer`; false when the connection ended first.
inline bool read_answer(int fd, std::string& answer) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
    if (whole_answer(answer)) return true;
  }
  return false;
}

// The same from a TLS connection.
inline bool read_answer(SSL* ssl, std::string& answer) {
  char buffer[4096];
  for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
    if (whole_answer(answer)) return true;
  }
  return false;
}

// `request` sent as it is on a connection of its own (the write side closed
// after it when `close_after`), and the whole answer read.
inline std::string raw_exchange(int port, const std::string& request, bool close_after) {
  const int fd = connect_loopback(port);
  std::string answer;
  if (fd >= 0) {
    // The server may close before it read it all: no SIGPIPE for that.
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (close_after) ::shutdown(fd, SHUT_WR);
    read_answer(fd, answer);
    ::close(fd);
  }
  return answer;
}

// `head` sent on a connection of its own and then up to `body_bytes` of body
// (in chunks when `chunked`) while the answer is read: the answer, and how
// much of the body was sent before it came.
struct Sent {
  std::string answer;
  std::size_t body_sent = 0;
};
inline Sent send_while_reading(int port, const std::string& head, std::size_t body_bytes, bool chunked) {
  Sent sent;
  const int fd = connect_loopback(port);
  if (fd < 0) return sent;
  std::atomic<std::size_t> body_sent{0};
  std::thread sender([&] {
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return;
    const std::string piece(64 << 10, '{');
    const std::string framed = chunked ? "10000\r\n" + piece + "\r\n" : piece;
    while (body_sent.load() < body_bytes) {
      if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(framed.size())) return;
      body_sent += piece.size();
    }
  });
  read_answer(fd, sent.answer);
  // The sender, blocked on a connection no one reads any more, is let go.
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  sent.body_sent = body_sent.load();
  return sent;
}

// The header of a signed call of `function` with `auth` and a body of `length` bytes.
inline std::string signed_head(const std::string& function, const std::string& type, const std::string& auth,
                        std::size_t length) {
  return "POST /functions/v1/" + function + " HTTP/1.1\r\nHost: cloud.test\r\nContent-Type: " + type +
         "\r\nx-vx-auth: " + auth + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

inline int status_of(const std::string& answer) {
  return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : 0;
}
inline std::string error_of(const std::string& answer) {
  const auto at = answer.find("\r\n\r\n");
  const auto body = nlohmann::json::parse(at == std::string::npos ? "" : answer.substr(at + 4), nullptr, false);
  return body.is_object() ? body.value("error", "") : "";
}

// Whether the service's memory figures say what it holds: under
// AddressSanitizer (a sanitizer build of the tests runs a sanitized
// service) what is freed is kept a while in the sanitizer's quarantine.
inline constexpr bool kMemoryFiguresHold =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

// A figure of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), or -1.
inline long proc_status_kib(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(name + ":")) return std::atol(line.c_str() + name.size() + 1);
  }
  return -1;
}

// A started quillora-cloud: its output, and SIGTERM with a wait when dropped.
// A server that runs long logs to `log_file` instead of a pipe nobody
// reads until the end. It dies with the process that started it.
class Program {
 public:
  // `open_files`: the child's limit on open descriptors (soft and hard), as
  // a unit's LimitNOFILE or prlimit would set it; 0 leaves the test's.
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input = {},
          const std::string& log_file = {}, const std::string& binary = QUILLORA_CLOUD_BIN, rlim_t open_files = 0) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envs = env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("QUILLORA_SERVICE_")) envs.emplace_back(*e);
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int log = log_file.empty() ? -1 : ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(log >= 0 ? log : err[1], 2);
      if (open_files > 0) {
        const rlimit limit{open_files, open_files};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
      }
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      for (auto& s : envs) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGTERM);
      wait();
    }
    ::close(out_);
    ::close(err_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // SIGTERM, waited for: a server stops as a unit's stop stops it.
  void stop() {
    if (pid_ <= 0 || status_ >= 0) return;
    ::kill(pid_, SIGTERM);
    wait();
  }
  // kill -9, waited for.
  void kill_now() {
    if (pid_ <= 0 || status_ >= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
  }
  pid_t pid() const { return pid_; }
  // The first line of standard output (the ready line of a server).
  std::string line() {
    std::string text;
    for (int i = 0; i < 600; ++i) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) <= 0 || c == '\n') break;
      text += c;
    }
    return text;
  }
  // Waits for the end: the exit status, with everything it wrote.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    output_ = drain(out_) + drain(err_);
    return status_;
  }
  const std::string& output() const { return output_; }

 private:
  static std::string drain(int fd) {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
  std::string output_;
};

// One service process of the test's database, on a port it knows before it
// starts, so its storage addresses name itself; its log in `log_file`.
struct ServiceUnderTest {
  ServiceUnderTest(const std::string& conninfo, const std::string& api_key, const std::string& log_file) {
    const int port = free_loopback_port();
    url = "http://127.0.0.1:" + std::to_string(port);
    auto env = service_env(conninfo, api_key, port);
    env.push_back("QUILLORA_SERVICE_PUBLIC_URL=" + url);
    env.push_back("QUILLORA_SERVICE_SIGNUP=true");
    env.push_back("QUILLORA_SERVICE_WORKERS=4");
    program = std::make_unique<Program>(std::vector<std::string>{}, env, std::string(), log_file);
    ready = nlohmann::json::parse(program->line(), nullptr, false).is_object();
  }
  std::string url;
  std::unique_ptr<Program> program;
  bool ready = false;
};

}  // namespace vx::cloudsvc::testing
