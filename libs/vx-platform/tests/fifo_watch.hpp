#pragma once
// A FIFO with a writer waiting at its other end, so that a reader that opens
// it is never stuck, and a watch on its opens: the kernel notes a reader's
// open before that open returns, so once the code under test has answered,
// the note is there or never will be, however busy the machine. The writer's
// own open completes only after a reader came, so it adds no note alone.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace vx::platform::testing {

class FifoWatch {
 public:
  // Makes the FIFO at `path`, starts watching its opens, then starts its writer.
  explicit FifoWatch(std::filesystem::path path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (!made_) return;
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || ::inotify_add_watch(watch_, path_.c_str(), IN_OPEN) < 0) {
      made_ = false;
      return;
    }
    writer_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    });
  }
  ~FifoWatch() {
    if (writer_.joinable()) {
      // Lets a writer still waiting through, so its thread ends.
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writer_.join();
      if (fd >= 0) ::close(fd);
    }
    if (watch_ >= 0) ::close(watch_);
  }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }
  // Whether anyone has opened the FIFO so far (a reader, and the writer it let through).
  bool opened_by_a_reader() {
    alignas(inotify_event) char buffer[4096];
    while (true) {
      const ssize_t n = ::read(watch_, buffer, sizeof buffer);
      if (n <= 0) return opened_;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        opened_ = opened_ || (event->mask & IN_OPEN) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  std::filesystem::path path_;
  bool made_ = false;
  int watch_ = -1;
  bool opened_ = false;
  std::thread writer_;
};

}  // namespace vx::platform::testing
