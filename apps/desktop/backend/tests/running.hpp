#pragma once
// The real program and the browser session it admitted, for process tests
// that speak to it over its loopback transport: commands posted with the
// session cookie, a restart, and a stop as a closed window does it.

#include <httplib.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program.hpp"

namespace vx::app::testing {

struct Answer {
  int status = 0;
  nlohmann::json body;         // the JSON answer (a value, or {code, message})
  std::string text;  // the raw body
  std::string code() const { return body.is_object() && body.contains("code") ? body["code"].get<std::string>() : ""; }
};

// A started program and the browser session it admitted.
class Running {
 public:
  Running(const std::filesystem::path& root, std::vector<std::string> env) : program_(root, {}, with_fixed_env(root, std::move(env))) {
    if (!program_.started()) return;
    if (auto line = program_.next_line()) admit(*line);
  }
  ~Running() {
    if (port_ != 0) {
      program_.signal(SIGTERM);
      program_.wait_exit();
    }
  }
  bool ready() const { return !cookie_.empty(); }

  Answer post(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) { return post_text(command, args.dump()); }

  Answer post_text(const std::string& command, const std::string& body) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    auto res = client.Post("/ipc/" + command, {{"Cookie", cookie_}}, body, "application/json");
    Answer r;
    if (!res) { r.text = httplib::to_string(res.error()); return r; }
    r.status = res->status;
    r.text = res->body;
    r.body = nlohmann::json::parse(res->body, nullptr, false);
    return r;
  }

  // Asks for a restart and admits the session of the new launch line.
  bool restart() {
    // The program may go before its answer is written (a restart need not
    // answer); only a refusal counts as failure.
    const int status = post("app_restart").status;
    if (status != 200 && status != 0) return false;
    auto line = program_.next_line();
    cookie_.clear();
    if (line) admit(*line);
    return ready();
  }

  // Stops the program as a closed window does; gives its exit status.
  std::optional<int> stop() {
    program_.signal(SIGTERM);
    port_ = 0;
    return program_.wait_exit();
  }

 private:
  static std::vector<std::string> with_fixed_env(const std::filesystem::path& root, std::vector<std::string> env) {
    env.push_back("XDG_DATA_HOME=" + (root / "xdg").string());
    env.push_back("LOCALAPPDATA=" + (root / "local").string());
    return env;
  }
  void admit(const std::string& line) {
    auto launch = parse_launch_line(line);
    if (!launch) return;
    port_ = launch->port;
    httplib::Client client("127.0.0.1", port_);
    auto opened = client.Get(launch->path);
    if (!opened || opened->status != 303) return;
    const std::string set_cookie = opened->get_header_value("Set-Cookie");
    cookie_ = set_cookie.substr(0, set_cookie.find(';'));
  }

  Program program_;
  int port_ = 0;
  std::string cookie_;
};

}  // namespace vx::app::testing
