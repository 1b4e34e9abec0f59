#include "shell/server.hpp"

#include <future>

#include <httplib.h>
#include <sys/socket.h>
#include <sodium.h>

#include "shell/entry_preloads.hpp"
#include "vx/core/strict_json.hpp"
#include "app/thread_pool.hpp"
#include "vx/platform/signal_stack.hpp"

namespace vx::app {

namespace {

constexpr const char* kHost = "127.0.0.1";
// A quiet event stream sends a comment this often, so a page that has gone
// is noticed and its worker freed.
constexpr auto kEventKeepAlive = std::chrono::seconds(15);
constexpr std::size_t kTokenBytes = 32;  // 256 bits
// How long the entry page waits for the store to open, and for each of the
// two answers its drawn screen needs, before it goes out without a screen.
constexpr auto kDrawnScreenWait = std::chrono::milliseconds(1000);

std::string random_token() {
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[kTokenBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return std::string(hex, kTokenBytes * 2);
}

bool same_secret(std::string_view a, std::string_view b) {
  return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The value of cookie `name` in the request's Cookie headers, or empty.
std::string cookie_value(const httplib::Request& req, std::string_view name) {
  const std::size_t count = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string header_text = req.get_header_value("Cookie", i);
    std::string_view header = header_text;
    while (!header.empty()) {
      const std::size_t semi = header.find(';');
      std::string_view pair = header.substr(0, semi);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      const std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
      if (semi == std::string_view::npos) break;
      header.remove_prefix(semi + 1);
    }
  }
  return {};
}

void refuse(httplib::Response& res) {
  res.status = 403;
  res.set_header("Cache-Control", "no-store");
  res.set_content("Forbidden", "text/plain; charset=utf-8");
}

// Sends a file as it is. Given as a body, the library would compress it
// again at its slowest setting (about a second per script; it also ignores
// "br;q=0"); through a provider it writes the bytes unchanged. (A provider is
// dropped when the server stops, so command answers, which a restart must
// still deliver, are sent as bodies.)
void send_as_is(httplib::Response& res, std::string body, const std::string& content_type) {
  if (body.empty()) {  // nothing to compress; a provider wants a length
    res.set_content(std::move(body), content_type);
    return;
  }
  auto owned = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(owned->size(), content_type,
                           [owned](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(owned->data() + offset, length);
                           });
}

// The library's workers as our own pool, each with its signal stack from its
// start; at shutdown the connections already taken are served to their end.
// The window's browser opens six connections at once and its event stream:
// that many workers start with the server, which takes its first connection
// only once they have; more start as connections take them.
class SignalStackPool final : public httplib::TaskQueue {
 public:
  static constexpr std::size_t kStarted = 8;
  explicit SignalStackPool(std::size_t threads) : pool_(threads, kStarted) {}
  void enqueue(std::function<void()> fn) override { pool_.post(std::move(fn)); }
  void shutdown() override { pool_.drain(); }

 private:
  ThreadPool pool_;
};

// A command's answer is sent as it is. The library compresses a body for any
// client that accepts brotli, at its slowest setting: a millisecond or more
// for each small answer, on loopback where the bytes cost nothing. It decides
// from the request's header alone, so the header goes before the answer is
// made. (The request is the library's own, not const; only its handlers see
// it as const.)
void answer_uncompressed(const httplib::Request& req) {
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
}

bool is_json_content(const httplib::Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  const std::string_view media = std::string_view(type).substr(0, type.find(';'));
  return media == "application/json";
}

}  // namespace

Server::Server(App& app, Dispatcher& dispatcher, const CarriedAssets& assets, std::size_t http_threads)
    : app_(app),
      dispatcher_(dispatcher),
      assets_(assets),
      drawn_(carried_drawn_screens(assets)),
      entry_page_(page_with_drawn_style(page_with_entry_after_root(assets.read("/index.html").value_or("")), drawn_)),
      http_(std::make_unique<httplib::Server>()) {
  if (sodium_init() < 0) std::abort();  // no random source: nothing here can be safe
  launch_token_ = random_token();
  http_->new_task_queue = [http_threads] { return new SignalStackPool(http_threads); };
  http_->set_payload_max_length(kMaxBodyBytes);
  // The library's default options add SO_REUSEPORT, which would let another
  // process of this user bind our port and take our connections: none here
  // (the port is a fresh ephemeral one). The descriptor is kept for `bind`.
  http_->set_socket_options([this](int fd) { listen_fd_ = fd; });
  // The library writes a reply's head and its body with two sends; under
  // Nagle the body waits for the client's acknowledgement of the head, which
  // a client delays by some 40 ms. Set on the listening socket, the option
  // passes to every socket it accepts.
  http_->set_tcp_nodelay(true);
  // The browser keeps its connections for the session: the library's default
  // of five requests a connection made it open new ones all the time. An idle
  // connection holds a worker until its timeout, which the pool is sized for.
  http_->set_keep_alive_max_count(kKeepAliveRequests);
  http_->set_keep_alive_timeout(kKeepAliveIdleSeconds);
  // Runs before the library reads a body: a caller without the right Host,
  // Origin or cookie costs no more than its headers.
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (request_is_local(req) && caller_may_post(req)) {
      if (req.method == "POST" && starts_with(req.path, "/ipc/")) answer_uncompressed(req);
      return httplib::Server::HandlerResponse::Unhandled;
    }
    refuse(res);
    return httplib::Server::HandlerResponse::Handled;
  });
  http_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    // Called once a response has been written: the count that drain waits on.
    if (req.method == "POST" && starts_with(req.path, "/ipc/") && res.status != 403) {
      std::lock_guard lock(drain_mutex_);
      if (answers_unwritten_ > 0) --answers_unwritten_;
      drained_.notify_all();
    }
  });
  http_->Get("/launch", [this](const httplib::Request& req, httplib::Response& res) { handle_launch(req, res); });
  http_->Post(R"(/ipc/(.*))", [this](const httplib::Request& req, httplib::Response& res) { handle_ipc(req, res); });
  http_->Get(R"(/ipc/(.*))", [](const httplib::Request&, httplib::Response& res) {
    res.status = 405;
    res.set_header("Cache-Control", "no-store");
  });
  http_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
  http_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { handle_asset(req, res); });
}

const std::string& Server::setup_preloads(vx::db::Lang language) {
  std::call_once(setup_preloads_made_, [this] {
    setup_preloads_ar_ = preload_link_header(carried_entry_preloads(assets_, kSetupModulesAr));
    setup_preloads_en_ = preload_link_header(carried_entry_preloads(assets_, kSetupModulesEn));
  });
  return language == vx::db::Lang::En ? setup_preloads_en_ : setup_preloads_ar_;
}

Server::~Server() {
  stop();
  if (listener_.joinable()) listener_.join();
}

std::expected<void, std::string> Server::bind() {
  const int port = http_->bind_to_any_port(kHost);
  if (port <= 0) return std::unexpected(std::string("cannot bind a port on 127.0.0.1"));
  // The library listens with a backlog of five; a page opening its requests
  // together overflows that, and the kernel then drops or resets the extra
  // connections. Listening again on Linux only enlarges the queue.
  if (listen_fd_ < 0 || ::listen(listen_fd_, kListenBacklog) != 0) {
    http_->stop();
    return std::unexpected(std::string("cannot listen on 127.0.0.1"));
  }
  port_ = port;
  return {};
}

void Server::start() {
  listener_ = std::thread([this] {
    vx::platform::ensure_signal_stack();
    http_->listen_after_bind();
  });
}

void Server::stop() {
  {
    std::lock_guard lock(hold_mutex_);
    stopping_ = true;
  }
  commands_opened_.notify_all();
  app_.events().close();
  http_->stop();
}

void Server::hold_commands() {
  std::lock_guard lock(hold_mutex_);
  commands_held_ = true;
}

void Server::open_commands() {
  {
    std::lock_guard lock(hold_mutex_);
    commands_held_ = false;
  }
  commands_opened_.notify_all();
}

bool Server::wait_for_commands() {
  std::unique_lock lock(hold_mutex_);
  commands_opened_.wait(lock, [this] { return !commands_held_ || stopping_; });
  return !commands_held_;
}

bool Server::wait_for_commands(std::chrono::milliseconds timeout) {
  std::unique_lock lock(hold_mutex_);
  commands_opened_.wait_for(lock, timeout, [this] { return !commands_held_ || stopping_; });
  return !commands_held_ && !stopping_;
}

nlohmann::json Server::command_answer(const std::string& command) {
  auto promise = std::make_shared<std::promise<ReplyBody>>();
  std::future<ReplyBody> answer = promise->get_future();
  Invocation call{command, nlohmann::json::object(), Caller{},
                  Reply([promise](ReplyBody body) { promise->set_value(std::move(body)); }), "{}"};
  if (!dispatcher_.dispatch(call)) return nullptr;
  if (answer.wait_for(kDrawnScreenWait) != std::future_status::ready) return nullptr;
  ReplyBody body = answer.get();
  if (body.kind != ReplyBody::Kind::Value) return nullptr;
  nlohmann::json value = nlohmann::json::parse(body.body, nullptr, false);
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

std::optional<std::string> Server::page_drawn_from_store() {
  const std::optional<FirstScreen> screen =
      first_screen_of(command_answer("bootstrap"), command_answer("auth_login_choices"));
  return screen ? page_with_screen(entry_page_, drawn_, *screen) : std::nullopt;
}

bool Server::send_drawn_entry_page(const httplib::Request& req, httplib::Response& res,
                                   const std::string& content_type) {
  if (drawn_.empty() || entry_page_.empty()) return false;
  bool open = false;
  {
    std::lock_guard lock(hold_mutex_);
    open = !commands_held_;
  }
  std::optional<std::string> page;
  if (open) {
    page = page_drawn_from_store();
  } else if (const std::optional<vx::db::Lang> language = setup_language_ ? setup_language_() : std::nullopt) {
    // A new store's wizard needs nothing from the store.
    page = page_with_screen(entry_page_, drawn_, FirstScreen{FirstScreen::Kind::Setup, *language, {}, {}});
  }
  if (page) {
    res.set_header("Cache-Control", "no-store");
    send_as_is(res, std::move(*page), content_type);
    return true;
  }
  if (open) return false;
  // The store still opens: the page's head goes out now, so that its style
  // sheets and fonts are fetched meanwhile, and the rest once the store
  // says what the page shows first. A screen in a language other than the
  // page's own would need another head: the rest is then the plain page's.
  const std::size_t split = drawn_screen_at(entry_page_);
  if (split == std::string::npos) return false;
  res.set_header("Cache-Control", "no-store");
  answer_uncompressed(req);
  res.set_chunked_content_provider(
      content_type, [this, split, head_sent = false](std::size_t, httplib::DataSink& sink) mutable {
        if (!head_sent) {
          head_sent = true;
          return sink.write(entry_page_.data(), split);
        }
        std::string rest = entry_page_.substr(split);
        if (wait_for_commands(kDrawnScreenWait)) {
          if (std::optional<std::string> drawn = page_drawn_from_store();
              drawn && drawn->compare(0, split, entry_page_, 0, split) == 0)
            rest = drawn->substr(split);
        }
        const bool written = sink.write(rest.data(), rest.size());
        sink.done();
        return written;
      });
  return true;
}

void Server::drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(drain_mutex_);
  drained_.wait_for(lock, timeout, [this] { return answers_unwritten_ == 0; });
}

std::string Server::origin() const { return std::string("http://") + kHost + ":" + std::to_string(port_); }

std::string Server::launch_url() const {
  std::lock_guard lock(mutex_);
  return origin() + "/launch?token=" + launch_token_;
}

bool Server::launched() const {
  std::lock_guard lock(mutex_);
  return launch_used_;
}

std::string Server::renew_launch() {
  std::lock_guard lock(mutex_);
  launch_token_ = random_token();
  launch_used_ = false;
  return origin() + "/launch?token=" + launch_token_;
}

std::string Server::session_cookie_name() const { return "quillora_session_" + std::to_string(port_); }

std::string Server::print_cookie_name() const { return "quillora_print_" + std::to_string(port_); }

std::string Server::admit_print_job(const std::string& job_id) {
  std::string value = random_token();
  std::lock_guard lock(mutex_);
  print_sessions_[value] = job_id;
  return value;
}

void Server::revoke_print_job(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(print_sessions_, [&](const auto& entry) { return entry.second == job_id; });
}

bool Server::request_is_local(const httplib::Request& req) const {
  // Host guards against pages of other sites that rebind a name to 127.0.0.1;
  // Origin against pages of other sites that post to us.
  if (req.get_header_value_count("Host") != 1) return false;
  if (req.get_header_value("Host") != std::string(kHost) + ":" + std::to_string(port_)) return false;
  const std::size_t origins = req.get_header_value_count("Origin");
  if (origins == 0) return true;
  return origins == 1 && req.get_header_value("Origin") == origin();
}

bool Server::caller_may_post(const httplib::Request& req) const {
  if (req.method != "POST" || !starts_with(req.path, "/ipc/")) return true;
  if (has_session(req)) return true;
  // A print page's own job is matched against its argument once it is read.
  const std::string_view command = std::string_view(req.path).substr(5);
  return (command == "print_job_html" || command == "print_job_ready") && print_job_of(req).has_value();
}

bool Server::has_session(const httplib::Request& req) const {
  const std::string value = cookie_value(req, session_cookie_name());
  std::lock_guard lock(mutex_);
  return same_secret(value, session_);
}

std::optional<std::string> Server::print_job_of(const httplib::Request& req) const {
  const std::string value = cookie_value(req, print_cookie_name());
  if (value.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const auto& [cookie, job] : print_sessions_) {
    if (same_secret(value, cookie)) return job;
  }
  return std::nullopt;
}

void Server::handle_launch(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  const std::string token = req.get_param_value("token");
  std::string session;
  {
    std::lock_guard lock(mutex_);
    if (launch_used_ || !same_secret(token, launch_token_)) {
      refuse(res);
      return;
    }
    launch_used_ = true;
    session_ = random_token();
    session = session_;
  }
  res.status = 303;
  res.set_header("Location", "/");
  res.set_header("Set-Cookie", session_cookie_name() + "=" + session + "; Path=/; HttpOnly; SameSite=Strict");
}

void Server::handle_ipc(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  const std::string command = req.matches[1];

  Caller caller;
  nlohmann::json args = nlohmann::json::object();
  std::string args_error;
  if (!req.body.empty()) {
    if (!vx::core::json_depth_within(req.body, kMaxBodyDepth)) {
      args_error = "the body is nested deeper than " + std::to_string(kMaxBodyDepth) + " levels";
    } else if (args = nlohmann::json::parse(req.body, nullptr, false); args.is_discarded()) {
      args_error = "the body is not JSON";
    } else if (!args.is_object()) {
      args_error = "the arguments are not a JSON object";
    }
  }
  if (!has_session(req)) {
    // A print page may call its own job's two commands and nothing else.
    const std::optional<std::string> job = print_job_of(req);
    const bool print_command = command == "print_job_html" || command == "print_job_ready";
    const auto job_arg = args_error.empty() ? args.find("job") : args.end();
    if (!job || !print_command || !args_error.empty() || job_arg == args.end() || !job_arg->is_string() ||
        job_arg->get<std::string>() != *job) {
      refuse(res);
      return;
    }
    caller = Caller{"print", *job};
  }

  auto answered = [this] {
    std::lock_guard lock(drain_mutex_);
    ++answers_unwritten_;
  };
  if (!is_json_content(req)) {
    answered();
    res.status = 415;
    res.set_content("Content-Type must be application/json", "text/plain; charset=utf-8");
    return;
  }
  if (!args_error.empty()) {
    answered();
    res.status = 400;
    const std::string text = dispatcher_.knows(command) ? "invalid args for command `" + command + "`: " + args_error
                                                        : command_not_found_text(command);
    res.set_content(text, "text/plain; charset=utf-8");
    return;
  }

  // Counted before the command runs: a command that ends the server (a
  // restart) must find its own answer still to be written when it drains.
  answered();
  if (!wait_for_commands()) {
    res.status = 503;
    res.set_content("the program is closing", "text/plain; charset=utf-8");
    return;
  }
  auto promise = std::make_shared<std::promise<ReplyBody>>();
  std::future<ReplyBody> answer = promise->get_future();
  Invocation call{command, std::move(args), std::move(caller),
                  Reply([promise](ReplyBody body) { promise->set_value(std::move(body)); }), req.body};
  if (!dispatcher_.dispatch(call)) call.reply.reject_bridge(command_not_found_text(command));

  ReplyBody body = answer.get();
  switch (body.kind) {
    case ReplyBody::Kind::Value:
      res.status = 200;
      res.set_content(std::move(body.body), "application/json");
      break;
    case ReplyBody::Kind::Bytes:
      res.status = 200;
      res.set_content(std::move(body.body), "application/octet-stream");
      break;
    case ReplyBody::Kind::Failure:
      res.status = 422;
      res.set_content(std::move(body.body), "application/json");
      break;
    case ReplyBody::Kind::Bridge:
      res.status = 400;
      res.set_content(std::move(body.body), "text/plain; charset=utf-8");
      break;
  }
}

void Server::handle_events(const httplib::Request& req, httplib::Response& res) {
  if (!has_session(req) || !app_.context().grants_command("main", kEventListen)) {
    refuse(res);
    return;
  }
  if (!wait_for_commands()) {
    res.status = 503;
    res.set_header("Cache-Control", "no-store");
    return;
  }
  auto subscription = app_.events().subscribe();
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [subscription, opened = false](std::size_t, httplib::DataSink& sink) mutable {
        if (!opened) {
          // A first comment sends the headers at once, so the page sees the
          // stream open before any event.
          opened = true;
          static constexpr std::string_view kHello = ": open\n\n";
          return sink.write(kHello.data(), kHello.size());
        }
        std::optional<NativeEvent> event = subscription->next(kEventKeepAlive);
        if (event) {
          const std::string text = "event: " + event->name + "\ndata: " + event->data + "\n\n";
          return sink.write(text.data(), text.size());
        }
        if (subscription->closed()) {
          sink.done();
          return true;
        }
        static constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
        return sink.write(kKeepAlive.data(), kKeepAlive.size());
      },
      [this, subscription](bool) { app_.events().unsubscribe(subscription); });
}

void Server::handle_asset(const httplib::Request& req, httplib::Response& res) {
  // The carried stream to a browser that takes brotli, the plain file to any
  // other.
  const bool as_brotli = accepts_brotli(req.get_header_value("Accept-Encoding"));
  AssetReply reply = serve_asset(assets_, req.path, app_.context().security.csp, origin(), as_brotli);
  res.status = reply.status;
  if (reply.security_policy) res.set_header("Content-Security-Policy", *reply.security_policy);
  if (reply.status != 200) {
    res.set_content(std::move(reply.body), reply.content_type);
    return;
  }
  res.set_header("Vary", "Accept-Encoding");
  const bool entry_page = resolve_asset_path(assets_, req.path) == "/index.html";
  // The store's users and the clinic's name are for the launched page alone.
  // A drawn page names no chunks ahead: the fonts its head names come first,
  // and the screen's code follows the entry script's bootstrap answer.
  if (entry_page && has_session(req) && send_drawn_entry_page(req, res, reply.content_type)) return;
  if (setup_language_ && entry_page) {
    if (const std::optional<vx::db::Lang> language = setup_language_()) {
      const std::string& links = setup_preloads(*language);
      if (!links.empty()) res.set_header("Link", links);
    }
  }
  if (!reply.brotli.empty()) {
    res.set_header("Content-Encoding", "br");
    const std::span<const std::uint8_t> stream = reply.brotli;
    res.set_content_provider(stream.size(), reply.content_type,
                             [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(reinterpret_cast<const char*>(stream.data()) + offset, length);
                             });
    return;
  }
  send_as_is(res, std::move(reply.body), reply.content_type);
}

}  // namespace vx::app
