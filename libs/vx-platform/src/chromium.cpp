/*
 * Runs a browser as a child process and exchanges JSON messages with it over two socket pairs,
 * each message ended by a NUL byte. launch() forks the child and starts one reader thread, which
 * takes in answers and events, drains standard error and reaps the child. call() files an entry in
 * pending_, sends its message and sleeps on changed_ until the reader fills the entry, the browser
 * exits or time runs out. mutex_ guards pending_, exited_ and ending_, while write_mutex_ covers
 * sending alone. The destructor closes the descriptors after end() has joined the reader.
 */
#include "vx/platform/chromium.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "vx/platform/signal_stack.hpp"

extern char** environ;

namespace vx::platform {

namespace {

// How long an ending browser gets for each step before the next, harder one.
constexpr auto kCloseGrace = std::chrono::seconds(3);
// Of the browser's standard error only the last line is kept, and of a line
// only this much.
constexpr std::size_t kErrorLineBytes = 1000;

// The code is a parameter so that a caller can save errno before its cleanup calls change it.
ChromiumError errno_error(const char* what, int code) {
  return {std::string(what) + ": " + std::strerror(code)};
}

}  // namespace

std::expected<std::unique_ptr<Chromium>, ChromiumError> Chromium::launch(ChromiumOptions options) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed in a threaded process.
  std::vector<std::string> argv_text = {options.executable, "--remote-debugging-pipe"};
  argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change once argv is filled; the same holds
  // for envp and env_text.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Names are compared up to and including the '='. A given LANG=C drops an inherited LANG=en_US
    // but keeps LANGUAGE=en, whose first five characters are LANGU.
    const auto named = [&](const std::string& given) {
      const auto eq = given.find('=');
      return eq != std::string::npos && text.substr(0, eq + 1) == std::string_view(given).substr(0, eq + 1);
    };
    if (std::none_of(options.environment.begin(), options.environment.end(), named)) env_text.emplace_back(text);
  }
  env_text.insert(env_text.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Socket pairs rather than pipes: sending with MSG_NOSIGNAL raises no SIGPIPE
  // when the browser has gone.
  int commands[2];
  int answers[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0) {
    return std::unexpected(errno_error("socketpair", errno));
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers) != 0) {
    const int e = errno;
    ::close(commands[0]);
    ::close(commands[1]);
    return std::unexpected(errno_error("socketpair", e));
  }
  // Its standard error is read, so that a browser that fails can be told
  // about in its own last words.
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    const int e = errno;
    for (int fd : {commands[0], commands[1], answers[0], answers[1]}) ::close(fd);
    return std::unexpected(errno_error("pipe", e));
  }
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  // A failure in the child is not a launch error: it ends with exit code 127, which the reader
  // later hands to on_exit.
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, its death signal would never come; a changed
    // parent id reveals that.
    if (::getppid() != parent) ::_exit(127);
    // Move both ends above 3 and 4 first, so neither dup2 overwrites the other.
    const int in = ::fcntl(commands[1], F_DUPFD, 10);
    const int out = ::fcntl(answers[1], F_DUPFD, 10);
    // Descriptors made by dup2 do not carry close-on-exec, so 3 and 4 stay open across execve.
    if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0) ::_exit(127);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
    }
    ::dup2(errors[1], 2);
    ::close_range(5, ~0U, 0);
    // This comes before execve, so a relative executable path is resolved from the working folder.
    if (!options.working_folder.empty() && ::chdir(options.working_folder.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const int fork_errno = errno;
  // The parent must drop its copies of the child's ends, or the reader would never see end of
  // file.
  if (devnull >= 0) ::close(devnull);
  ::close(commands[1]);
  ::close(answers[1]);
  ::close(errors[1]);
  if (pid < 0) {
    ::close(commands[0]);
    ::close(answers[0]);
    ::close(errors[0]);
    return std::unexpected(errno_error("fork", fork_errno));
  }
  ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
  std::unique_ptr<Chromium> browser(new Chromium(pid, commands[0], answers[0], errors[0], std::move(options)));
  // The raw pointer stays valid when the unique_ptr moves, and the destructor joins this thread
  // before the object goes.
  browser->reader_ = std::thread([raw = browser.get()] {
    ensure_signal_stack();
    raw->read_loop();
  });
  return browser;
}

Chromium::Chromium(pid_t pid, int to_browser, int from_browser, int errors, ChromiumOptions options)
    : pid_(pid), to_browser_(to_browser), from_browser_(from_browser), errors_(errors), options_(std::move(options)) {}

void Chromium::end() {
  // A second caller waits here and then finds nothing left to do. end() must not be called from
  // on_event or on_exit, since both run on the thread it joins.
  std::lock_guard ending(end_mutex_);
  {
    std::lock_guard lock(mutex_);
    // Set before the browser is asked to close, so that the reader does not report a wanted ending
    // through on_exit.
    ending_ = true;
  }
  if (running()) {
    // No pending_ entry is made for this message: what is waited for is the exit, not an answer.
    send_message(R"({"id":0,"method":"Browser.close"})");
    wait_exited(kCloseGrace);
  }
  if (running()) {
    ::kill(pid_, SIGTERM);
    wait_exited(kCloseGrace);
  }
  if (running()) ::kill(pid_, SIGKILL);
  // The reader ends at end of file and reaps the child.
  if (reader_.joinable()) reader_.join();
}

Chromium::~Chromium() {
  end();
  ::close(to_browser_);
  ::close(from_browser_);
  ::close(errors_);
}

// Stays true until the reader has reaped the child, so it can lag a little behind the death of the
// process.
bool Chromium::running() const {
  std::lock_guard lock(mutex_);
  return !exited_;
}

// Takes what the browser's standard error holds now, keeping its last line.
void Chromium::read_errors() {
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(errors_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that all writers are gone; a negative result is usually EAGAIN, meaning that the
    // non-blocking pipe is empty for now.
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        // Blank lines do not replace the last one kept: "a\n\n" leaves "a".
        if (!error_text_.empty()) last_error_line_ = std::move(error_text_);
        error_text_.clear();
      } else if (c != '\r' && error_text_.size() < kErrorLineBytes) {
        error_text_.push_back(c);
      }
    }
  }
}

void Chromium::wait_exited(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return exited_; });
}

bool Chromium::send_message(const std::string& text) {
  // Keeps messages from mixing when send() takes only part of one. It is not mutex_, so the reader
  // can still deliver answers while a sender is blocked.
  std::lock_guard lock(write_mutex_);
  const char* data = text.c_str();
  std::size_t left = text.size() + 1;  // with the terminating NUL
  while (left > 0) {
    const ssize_t n = ::send(to_browser_, data, left, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::expected<nlohmann::json, ChromiumError> Chromium::call(const std::string& method, nlohmann::json params,
                                                            const std::string& session_id,
                                                            std::chrono::milliseconds timeout) {
  auto pending = std::make_shared<Pending>();
  int id;
  {
    std::lock_guard lock(mutex_);
    if (exited_) return std::unexpected(ChromiumError{"the browser has exited"});
    id = next_id_++;
    // Filed before sending, because an answer that found no entry would be dropped.
    pending_[id] = pending;
  }
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  // Invalid UTF-8 in the parameters is replaced instead of making dump() throw.
  if (!send_message(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
    return std::unexpected(ChromiumError{"the browser's pipe is closed"});
  }
  std::unique_lock lock(mutex_);
  const bool answered = changed_.wait_for(lock, timeout, [&] { return pending->done || exited_; });
  // The local shared_ptr keeps the entry alive for the lines below. After a timeout, a late answer
  // finds no entry and is ignored.
  pending_.erase(id);
  // done is tested first, so an answer that came just before the exit still counts.
  if (!pending->done) {
    if (answered) return std::unexpected(ChromiumError{"the browser has exited"});
    return std::unexpected(ChromiumError{method + ": no answer", 0, true});
  }
  if (pending->message.contains("error")) {
    const auto& e = pending->message["error"];
    // An error {"code":-5,"message":"x"} gives the text "method: x" and code -5; one without a
    // string message is shown as its whole JSON, and a missing code becomes 0.
    std::string text = e.is_object() && e.contains("message") && e["message"].is_string()
                           ? e["message"].get<std::string>()
                           : e.dump();
    const int code = e.is_object() && e.contains("code") && e["code"].is_number_integer() ? e["code"].get<int>() : 0;
    return std::unexpected(ChromiumError{method + ": " + text, code});
  }
  if (pending->message.contains("result")) return pending->message["result"];
  return nlohmann::json::object();
}

void Chromium::read_loop() {
  std::string buffer;
  char chunk[65536];
  bool errors_open = true;
  while (true) {
    pollfd fds[2] = {{from_browser_, POLLIN, 0}, {errors_, POLLIN, 0}};
    if (::poll(fds, errors_open ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (errors_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      read_errors();
      // Its end stays readable at end of file: no more polling it then.
      if ((fds[1].revents & POLLIN) == 0) errors_open = false;
    }
    // recv() blocks, so it is called only when poll reported something for this descriptor;
    // otherwise a quiet browser would hold up the reading of its errors.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::recv(from_browser_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // One read may hold several messages or part of one. With "A\0B\0C", start moves from 0 to 2
    // to 4, and "C" stays in the buffer for the next read.
    for (std::size_t nul; (nul = buffer.find('\0', start)) != std::string::npos; start = nul + 1) {
      nlohmann::json message = nlohmann::json::parse(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                                                     buffer.begin() + static_cast<std::ptrdiff_t>(nul), nullptr, false);
      if (message.is_discarded() || !message.is_object()) continue;
      if (message.contains("id") && message["id"].is_number_integer()) {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(message["id"].get<int>());
        if (it != pending_.end()) {
          it->second->message = std::move(message);
          it->second->done = true;
          // All callers share changed_, so waking just one could wake the wrong one.
          changed_.notify_all();
        }
      } else if (options_.on_event) {
        // Runs on the reader thread without mutex_ held. A call() made in here could not get its
        // answer, as this same thread has to deliver it.
        options_.on_event(message);
      }
    }
    buffer.erase(0, start);
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  read_errors();
  // A last line without its line end counts as well.
  if (!error_text_.empty()) last_error_line_ = std::move(error_text_);
  bool notify;
  {
    std::lock_guard lock(mutex_);
    exited_ = true;
    // ending_ is read under the lock, but on_exit runs after its release, so the callback can use
    // methods that take mutex_.
    notify = !ending_;
    changed_.notify_all();
  }
  // status is the raw value from waitpid, not the exit code: exit code 127 arrives as 127 * 256 =
  // 32512.
  if (notify && options_.on_exit) options_.on_exit(ChromiumExit{status, std::move(last_error_line_)});
}

}  // namespace vx::platform
