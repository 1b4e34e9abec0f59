/*
 * Fans each event out to per-subscription queues that readers drain by blocking in `next`. The
 * hub's mutex is taken before a subscription's, while readers take only their own, so the two
 * orders cannot deadlock. Events queued before `close` can still be read.
 */
#include "app/event_hub.hpp"

#include <algorithm>

namespace vx::app {

std::optional<NativeEvent> EventHub::Subscription::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [this] { return !queue_.empty() || closed_; });
  if (queue_.empty()) return std::nullopt;
  NativeEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(mutex_);
  // True only once the queue is drained, so a reader that loops until this holds loses no event.
  return closed_ && queue_.empty();
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
  if (closed_) {
    // Born closed, so its first `next` returns at once instead of waiting out the timeout.
    subscription->closed_ = true;
  } else {
    subscriptions_.push_back(subscription);
  }
  return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard lock(mutex_);
  std::erase(subscriptions_, subscription);
}

void EventHub::emit(const std::string& name, const nlohmann::ordered_json& payload) {
  NativeEvent event{name, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
  std::lock_guard lock(mutex_);
  for (const auto& s : subscriptions_) {
    std::lock_guard inner(s->mutex_);
    // A full queue loses its oldest event: with 1024 waiting, the first goes and the new one is
    // added.
    if (s->queue_.size() >= kMaxQueued) s->queue_.pop_front();
    s->queue_.push_back(event);
    s->ready_.notify_one();
  }
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& s : subscriptions_) {
    std::lock_guard inner(s->mutex_);
    s->closed_ = true;
    s->ready_.notify_all();
  }
  subscriptions_.clear();
}

}  // namespace vx::app
