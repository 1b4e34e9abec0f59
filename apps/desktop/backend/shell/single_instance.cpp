#include "shell/single_instance.hpp"
#include "vx/platform/signal_stack.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace vx::app {

namespace {

// A first instance that is still starting may not listen yet; a second
// launch keeps trying this long before it gives up.
constexpr auto kHandOverPatience = std::chrono::seconds(3);
// Longest hand-over message accepted (a command line and a folder).
constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kIoTimeoutSeconds = 2;
// How long a later launch waits for the first instance's answer: longer than
// the first gives its window to come forward (app/lifecycle's focus wait).
constexpr int kAnswerTimeoutSeconds = 15;
// The first instance's answers.
constexpr std::string_view kTaken = "ok";
constexpr std::string_view kWindowSilent = "unanswered";

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void set_io_timeout(int fd, int receive_seconds = kIoTimeoutSeconds) {
  timeval sending{kIoTimeoutSeconds, 0};
  timeval receiving{receive_seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiving, sizeof receiving);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sending, sizeof sending);
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What came before the end of the stream (or `limit` bytes), and whether the
// read ran out of time instead.
struct Received {
  std::string text;
  bool timed_out = false;
};

Received read_until_eof(int fd, std::size_t limit) {
  Received got;
  char buffer[4096];
  while (got.text.size() < limit) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) got.timed_out = true;
    if (n <= 0) break;
    got.text.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// What a later launch met on the socket.
enum class HandOver {
  Taken,       // the running instance took the launch
  Nobody,      // nobody listens (yet)
  Unanswered,  // the instance, or its window, does not answer
};

// Hands `launch` to whoever listens on `socket_path`; an error for anything
// but the three outcomes.
std::expected<HandOver, std::string> try_hand_over(const std::filesystem::path& socket_path, const SecondLaunch& launch) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return std::unexpected(std::string("single-instance socket path too long"));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text("socket"));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == ENOENT || e == ECONNREFUSED) return HandOver::Nobody;
    errno = e;
    return std::unexpected(errno_text("connect"));
  }
  set_io_timeout(fd, kAnswerTimeoutSeconds);
  const nlohmann::json message = {{"argv", launch.argv}, {"cwd", launch.cwd}};
  const bool sent = write_all(fd, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  ::shutdown(fd, SHUT_WR);
  const Received answer = sent ? read_until_eof(fd, 16) : Received{};
  ::close(fd);
  if (answer.text == kTaken) return HandOver::Taken;
  if (answer.timed_out || answer.text == kWindowSilent) return HandOver::Unanswered;
  // An instance that closes without an answer is ending: it lets go of the
  // lock soon, and the launch looks again.
  return HandOver::Nobody;
}

// The lock file's descriptor, locked, or -1 while another instance holds
// it. An ending instance removes the file while it still holds its lock: a
// launch that opened the file before that and locked it after holds a lock
// nobody else can see, so it looks again.
std::expected<int, std::string> take_lock(const std::filesystem::path& lock_path) {
  while (true) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_text("single-instance lock"));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return -1;
      errno = e;
      return std::unexpected(errno_text("flock"));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
}

}  // namespace

std::filesystem::path SingleInstance::socket_path(const std::string& identifier,
                                                   const std::filesystem::path& data_folder) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(data_folder, ec);
  if (ec) absolute = std::filesystem::absolute(data_folder, ec);
  // The user is part of the key: the guard's scope is one user's session.
  const std::string key = identifier + '\0' + std::to_string(::getuid()) + '\0' + absolute.string();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, digest, 8);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path dir = runtime != nullptr && runtime[0] == '/' ? std::filesystem::path(runtime) : absolute;
  return dir / (identifier + "-" + hex + ".sock");
}

std::expected<SingleInstance::Acquired, std::string> SingleInstance::acquire(const std::string& identifier, const std::filesystem::path& data_folder,
                        const SecondLaunch& launch, Callback on_second_launch) {
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium unavailable"));
  const std::filesystem::path sock = socket_path(identifier, data_folder);
  std::error_code ec;
  std::filesystem::create_directories(sock.parent_path(), ec);
  const std::filesystem::path lock_path = sock.string() + ".lock";

  // Until this launch holds the lock or has handed over: an instance that
  // is ending lets go of both in the meantime.
  const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
  int lock_fd = -1;
  while (true) {
    auto held = take_lock(lock_path);
    if (!held) return std::unexpected(held.error());
    if (*held >= 0) {
      lock_fd = *held;
      break;
    }
    auto handed = try_hand_over(sock, launch);
    if (!handed) return std::unexpected(handed.error());
    if (*handed == HandOver::Taken) return HandedOver{};
    if (*handed == HandOver::Unanswered) return Unanswered{};
    // Held, and nobody listening all this while: an instance stuck before it listens.
    if (std::chrono::steady_clock::now() >= deadline) return Unanswered{};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // We hold the lock, so a socket file left here belongs to a dead instance.
  sockaddr_un addr{};
  if (!fill_address(sock, addr)) {
    ::close(lock_fd);
    return std::unexpected(std::string("single-instance socket path too long"));
  }
  ::unlink(sock.c_str());
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    std::string text = errno_text("single-instance socket");
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return std::unexpected(text);
  }
  return std::unique_ptr<SingleInstance>(
      new SingleInstance(sock, lock_path, lock_fd, listen_fd, std::move(on_second_launch)));
}

SingleInstance::SingleInstance(std::filesystem::path socket_path, std::filesystem::path lock_path, int lock_fd,
                               int listen_fd, Callback callback)
    : socket_path_(std::move(socket_path)),
      lock_path_(std::move(lock_path)),
      lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC)),
      callback_(std::move(callback)) {
  thread_ = std::thread([this] {
    vx::platform::ensure_signal_stack();
    serve();
  });
}

SingleInstance::~SingleInstance() {
  const std::uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0) {
    // Without the wake-up the thread would never end; closing the socket ends poll too.
    ::shutdown(listen_fd_, SHUT_RDWR);
  }
  thread_.join();
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(wake_fd_);
  // Removed while still held (take_lock), then released.
  ::unlink(lock_path_.c_str());
  ::close(lock_fd_);
}

void SingleInstance::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    const bool same_user =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
    set_io_timeout(fd);
    const std::string text = same_user ? read_until_eof(fd, kMaxMessage).text : std::string();
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    SecondLaunch launch;
    bool ok = same_user && message.is_object();
    if (ok) {
      try {
        launch.argv = message.at("argv").get<std::vector<std::string>>();
        launch.cwd = message.at("cwd").get<std::string>();
      } catch (const nlohmann::json::exception&) {
        ok = false;
      }
    }
    // The launch waits for the answer: it says so itself when the window
    // it was to bring forward does not answer.
    const bool taken = ok && (!callback_ || callback_(std::move(launch)));
    if (ok) write_all(fd, taken ? kTaken : kWindowSilent);
    ::close(fd);
  }
}

}  // namespace vx::app
