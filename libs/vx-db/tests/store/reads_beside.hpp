#pragma once
// A read looped on a thread of its own while a long read of the whole store
// (an export) runs, to show whether the clinic's other reads are answered
// meanwhile: the long read's progress, called in the middle of its work,
// asks for a few more reads to complete from that moment. No clock decides
// the outcome: a read that is answered completes at once, and one held
// behind the long read never does, so the wait's limit only keeps a broken
// store from hanging the test.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vx::db::testing {

class ReadsBeside {
 public:
  // `read` is one read of the clinic's; false when it failed.
  explicit ReadsBeside(std::function<bool()> read) : read_(std::move(read)), thread_([this] { loop(); }) {}
  ~ReadsBeside() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    thread_.join();
  }
  ReadsBeside(const ReadsBeside&) = delete;
  ReadsBeside& operator=(const ReadsBeside&) = delete;

  // Waits for `count` more reads to complete; false when they did not.
  bool answered_meanwhile(int count = 3) {
    std::unique_lock lock(mu_);
    const long target = done_ + count;
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return done_ >= target; });
  }
  // False once a read failed.
  bool all_read() {
    std::lock_guard lock(mu_);
    return !failed_;
  }

 private:
  void loop() {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stop_) return;
      }
      const bool ok = read_();
      {
        std::lock_guard lock(mu_);
        ++done_;
        if (!ok) failed_ = true;
      }
      cv_.notify_all();
      std::this_thread::yield();
    }
  }

  std::function<bool()> read_;
  std::mutex mu_;
  std::condition_variable cv_;
  long done_ = 0;
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vx::db::testing
