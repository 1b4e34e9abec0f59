#pragma once
// The real program started headless, with the browser session its launch line
// admits, and its commands posted over the loopback transport: what the
// process tests drive.

#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "program.hpp"

namespace vx::app::testing {

using Json = nlohmann::json;

struct Answer {
  int status = 0;
  Json body;         // the JSON answer (a value, or {code, message})
  std::string text;  // the raw body
  std::string content_type;
  std::string code() const { return body.is_object() && body.contains("code") ? body["code"].get<std::string>() : ""; }
};

// One event of the program's stream.
struct StreamEvent {
  std::string name;
  std::string data;  // the payload as JSON text
};

// The program's event stream (GET /events), read on a thread of its own from
// the moment the stream is open; events are kept in the order sent.
class EventReader {
 public:
  EventReader(int port, const std::string& cookie) : client_("127.0.0.1", port) {
    // Longer than the stream's keep-alive period: a quiet stream is not an ended one.
    client_.set_read_timeout(60, 0);
    thread_ = std::thread([this, cookie] {
      client_.Get("/events", {{"Cookie", cookie}}, [this](const char* data, std::size_t n) {
        std::lock_guard lock(mutex_);
        buffer_.append(data, n);
        take_events();
        changed_.notify_all();
        return !stopping_;
      });
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_ || ended_; });
  }
  ~EventReader() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    client_.stop();
    if (thread_.joinable()) thread_.join();
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  bool open() const {
    std::lock_guard lock(mutex_);
    return open_;
  }

  // The next event, waiting up to `timeout` for it.
  std::optional<StreamEvent> next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !events_.empty() || ended_; }) || events_.empty()) {
      return std::nullopt;
    }
    StreamEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

  // The payloads of the "data-changed" events: the first awaited up to
  // `first`, then more until `settle` passes without one. A write's event is
  // sent before its answer, but a loaded machine can take long to carry it
  // over the stream, so a check that expects events waits for them; one that
  // expects none names its short `first`.
  std::vector<std::string> data_changed(std::chrono::milliseconds first = std::chrono::milliseconds(10'000),
                                        std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
    std::vector<std::string> out;
    while (auto e = next(out.empty() ? first : settle)) {
      if (e->name == "data-changed") out.push_back(e->data);
    }
    return out;
  }

  // Takes whatever "data-changed" events are on their way, before a step
  // whose own events are checked.
  void drain() { data_changed(std::chrono::milliseconds(300)); }

 private:
  // Splits the text received into events; comments only mark the stream open.
  void take_events() {
    for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
      const std::string block = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      if (block.starts_with(":")) {
        open_ = true;
        continue;
      }
      StreamEvent e;
      std::size_t at = 0;
      while (at < block.size()) {
        std::size_t eol = block.find('\n', at);
        if (eol == std::string::npos) eol = block.size();
        const std::string line = block.substr(at, eol - at);
        if (line.starts_with("event: ")) e.name = line.substr(7);
        if (line.starts_with("data: ")) e.data = line.substr(6);
        at = eol + 1;
      }
      events_.push_back(std::move(e));
    }
  }

  httplib::Client client_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffer_;
  std::deque<StreamEvent> events_;
  bool open_ = false;
  bool ended_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The data of the "job-progress" events the stream brings: the first awaited
// up to `first` (10 s, however long a loaded machine takes to carry steps sent
// before a command's answer), then until 300 ms pass without one once the
// last one brought is a job's last step; a counted step short of its total is
// followed by the next, however long it takes (up to 60 s). A check that
// expects none names its short wait.
inline std::vector<std::string> progress_of(EventReader& events,
                                            std::chrono::milliseconds first = std::chrono::seconds(10)) {
  const auto unfinished = [](const std::string& data) {
    const auto step = nlohmann::json::parse(data, nullptr, false);
    return step.is_object() && step.contains("done") && step.contains("total") && step["done"].is_number() &&
           step["total"].is_number() && step["done"] < step["total"];
  };
  std::vector<std::string> out;
  for (;;) {
    const bool waiting = !out.empty() && unfinished(out.back());
    auto e = events.next(waiting ? std::chrono::milliseconds(60'000)
                                 : out.empty() ? first : std::chrono::milliseconds(300));
    if (!e) break;
    if (e->name == "job-progress") out.push_back(e->data);
  }
  return out;
}

// A started program and the browser session it admitted.
class Running {
 public:
  Running(const std::filesystem::path& root, std::vector<std::string> env, std::string binary = QUILLORA_BIN)
      : program_(root, {}, with_fixed_env(root, std::move(env)), std::move(binary)) {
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
  pid_t pid() const { return program_.pid(); }
  int port() const { return port_; }
  // The admitted session's cookie ("name=value").
  const std::string& cookie() const { return cookie_; }

  // The event stream of the admitted session, open when this returns.
  std::unique_ptr<EventReader> events() { return std::make_unique<EventReader>(port_, cookie_); }

  Answer post(const std::string& command, const Json& args = Json::object()) { return post_text(command, args.dump()); }

  Answer post_text(const std::string& command, const std::string& body) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    auto res = client.Post("/ipc/" + command, {{"Cookie", cookie_}}, body, "application/json");
    Answer r;
    if (!res) { r.text = httplib::to_string(res.error()); return r; }
    r.status = res->status;
    r.text = res->body;
    r.content_type = res->get_header_value("Content-Type");
    r.body = Json::parse(res->body, nullptr, false);
    if (r.status == 200) record_valid_call(command, body);
    return r;
  }

  // Asks for a restart and admits the session of the new launch line.
  bool restart() {
    // The program may go before its answer is written (a restart need not
    // answer); only a refusal counts as failure.
    const int status = post("app_restart").status;
    if (status != 200 && status != 0) return false;
    return readmit();
  }

  // Admits the session of the next launch line: the program has started
  // again in this process (a restart, an installed update).
  bool readmit() {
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

  // Sends `sig` to the program, which keeps running as it decides.
  void signal(int sig) { program_.signal(sig); }

  // Waits for the program to end by itself or by a signal sent before.
  std::optional<int> wait_exit() {
    port_ = 0;
    return program_.wait_exit();
  }

  // Ends the program at once, as a power cut would.
  void kill_now() {
    program_.signal(SIGKILL);
    port_ = 0;
    (void)program_.wait_exit();
  }

 private:
  // With VX_RECORD_CALLS naming a file, every call answered 200 is appended
  // to it as one JSON line {"command","args"}: the recorded valid calls the
  // command fuzzer replays with mutations. One write per line, so lines of
  // calls posted at once never interleave.
  static void record_valid_call(const std::string& command, const std::string& body) {
    const char* file = std::getenv("VX_RECORD_CALLS");
    if (file == nullptr || *file == '\0') return;
    Json args = Json::parse(body, nullptr, false);
    if (!args.is_object()) return;
    const std::string line = Json{{"command", command}, {"args", std::move(args)}}.dump(
                                 -1, ' ', false, Json::error_handler_t::replace) + "\n";
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }
  static std::vector<std::string> with_fixed_env(const std::filesystem::path& root, std::vector<std::string> env) {
    env.push_back("XDG_DATA_HOME=" + (root / "xdg").string());
    env.push_back("LOCALAPPDATA=" + (root / "local").string());
    // The browsers' profiles stay with the test's folder.
    env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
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
    wait_for_set_up();
  }
  // The launch line comes while the program opens its store and applies what
  // an earlier run left staged in the data folder; its commands are answered
  // only once that is done. Tests read that folder beside the program, so a
  // start counts as ready only from then: one answered command says so.
  void wait_for_set_up() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    (void)client.Post("/ipc/bootstrap", {{"Cookie", cookie_}}, "{}", "application/json");
  }

  Program program_;
  int port_ = 0;
  std::string cookie_;
};

// The PIN of the owner "owner" of the clinics the process tests set up.
inline constexpr const char* kOwnerPin = "97531";

// The argument of setup_create_org for a clinic of these names whose owner
// "owner" signs in with `pin`.
inline Json clinic_setup_input(const std::string& name_ar, const std::string& name_en, const std::string& pin) {
  return {{"orgNameAr", name_ar},
          {"orgNameEn", name_en},
          {"deviceName", "Reception"},
          {"language", "ar"},
          {"timezone", "Africa/Cairo"},
          {"toothNumbering", "fdi"},
          {"weekStart", 6},
          {"weekendDays", {5}},
          {"fileNumberStart", 1},
          {"owner",
           {{"username", "owner"},
            {"displayNameAr", nullptr},
            {"displayNameEn", "Sam"},
            {"secretKind", "pin"},
            {"secret", pin},
            {"preferredLanguage", nullptr}}}};
}

}  // namespace vx::app::testing
