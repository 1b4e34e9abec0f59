#pragma once
// Test support for pulls under a control: a timer moved by hand, whose
// one-second waits return at once, and a control that keeps every progress
// record it is given.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vx/sync/pull_pipeline.hpp"

namespace vx::sync::testing {

// A timer that never sleeps: each wait moves it on by one second.
class HandTimer final : public PullTimer {
 public:
  std::chrono::steady_clock::time_point now() const override { return start_ + std::chrono::milliseconds(ms_.load()); }
  void wait_one_second(const std::function<bool()>&) override {
    ms_ += 1000;
    waits_ += 1;
  }
  void advance(std::int64_t ms) { ms_ += ms; }
  int waits() const { return waits_.load(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> ms_{0};
  std::atomic<int> waits_{0};
};

// A control whose callback keeps every record it is given.
struct Recorder {
  std::shared_ptr<HandTimer> timer = std::make_shared<HandTimer>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::mutex mu;
  std::vector<PullProgress> seen;
  std::function<void(const PullProgress&)> also;
  PullControl control;

  Recorder() {
    control.callback = [this](const PullProgress& p) {
      {
        std::lock_guard lock(mu);
        seen.push_back(p);
      }
      if (also) also(p);
    };
    control.cancel = cancel;
    control.timer = timer;
  }
  // "phase" or "phase n" per record, in order.
  std::vector<std::string> phases() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const PullProgress& p : seen)
      out.push_back(p.phase + (p.retry_in_s ? " " + std::to_string(*p.retry_in_s) : ""));
    return out;
  }
};

}  // namespace vx::sync::testing
