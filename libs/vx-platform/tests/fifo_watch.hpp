#pragma once
// A FIFO with a writer waiting at its other end: the writer gets through its
// open only once someone opens the FIFO for reading, which is how a test
// sees whether a reader opened the FIFO at all.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace vx::platform::testing {

class FifoWatch {
 public:
  // Makes the FIFO at `path` and starts its writer.
  explicit FifoWatch(std::filesystem::path path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (!made_) return;
    writer_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      opened_ = true;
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
  }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }
  // Whether a reader has opened the FIFO, after a moment for the writer to wake.
  bool opened_by_a_reader() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return opened_;
  }

 private:
  std::filesystem::path path_;
  bool made_ = false;
  std::atomic<bool> opened_{false};
  std::thread writer_;
};

}  // namespace vx::platform::testing
