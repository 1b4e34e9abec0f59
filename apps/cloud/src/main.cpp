// quillora-cloud [--config FILE] [--check-config | account create --email ADDRESS | device revoke --id DEVICE]
//
// The cloud service of Quillora's clinics. It brings its database's schema up
// to date, then serves until SIGTERM or SIGINT. Once listening it writes its
// address as one JSON line {"url": ...} to standard output, for a script or
// test that started it on port 0; not when standard output is the journal,
// where its log line says the same.
#include <malloc.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <cctype>
#include <iostream>
#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "body_framing.hpp"
#include "client_address.hpp"
#include "config.hpp"
#include "config_check.hpp"
#include "context.hpp"
#include "front.hpp"
#include "log_line.hpp"
#include "migrations.hpp"
#include "notices.hpp"
#include "operator.hpp"
#include "pg.hpp"
#include "request_bounds.hpp"
#include "service.hpp"

namespace {

using namespace vx::cloudsvc;

// A database that is still starting (the machine booting) is waited for
// this long before the start counts as failed.
constexpr auto kFirstConnectWait = std::chrono::seconds(30);
// The HTTP library listens with a backlog of 5: past it a burst of clinics
// connecting at once would have connections dropped and tried again a
// second later.
constexpr int kListenBacklog = 1024;
// What a client refused for want of room (the large bodies' places, the
// budget for senders not yet proved) is told to wait.
constexpr int kBusyRetryAfterS = 5;
// How often the refusals counted are looked at: their lines come at most this late.
constexpr int kRefusalLookS = 5;

// A turned-away connection's line in the log's tally (its text before " from ").
const char* turned_away_kind(TurnedAway why) {
  switch (why) {
    case TurnedAway::Shed: return "shed for room";
    case TurnedAway::Busy: return "refused busy";
    case TurnedAway::PastBound: return "closed past the bound on connections";
  }
  return "turned away";
}

int usage() {
  std::cerr << "usage: quillora-cloud [--config FILE] [--check-config]\n"
               "       quillora-cloud [--config FILE] account create --email ADDRESS  (password on standard input)\n"
               "       quillora-cloud [--config FILE] device revoke --id DEVICE\n";
  return 2;
}

// The request's headers, names in lower case.
std::map<std::string, std::string> headers_of(const httplib::Request& req) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.emplace(std::move(lower), value);
  }
  return out;
}

// The request without its body.
Call head_of(const httplib::Request& req) {
  Call call;
  call.method = req.method;
  call.path = req.path;
  for (const auto& [name, value] : req.params) call.query.emplace(name, value);
  call.headers = headers_of(req);
  call.remote_addr = req.remote_addr;
  return call;
}

// The answer as the library sends it, its body moved rather than copied.
void give(Answer a, httplib::Response& res) {
  res.status = a.status;
  res.body = std::move(a.body);
  res.set_header("Content-Type", a.content_type);
}

void log(Priority priority, const std::string& text) { write_log_line(priority, text); }

// The code of a refusal of `status` given before any handler.
const char* code_of(int status) {
  switch (status) {
    case 413: return "too_large";
    case 404: return "not_found";
    case 405: return "method_not_allowed";
    case 415: return "unsupported_encoding";
    case 503: return "unavailable";
    default: return status >= 500 ? "internal" : "bad_request";
  }
}

// A request refused before its route's handler: one form on every route.
void refuse(int status, const char* code, const char* message, httplib::Response& res) {
  const Answer a = auth_refusal(status, code, message);
  res.status = status;
  res.set_content(a.body, a.content_type);
}

// The HTTP library's own refusals (a body whose read failed, a method it
// does not route) come with an empty body: they get the service's refusal
// form, like every other. (What the library parses is the header the
// server's waiting thread read and wrote out again, so a header it cannot
// read never reaches it.)
httplib::Server::HandlerResponse library_refusal(const httplib::Request& /*req*/, httplib::Response& res) {
  if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  // A body cut off at its bound fails as a read.
  if (Front::body_over_bound()) res.status = 413;
  // After a request that could not be read, where the next one starts is not known.
  if (res.status == 400 || res.status == 413 || res.status == 414) {
    Front::close_after_answer();
    res.set_header("Connection", "close");
  }
  const char* message = "The request cannot be read";
  if (res.status == 413) message = kTooLargeMessage;
  if (res.status == 404) message = "Not found";
  if (res.status == 405) message = "Method not allowed";
  if (res.status == 415) message = "The request's body must not be compressed";
  if (res.status >= 500) message = "Internal error";
  refuse(res.status, code_of(res.status), message, res);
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
  // Buffers of bodies and connections (128 KiB and more) are mapped and
  // unmapped on their own, so a burst of them is given back as it ends:
  // a threshold left to move would follow the largest body freed, and
  // glibc would keep what every later one took.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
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

  std::optional<TlsContext> tls;
  if (!config.tls_cert.empty()) {
    auto made = make_tls_context(config.tls_cert, config.tls_key);
    if (!made) {
      log(Priority::Error, "cannot start: " + made.error());
      return 1;
    }
    tls = std::move(*made);
  }
  const int workers = config.workers;
  PgPool pool(config.database, static_cast<std::size_t>(workers));
  // Not a reason to stop: what could not be opened now is opened on demand.
  if (auto filled = pool.fill(); !filled) {
    log(Priority::Warning, "some database connections are opened on demand: " + filled.error().message);
  }
  Notices notices(config.mail);
  Service service(config, pool, notices, wall_clock_ms);
  FrontSettings front;
  front.workers = static_cast<std::size_t>(workers);
  front.request_time = std::chrono::seconds(config.request_timeout_s);
  front.tls = tls ? tls->get() : nullptr;
  front.body_min_rate = static_cast<std::size_t>(config.body_min_bytes_per_s);
  front.large_bodies = static_cast<std::size_t>(config.large_bodies);
  front.large_min_rate = static_cast<std::size_t>(config.large_body_min_bytes_per_s);
  front.unproved_bytes = static_cast<std::size_t>(config.unproved_bytes);
  front.connections = connection_room(config);
  if (auto fewer = connections_warning(config, front.connections)) log(Priority::Warning, *fewer);
  front.hooks.body_bound = [&config](const httplib::Request& head) {
    return body_bound(config, head_of(head), wall_clock_ms());
  };
  // Every check a request's header allows, its refusal in the form of the route's own.
  front.hooks.screen = [&service, &config](const httplib::Request& head) {
    HeadCheck check = service.screen(head_of(head));
    Screened screened{std::nullopt, std::move(check.sender), std::move(check.clinic), check.bound,
                      client_address(head.remote_addr, head.get_header_value("X-Forwarded-For"), config.trusted_proxies)};
    if (check.refusal) screened.refusal = HeadRefusal{check.refusal->status, check.refusal->body, check.refusal->content_type, 0};
    return screened;
  };
  front.hooks.refusal = [](int status, const char* message) {
    httplib::Response res;
    refuse(status, code_of(status), message, res);
    return HeadRefusal{status, res.body, "application/json", status == 503 ? kBusyRetryAfterS : 0};
  };
  // The connections turned away for want of room, counted as the refusals are.
  RefusalTally turned_away;
  front.hooks.turned_away = [&turned_away, &config](TurnedAway why, const std::string& peer, const httplib::Request* head) {
    const std::string from =
        head != nullptr ? client_address(peer, head->get_header_value("X-Forwarded-For"), config.trusted_proxies) : peer;
    turned_away.count(turned_away_kind(why), from.empty() ? "an unknown address" : from, wall_clock_ms());
  };
  auto server = std::make_unique<Front>(std::move(front));
  server->set_error_handler(httplib::Server::HandlerWithResponse(library_refusal));
  // Every route's own bound is checked before its body is read; this only
  // keeps the library from reading further on its own.
  server->set_payload_max_length(kUploadBody);
  // A body is read into its call once, into room for its declared length
  // made at the start: read by the library itself it would be copied after,
  // and grown in steps that hold the old and the new bytes at once.
  const auto with_body = [&service](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& read) {
    Call call = head_of(req);
    if (const BodyFraming framing = body_framing(req); framing.kind == BodyFraming::Kind::Length) {
      call.body.reserve(framing.length);
    }
    // A body that cannot be read whole leaves the library's status, which the error handler answers.
    if (!read([&call](const char* data, std::size_t length) {
          call.body.append(data, length);
          return true;
        })) {
      return;
    }
    give(service.serve(std::move(call)), res);
  };
  server->Get(".*", [&service](const httplib::Request& req, httplib::Response& res) {
    Call call = head_of(req);
    call.body = req.body;
    give(service.serve(std::move(call)), res);
  });
  server->Post(".*", with_body);
  server->Put(".*", with_body);
  server->Delete(".*", with_body);

  int listening = -1;
  server->set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  const int port = config.port == 0 ? server->bind_to_any_port(config.listen)
                                    : (server->bind_to_port(config.listen, config.port) ? config.port : -1);
  // A second listen on the listening socket only raises its backlog.
  if (port <= 0 || listening < 0 || ::listen(listening, kListenBacklog) != 0) {
    const int why = errno;
    auto reason = check_listen(config);
    log(Priority::Error, !reason ? "cannot start: " + reason.error()
                                 : "cannot start: listen: cannot listen on " + config.listen + ":" +
                                       std::to_string(config.port) + ": " + std::strerror(why));
    return 1;
  }
  const std::string host = config.listen.find(':') != std::string::npos ? "[" + config.listen + "]" : config.listen;
  const std::string url = std::string(config.tls_cert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port);
  log(Priority::Info, std::string("quillora-cloud ") + VX_SERVICE_VERSION + " serving " + url + " with " +
                          std::to_string(workers) + " workers, schema at version " + std::to_string(*version));
  if (!is_journal_stream(1)) std::cout << nlohmann::json{{"url", url}}.dump() << std::endl;
  std::thread stopper([&server, &service, &turned_away, stop_signals] {
    // Between its looks for a stop, the refusals counted over a minute that is over are logged.
    const timespec look{kRefusalLookS, 0};
    while (sigtimedwait(&stop_signals, nullptr, &look) < 0) {
      service.log_refusals_due();
      for (const std::string& line : turned_away.lines_due(wall_clock_ms())) log(Priority::Warning, line);
    }
    server->stop();
  });
  server->listen_after_bind();
  if (stopper.joinable()) {
    ::kill(::getpid(), SIGTERM);
    stopper.join();
  }
  // The requests in flight end before the service they call.
  server.reset();
  service.log_all_refusals();
  for (const std::string& line : turned_away.all_lines()) log(Priority::Warning, line);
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
    // Last: on a server whose service is running the port is taken, and
    // that must not hide a fault the edit being checked brought.
    if (auto listening = check_listen(*config); !listening) {
      log(Priority::Error, where + ": " + listening.error());
      return 2;
    }
    // Valid, but the program's own uploads would not all go up, or the
    // process would keep fewer connections than asked.
    if (auto warning = upload_bound_warning(*config)) log(Priority::Warning, where + ": " + *warning);
    if (auto fewer = connections_warning(*config, connection_room(*config))) log(Priority::Warning, where + ": " + *fewer);
    std::cout << "configuration valid; database schema " << *schema << "\n";
    return 0;
  }
  if (!command.empty()) return run_operator_command(*config, command, std::cin, std::cout, std::cerr);
  return serve(*config);
}
