#pragma once
// Test helpers: an App around the carried table, and replies caught in memory.

#include <chrono>
#include <future>
#include <memory>

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/assets.hpp"

namespace vx::app::testing {

inline std::unique_ptr<App> make_app(const CarriedAssets& assets = CarriedAssets::embedded()) {
  auto context = build_app_context(assets);
  if (!context) return nullptr;
  return std::make_unique<App>(std::move(*context), 2, 4);
}

// A reply whose answer can be awaited.
struct CaughtReply {
  std::shared_ptr<std::promise<ReplyBody>> promise = std::make_shared<std::promise<ReplyBody>>();
  std::future<ReplyBody> future = promise->get_future();

  Reply reply() {
    return Reply([p = promise](ReplyBody body) { p->set_value(std::move(body)); });
  }
  // Waits for the answer; a test that hangs here has lost an answer. A hang
  // guard only: secret hashing on a loaded two-core machine can take long.
  ReplyBody get() {
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return {ReplyBody::Kind::Bridge, "<no answer>"};
    return future.get();
  }
};

}  // namespace vx::app::testing
