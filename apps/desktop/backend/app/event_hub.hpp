#pragma once
// EventHub carries the native events (data-changed, backup-status, ...) to
// every open event stream of the interface. Each stream holds a subscription
// with its own queue; an event emitted while nobody listens is dropped, as a
// web view that is not listening misses it. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vx::app {

struct NativeEvent {
  std::string name;
  std::string data;  // the payload as JSON text
};

class EventHub {
 public:
  class Subscription {
   public:
    // Waits up to `timeout` for the next event. Gives nothing on timeout;
    // `closed()` tells a closed hub from a quiet one.
    std::optional<NativeEvent> next(std::chrono::milliseconds timeout);
    bool closed() const;

   private:
    friend class EventHub;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<NativeEvent> queue_;
    bool closed_ = false;
  };

  // Returns a new subscription; it receives the events emitted from now on.
  std::shared_ptr<Subscription> subscribe();
  // Ends a subscription (its stream has gone).
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);
  // Queues the event for every subscription. The payload's members go out in
  // the order they were written: some events have a fixed member order.
  void emit(const std::string& name, const nlohmann::ordered_json& payload);
  // Ends every subscription, now and for subscriptions made later.
  void close();

 private:
  // A stream that stops reading must not grow its queue without bound.
  static constexpr std::size_t kMaxQueued = 1024;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
  bool closed_ = false;
};

}  // namespace vx::app
