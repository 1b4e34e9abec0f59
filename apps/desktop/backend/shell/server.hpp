#pragma once
// The window shell's HTTP server on 127.0.0.1: it serves the carried files,
// runs commands (POST /ipc/<command>) and streams native events (GET /events).
// Who may call: the page that opened the one-time launch URL, which turns the
// launch token into a per-launch session cookie; print pages admitted for one
// job may call only that job's two commands. Every request must name this
// server in Host and, when it has an Origin, come from this origin; anything
// else gets 403 and runs nothing.
// Thread-safe; commands run on the program's runtime, so an HTTP worker only
// ever waits for its own request.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/assets.hpp"
#include "shell/first_screen.hpp"
#include "vx/db/store/settings.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vx::app {

class Server {
 public:
  // An event stream holds a worker for its whole life, and a command's answer
  // holds one until the command ends: the pool is sized for both.
  static constexpr std::size_t kDefaultHttpThreads = 64;
  // Largest request body accepted (command arguments are JSON, never files).
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
  // Deepest nesting of arrays and objects a request body may hold; the
  // deepest command argument needs a handful of levels.
  static constexpr std::size_t kMaxBodyDepth = 256;
  // Requests one connection may carry, and how long it may wait idle for the
  // next one.
  static constexpr std::size_t kKeepAliveRequests = 10'000;
  static constexpr std::time_t kKeepAliveIdleSeconds = 60;
  // Connections the kernel completes and holds while every worker is busy.
  static constexpr int kListenBacklog = 512;

  Server(App& app, Dispatcher& dispatcher, const CarriedAssets& assets,
         std::size_t http_threads = kDefaultHttpThreads);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Stops and waits for the requests under way.
  ~Server();

  // Binds 127.0.0.1 on a free port. Connections wait in the backlog until
  // `start`. Fails when no port can be bound.
  std::expected<void, std::string> bind();
  // Starts answering, on a thread of its own.
  void start();
  // Ends the event streams and closes the listening socket; returns at once.
  void stop();
  // Waits up to `timeout` until the answers already given have been written.
  void drain(std::chrono::milliseconds timeout);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The one-time launch address: origin + "/launch?token=<token>".
  std::string launch_url() const;
  // True once a page has opened the launch address: the window's browser
  // reached the program.
  bool launched() const;
  // A new one-time launch address for a window opened again, the earlier
  // one refused from now on; its page's session, once it opens the address,
  // takes the place of the earlier page's. launched() is false until then.
  std::string renew_launch();
  // The session cookie's name (it carries the port, so that two instances on
  // one browser do not overwrite each other's cookie).
  std::string session_cookie_name() const;
  std::string print_cookie_name() const;

  // Returns a cookie value that admits print_job_html and print_job_ready
  // for `job_id` only.
  std::string admit_print_job(const std::string& job_id);
  void revoke_print_job(const std::string& job_id);

  // The language the setup wizard will show when the entry page will most
  // likely show it (a new store), else nothing; its answer then names the
  // wizard's files and that language's texts for the browser to fetch with
  // it. Set before `start`.
  void set_setup_probe(std::function<std::optional<vx::db::Lang>()> setup_language) {
    setup_language_ = std::move(setup_language);
  }

  // Commands and event streams wait, once their callers have passed every
  // check, until `open_commands`; the carried files and the launch address
  // are served meanwhile. A program that serves while its store opens holds
  // them before `start`, so that its page loads during the opening.
  void hold_commands();
  void open_commands();

 private:
  bool request_is_local(const httplib::Request& req) const;
  // Whether the cookie admits a command call (anything else passes here).
  bool caller_may_post(const httplib::Request& req) const;
  bool has_session(const httplib::Request& req) const;
  std::optional<std::string> print_job_of(const httplib::Request& req) const;
  void handle_launch(const httplib::Request& req, httplib::Response& res);
  void handle_ipc(const httplib::Request& req, httplib::Response& res);
  void handle_events(const httplib::Request& req, httplib::Response& res);
  void handle_asset(const httplib::Request& req, httplib::Response& res);
  // Waits while commands are held; false when the server stops first.
  bool wait_for_commands();
  // The same for at most `timeout`; false when they are still held.
  bool wait_for_commands(std::chrono::milliseconds timeout);
  // Answers the page's own caller with the entry page and its first screen
  // drawn; false (nothing set) when there is nothing to draw.
  bool send_drawn_entry_page(const httplib::Request& req, httplib::Response& res, const std::string& content_type);
  // The entry page with the screen the open store shows first drawn in it;
  // nothing for a start that shows another.
  std::optional<std::string> page_drawn_from_store();
  // Runs a command of the main window here and returns its JSON answer (null
  // on a failure or when it takes too long).
  nlohmann::json command_answer(const std::string& command);

  App& app_;
  Dispatcher& dispatcher_;
  const CarriedAssets& assets_;
  // The Link header of a new store's entry page in `language`. Made at its
  // first use: only a page the program cannot draw needs it, and reading the
  // build's manifest would else delay every start's launch line.
  const std::string& setup_preloads(vx::db::Lang language);
  std::once_flag setup_preloads_made_;
  std::string setup_preloads_ar_;
  std::string setup_preloads_en_;
  std::function<std::optional<vx::db::Lang>()> setup_language_;
  const DrawnScreens drawn_;
  const std::string entry_page_;
  std::unique_ptr<httplib::Server> http_;
  std::thread listener_;
  int port_ = 0;
  int listen_fd_ = -1;  // owned by the library; kept to enlarge its backlog
  std::string launch_token_;

  mutable std::mutex mutex_;
  bool launch_used_ = false;
  std::string session_;                                // empty until the launch
  std::map<std::string, std::string> print_sessions_;  // cookie value -> job id

  std::mutex hold_mutex_;
  std::condition_variable commands_opened_;
  bool commands_held_ = false;
  bool stopping_ = false;

  std::mutex drain_mutex_;
  std::condition_variable drained_;
  int answers_unwritten_ = 0;
};

}  // namespace vx::app
