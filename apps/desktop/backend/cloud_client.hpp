#pragma once
// The client of the clinic's cloud service as the application state holds it:
// the service settings and the clock offset the service's answers correct.
// The state carries one only when the service is configured with an https
// address. Immutable once built but for the offset cell, which is atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::app {

struct CloudSettings {
  std::string base_url;  // https, without a trailing "/"
  std::string publishable_key;
};

struct CloudClient {
  CloudSettings settings;
  std::shared_ptr<std::atomic<std::int64_t>> clock_offset_ms = std::make_shared<std::atomic<std::int64_t>>(0);
};

// Returns the client for the given base URL and publishable key (each trimmed
// of white space), or nothing when either is empty or the URL does not begin
// with "https://". Trailing "/" of the URL are removed.
std::optional<CloudClient> cloud_client_from_settings(std::string_view base_url, std::string_view publishable_key);

// Returns the client of the settings built into the program, or nothing.
std::optional<CloudClient> built_in_cloud_client();

}  // namespace vx::app
