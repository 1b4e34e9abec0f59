// quillora-cloud [--config FILE] [--check-config | account create --email ADDRESS | device revoke --id DEVICE]
//
// The cloud service of Quillora's clinics. It brings its database's schema up
// to date, then serves until SIGTERM or SIGINT; once listening it writes one
// JSON line {"url": ...} to standard output.
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "config_check.hpp"
#include "log_line.hpp"
#include "migrations.hpp"
#include "notices.hpp"
#include "operator.hpp"
#include "pg.hpp"
#include "service.hpp"

namespace {

using namespace vx::cloudsvc;

constexpr std::size_t kMaxRequestBytes = 256u << 20;
// A database that is still starting (the machine booting) is waited for
// this long before the start counts as failed.
constexpr auto kFirstConnectWait = std::chrono::seconds(30);
// The HTTP library listens with a backlog of 5: past it a burst of clinics
// connecting at once would have connections dropped and tried again a
// second later.
constexpr int kListenBacklog = 1024;

int usage() {
  std::cerr << "usage: quillora-cloud [--config FILE] [--check-config]\n"
               "       quillora-cloud [--config FILE] account create --email ADDRESS  (password on standard input)\n"
               "       quillora-cloud [--config FILE] device revoke --id DEVICE\n";
  return 2;
}

Call call_of(const httplib::Request& req) {
  Call call;
  call.method = req.method;
  call.path = req.path;
  for (const auto& [name, value] : req.params) call.query.emplace(name, value);
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    call.headers.emplace(std::move(lower), value);
  }
  call.body = req.body;
  call.remote_addr = req.remote_addr;
  return call;
}

void log(Priority priority, const std::string& text) { std::clog << log_line(priority, text) << std::endl; }

// The HTTP library's own refusals (a request line it cannot read, headers or
// a body over its bounds, a method it does not route) come with an empty
// body: they get the service's refusal form, like every other.
httplib::Server::HandlerResponse library_refusal(const httplib::Request&, httplib::Response& res) {
  if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  const char* code = "bad_request";
  if (res.status == 413) code = "too_large";
  if (res.status == 404) code = "not_found";
  if (res.status == 405) code = "method_not_allowed";
  if (res.status >= 500) code = "internal";
  res.set_content(nlohmann::json{{"error", code}}.dump(), "application/json");
  return httplib::Server::HandlerResponse::Handled;
}

// The first connection, tried again while the database is not up yet.
std::expected<PgConnection, PgError> first_connection(const Config& config) {
  const auto until = std::chrono::steady_clock::now() + kFirstConnectWait;
  for (;;) {
    auto conn = PgConnection::open(config.database);
    if (conn || !conn.error().database_away() || std::chrono::steady_clock::now() >= until) return conn;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

int serve(const Config& config) {
  // TLS first: a key pair that cannot be used stops the start before the
  // schema is touched.
  if (auto tls = check_tls_files(config); !tls) {
    log(Priority::Error, "cannot start: " + tls.error());
    return 1;
  }
  auto conn = first_connection(config);
  if (!conn) {
    log(Priority::Error, "cannot reach the database: " + conn.error().message);
    return 1;
  }
  auto version = migrate(*conn, schema_migrations());
  if (!version) {
    log(Priority::Error, "cannot bring the schema up to date: " + version.error().message);
    return 1;
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<httplib::Server> server;
  if (config.tls_cert.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    server = std::make_unique<httplib::SSLServer>(config.tls_cert.c_str(), config.tls_key.c_str());
  }
  if (!server->is_valid()) {
    log(Priority::Error, "cannot start: the TLS certificate " + config.tls_cert + " or key " + config.tls_key +
                             " cannot be used");
    return 1;
  }
  server->set_error_handler(httplib::Server::HandlerWithResponse(library_refusal));
  const int workers = config.workers;
  server->new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
  server->set_payload_max_length(kMaxRequestBytes);
  PgPool pool(config.database, static_cast<std::size_t>(workers));
  // Not a reason to stop: what could not be opened now is opened on demand.
  if (auto filled = pool.fill(); !filled) {
    log(Priority::Warning, "some database connections are opened on demand: " + filled.error().message);
  }
  Notices notices(config.mail);
  Service service(config, pool, notices, wall_clock_ms);
  const auto handler = [&service](const httplib::Request& req, httplib::Response& res) {
    const Answer a = service.serve(call_of(req));
    res.status = a.status;
    res.set_content(a.body, a.content_type);
  };
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Delete(".*", handler);

  int listening = -1;
  server->set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  const int port = config.port == 0 ? server->bind_to_any_port(config.listen)
                                    : (server->bind_to_port(config.listen, config.port) ? config.port : -1);
  // A second listen on the listening socket only raises its backlog.
  if (port <= 0 || listening < 0 || ::listen(listening, kListenBacklog) != 0) {
    log(Priority::Error, "cannot listen on " + config.listen + ":" + std::to_string(config.port));
    return 1;
  }
  const std::string host = config.listen.find(':') != std::string::npos ? "[" + config.listen + "]" : config.listen;
  const std::string url = std::string(config.tls_cert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port);
  log(Priority::Info, std::string("quillora-cloud ") + VX_SERVICE_VERSION + " serving " + url + " with " +
                          std::to_string(workers) + " workers, schema at version " + std::to_string(*version));
  std::cout << nlohmann::json{{"url", url}}.dump() << std::endl;
  std::thread stopper([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    server->stop();
  });
  server->listen_after_bind();
  if (stopper.joinable()) {
    ::kill(::getpid(), SIGTERM);
    stopper.join();
  }
  log(Priority::Info, "quillora-cloud stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_file;
  bool check_only = false;
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!command.empty()) {
      command.push_back(arg);
    } else if (arg == "--config" && i + 1 < argc) {
      config_file = argv[++i];
    } else if (arg == "--check-config") {
      check_only = true;
    } else if (arg == "account" || arg == "device") {
      command.push_back(arg);
    } else {
      return usage();
    }
  }
  if (sodium_init() < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  auto config = load_config(config_file, process_environment());
  if (!config) {
    log(Priority::Error, "configuration: " + config.error());
    return 2;
  }
  if (check_only) {
    if (!command.empty()) return usage();
    // Named by the file the keys were given in.
    const std::string where = config_file.empty() ? "configuration" : "configuration " + config_file;
    if (auto tls = check_tls_files(*config); !tls) {
      log(Priority::Error, where + ": " + tls.error());
      return 2;
    }
    auto schema = check_database(*config);
    if (!schema) {
      log(Priority::Error, where + ": " + schema.error());
      return 2;
    }
    std::cout << "configuration valid; database schema " << *schema << "\n";
    return 0;
  }
  if (!command.empty()) return run_operator_command(*config, command, std::cin, std::cout, std::cerr);
  return serve(*config);
}
