#pragma once
// The one cloud client of the process: the service's settings, the shared
// transport, the shared clock and the clock offset the service's answers
// teach. Copies share the transport, the clock and the offset cell; the
// client is used from many threads at once, the offset read and written
// atomically without a lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vx/cloud/error.hpp"
#include "vx/platform/clock.hpp"
#include "vx/platform/http_message.hpp"

namespace vx::cloud {

struct CloudSettings {
  std::string base_url;  // begins "https://"
  std::string publishable_key;  // sent as "apikey" on account requests
};

struct CloudClient {
  CloudSettings settings;
  std::shared_ptr<vx::platform::Transport> transport;
  // Milliseconds added to the clock when a signed call is stamped; never stored.
  std::shared_ptr<std::atomic<std::int64_t>> clock_offset_ms;
  std::shared_ptr<const vx::platform::Clock> clock;  // Unix milliseconds
};

// The settings when both texts, trimmed of white space, are non-empty and the
// address begins with "https://"; nothing otherwise.
std::optional<CloudSettings> cloud_settings_from(std::string_view base_url, std::string_view publishable_key);

// A client with the offset 0 and the program's clock (`now_unix_ms`).
CloudClient cloud_client_new(CloudSettings settings, std::shared_ptr<vx::platform::Transport> transport);

// The base address without its trailing "/", followed by `path`.
std::string service_url(const CloudSettings& settings, std::string_view path);

// Sends one request through the client's transport; a transport failure
// becomes Offline or Protocol. Failures are logged by `what` (a function or
// account path, never a secret).
CloudResult<vx::platform::HttpResponse> cloud_send(const CloudClient& client, const vx::platform::HttpRequest& request,
                                                   std::string_view what);

}  // namespace vx::cloud
