#pragma once
// The README's proxy block under nginx, for the tests that run it as
// written: nginx.conf around the block and the README's lines for nginx's
// main configuration, changed only where they name the machine.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service_process.hpp"
#include "vx/test_support/readme_lines.hpp"

namespace vx::cloudsvc::testing {

inline constexpr const char* kNginx = "/usr/sbin/nginx";

// nginx.conf around the README's server block as written, but for what names
// the machine: the listening port, the certificate's folder (`folder`, where
// every file nginx writes goes too) and the service's port, with the
// README's lines for the main configuration (the workers' descriptors and
// the events block). Without `tls` the block listens in plain HTTP and its
// certificate lines go. Empty when the README holds no such block.
inline std::string readme_nginx_conf(const std::string& folder, int port, int service_port, bool tls) {
  using vx::test_support::replaced_all;
  std::vector<std::string> block, events;
  std::string main_lines;
  enum { Outside, InServer, InEvents } in = Outside;
  for (const std::string& line : vx::test_support::readme_code_lines(QUILLORA_CLOUD_README, "A reverse proxy in front (nginx)")) {
    if (in == Outside && line == "server {" && block.empty()) in = InServer;
    if (in == Outside && line == "events {" && events.empty()) in = InEvents;
    if (in == InServer) block.push_back(line);
    if (in == InEvents) events.push_back(line);
    if (in == Outside && line.starts_with("worker_rlimit_nofile ")) main_lines += line + "\n";
    if (line == "}") in = Outside;
  }
  if (block.size() <= 2 || block.back() != "}") return {};
  std::string server;
  for (std::string line : block) {
    if (!tls && line.find("ssl_certificate") != std::string::npos) continue;
    line = replaced_all(line, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port) + (tls ? " ssl;" : ";"));
    line = replaced_all(line, "/etc/letsencrypt/live/cloud.example.org", folder);
    line = replaced_all(line, "http://127.0.0.1:8080", "http://127.0.0.1:" + std::to_string(service_port));
    server += line + "\n";
  }
  std::string conf = "daemon off;\nmaster_process off;\npid " + folder + "/nginx.pid;\nerror_log " + folder +
                     "/error.log warn;\n" + main_lines;
  if (events.empty()) events = {"events {", "}"};
  for (const std::string& line : events) conf += line + "\n";
  conf += "http {\n  access_log off;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf += std::string("  ") + temp + "_temp_path " + folder + "/" + temp + ";\n";
  }
  return conf + server + "}\n";
}

// nginx's arguments for the conf written into `folder`.
inline std::vector<std::string> nginx_arguments(const std::string& folder) {
  return {"-p", folder, "-e", folder + "/error.log", "-c", folder + "/nginx.conf"};
}

// True once 127.0.0.1:`port` takes a connection (nginx has started).
inline bool until_listening(int port) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = connect_loopback(port);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace vx::cloudsvc::testing
