#pragma once
// Someone who can write into a folder a writer saves into, and who swaps a
// node of their own in at each name the writer makes there the moment it
// appears: a watcher thread woken by inotify. The writer's entry is moved
// aside and removed (the writer's descriptor keeps its file), and a link to
// a victim, a FIFO or a folder takes the name. The fixture of the tests that
// hold the rule that no such swap turns a write against anything.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace vx::platform::testing {

enum class SwapKind { Link, Fifo, Folder };

inline const char* swap_kind_name(SwapKind kind) {
  switch (kind) {
    case SwapKind::Link: return "link";
    case SwapKind::Fifo: return "fifo";
    case SwapKind::Folder: return "folder";
  }
  return "?";
}

class NameSwapper {
 public:
  // Watches `folder` from now on; each name that appears there and `take`
  // accepts is swapped for a node of `kind` (a link names `link_target`).
  NameSwapper(std::filesystem::path folder, SwapKind kind, std::filesystem::path link_target,
              std::function<bool(const std::string&)> take)
      : folder_(std::move(folder)), kind_(kind), link_target_(std::move(link_target)), take_(std::move(take)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ready_ = inotify_ >= 0 && stop_ >= 0 && ::inotify_add_watch(inotify_, folder_.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    if (ready_) thread_ = std::thread([this] { watch(); });
  }
  ~NameSwapper() { stop(); }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

  bool ready() const { return ready_; }

  // Ends the watch; what was swapped stays.
  void stop() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    if (inotify_ >= 0) ::close(std::exchange(inotify_, -1));
    if (stop_ >= 0) ::close(std::exchange(stop_, -1));
  }

  // The names whose writer's entry was taken away and replaced.
  std::set<std::string> swapped() const {
    std::lock_guard lock(mutex_);
    return swapped_;
  }

  // What stands in the folder besides `kept` (a file name) and the nodes
  // swapped in, as they were swapped in: what a writer left of its own.
  std::set<std::string> leftovers(const std::string& kept) const {
    const std::set<std::string> planted = swapped();
    std::set<std::string> left;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name == kept) continue;
      if (planted.contains(name) && std::filesystem::symlink_status(it->path()).type() == planted_type()) continue;
      left.insert(name);
    }
    return left;
  }

  // The names swapped whose node is no longer there as it was swapped in:
  // what a writer removed or replaced of someone else's.
  std::set<std::string> planted_gone() const {
    std::set<std::string> gone;
    for (const std::string& name : swapped()) {
      if (std::filesystem::symlink_status(folder_ / name).type() != planted_type()) gone.insert(name);
    }
    return gone;
  }

 private:
  std::filesystem::file_type planted_type() const {
    switch (kind_) {
      case SwapKind::Link: return std::filesystem::file_type::symlink;
      case SwapKind::Fifo: return std::filesystem::file_type::fifo;
      case SwapKind::Folder: return std::filesystem::file_type::directory;
    }
    return std::filesystem::file_type::none;
  }

  static constexpr std::string_view kOwnPrefix = ".swapper-";

  void watch() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        const std::string name(event->name);
        if (name.starts_with(kOwnPrefix) || seen_.contains(name) || !take_(name)) continue;
        seen_.insert(name);
        swap(name);
      }
    }
  }

  void swap(const std::string& name) {
    const std::filesystem::path at = folder_ / name;
    const std::filesystem::path plant = folder_ / (std::string(kOwnPrefix) + "plant-" + name);
    const std::filesystem::path aside = folder_ / (std::string(kOwnPrefix) + "aside-" + name);
    std::error_code ec;
    switch (kind_) {
      case SwapKind::Link: std::filesystem::create_symlink(link_target_, plant, ec); break;
      case SwapKind::Fifo: if (::mkfifo(plant.c_str(), 0600) != 0) return; break;
      case SwapKind::Folder: std::filesystem::create_directory(plant, ec); break;
    }
    if (ec) return;
    // Too late when the writer's entry is gone already: nothing is planted.
    if (::rename(at.c_str(), aside.c_str()) != 0) {
      std::filesystem::remove(plant, ec);
      return;
    }
    const bool planted = ::rename(plant.c_str(), at.c_str()) == 0;
    ::unlink(aside.c_str());
    if (!planted) return;
    std::lock_guard lock(mutex_);
    swapped_.insert(name);
  }

  std::filesystem::path folder_;
  SwapKind kind_;
  std::filesystem::path link_target_;
  std::function<bool(const std::string&)> take_;
  int inotify_ = -1;
  int stop_ = -1;
  bool ready_ = false;
  std::set<std::string> seen_;  // the watcher's own
  mutable std::mutex mutex_;
  std::set<std::string> swapped_;
  std::thread thread_;
};

}  // namespace vx::platform::testing
