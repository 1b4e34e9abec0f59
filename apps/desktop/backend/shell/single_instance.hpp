#pragma once
// The single-instance guard: one running program per data folder. The first
// launch holds a lock file and listens on a Unix socket whose name derives
// from the data folder's absolute path, so installations with different data
// folders never meet. A later launch hands its command line and current folder
// over that socket and ends once the first has raised its window; the first
// is told through its callback, whose answer the later launch waits for. A
// later launch that meets an instance whose window does not answer (or one
// that does not answer at all) is told so, and can say so rather than open
// nothing. An instance that ends leaves neither file behind.
// Thread-safe; the callback runs on the guard's own thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace vx::app {

struct SecondLaunch {
  std::vector<std::string> argv;
  std::string cwd;
};

class SingleInstance {
 public:
  // Takes a later launch; false when the window it was to bring forward
  // does not answer.
  using Callback = std::function<bool(SecondLaunch)>;

  // This launch was handed over to the running instance, which took it.
  struct HandedOver {};
  // An instance runs on the data folder, but its window (or the instance
  // itself) does not answer.
  struct Unanswered {};
  using Acquired = std::variant<std::unique_ptr<SingleInstance>, HandedOver, Unanswered>;

  // Becomes the data folder's first instance (the guard), or hands `launch`
  // over to the instance that runs. Fails when neither is possible.
  static std::expected<Acquired, std::string> acquire(
      const std::string& identifier, const std::filesystem::path& data_folder, const SecondLaunch& launch,
      Callback on_second_launch);

  // Returns the socket path used for `data_folder`: in $XDG_RUNTIME_DIR when
  // set, else in the data folder itself.
  static std::filesystem::path socket_path(const std::string& identifier, const std::filesystem::path& data_folder);

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // Stops listening, removes the socket and the lock file, and releases the lock.
  ~SingleInstance();

 private:
  SingleInstance(std::filesystem::path socket_path, std::filesystem::path lock_path, int lock_fd, int listen_fd,
                 Callback callback);
  void serve();

  std::filesystem::path socket_path_;
  std::filesystem::path lock_path_;
  int lock_fd_;
  int listen_fd_;
  int wake_fd_;
  Callback callback_;
  std::thread thread_;
};

}  // namespace vx::app
