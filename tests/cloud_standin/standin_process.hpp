#pragma once
// Test support: starts the loopback stand-in of the cloud service in a fresh
// state folder, reads its ready line, sends it control requests, and stops it
// (SIGTERM to its own pid, then waits for it) when dropped. For tests only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/platform/http_client.hpp"

namespace standin {

class StandinProcess {
 public:
  // Starts `binary`; check ok() before use.
  explicit StandinProcess(const std::string& binary) {
    if (!vx::platform::http_global_init()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-cloud-standin-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    const std::string state = (root_ / "state").string();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Ends with the test that started it, also when that test dies.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(binary.c_str(), binary.c_str(), "--state", state.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    read_fd_ = out[0];
    std::string line = read_line();
    auto ready = nlohmann::json::parse(line, nullptr, false);
    if (!ready.is_object()) return;
    url_ = ready.value("url", "");
    api_key_ = ready.value("apiKey", "");
    ca_file_ = ready.value("caFile", "");
    control_ = ready.value("control", "");
    transport_ = std::make_shared<vx::platform::CurlTransport>(vx::platform::HttpSessionOptions{ca_file_});
  }
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;
  ~StandinProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (read_fd_ >= 0) ::close(read_fd_);
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  bool ok() const { return !url_.empty() && transport_ != nullptr; }
  // Where the stand-in keeps its state; stored objects are under objects/.
  std::filesystem::path state_dir() const { return root_ / "state"; }
  const std::string& url() const { return url_; }
  const std::string& api_key() const { return api_key_; }
  const std::string& ca_file() const { return ca_file_; }
  // A transport that trusts the stand-in's authority.
  std::shared_ptr<vx::platform::Transport> transport() const { return transport_; }

  // Sends a control request; the answer's JSON, or null when it failed.
  nlohmann::json control(const std::string& name, const nlohmann::json& body) const {
    vx::platform::HttpRequest request("POST", url_ + "/__standin/" + name);
    request.add_header("content-type", "application/json");
    request.add_header("x-standin-control", control_);
    const std::string text = body.dump();
    request.body.assign(text.begin(), text.end());
    auto response = transport_->send(request);
    if (!response || response->status != 200) return nullptr;
    return nlohmann::json::parse(std::string(response->body.begin(), response->body.end()), nullptr, false);
  }

  // What the relay holds, its refusals and requests: GET /__standin/state.
  nlohmann::json state() const {
    vx::platform::HttpRequest request("GET", url_ + "/__standin/state");
    request.add_header("x-standin-control", control_);
    auto response = transport_->send(request);
    if (!response || response->status != 200) return nullptr;
    return nlohmann::json::parse(std::string(response->body.begin(), response->body.end()), nullptr, false);
  }

  // Scripts the next `times` requests of `target` to meet `effect`.
  bool fault(const std::string& target, const std::string& effect, nlohmann::json more = nlohmann::json::object(),
             int times = 1) const {
    more["target"] = target;
    more["effect"] = effect;
    more["times"] = times;
    return control("fault", more).is_object();
  }

 private:
  // The first line the stand-in writes; a loaded machine may take a while.
  std::string read_line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{read_fd_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char c;
      const ssize_t n = ::read(read_fd_, &c, 1);
      if (n <= 0 || c == '\n') break;
      line += c;
    }
    return line;
  }

  std::filesystem::path root_;
  pid_t pid_ = -1;
  int read_fd_ = -1;
  std::string url_, api_key_, ca_file_, control_;
  std::shared_ptr<vx::platform::Transport> transport_;
};

}  // namespace standin
