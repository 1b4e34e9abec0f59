#include "cloud/cloud_client.hpp"

#include <cstdlib>

#include "vx/diag/log.hpp"
#include "vx/platform/http_client.hpp"

// Build settings: a build for a clinic passes its service's address and key.
#ifndef VX_CLOUD_URL
#define VX_CLOUD_URL ""
#endif
#ifndef VX_CLOUD_KEY
#define VX_CLOUD_KEY ""
#endif

namespace vx::app {

CloudStart cloud_start(std::string_view build_url, std::string_view build_key, const char* env_url,
                       const char* env_key, const char* env_ca) {
  CloudStart start{std::string(build_url), std::string(build_key), std::nullopt};
  if (env_url != nullptr && env_key != nullptr) {
    start.base_url = env_url;
    start.publishable_key = env_key;
  }
  if (env_ca != nullptr && *env_ca != '\0') start.ca_file = std::filesystem::path(env_ca);
  return start;
}

std::optional<CloudClient> start_cloud_client(const CloudStart& start) {
  auto settings = vx::cloud::cloud_settings_from(start.base_url, start.publishable_key);
  if (!settings) return std::nullopt;
  auto transport = vx::platform::open_http_session(vx::platform::HttpSessionOptions{start.ca_file});
  if (!transport) {
    vx::diag::log_write(vx::diag::LogLevel::Warn, "cloud", transport.error());
    return std::nullopt;
  }
  return vx::cloud::cloud_client_new(std::move(*settings), std::move(*transport));
}

std::optional<CloudClient> built_in_cloud_client() {
  return start_cloud_client(cloud_start(VX_CLOUD_URL, VX_CLOUD_KEY, std::getenv("QUILLORA_CLOUD_URL"),
                                        std::getenv("QUILLORA_CLOUD_KEY"), std::getenv("QUILLORA_CLOUD_CA")));
}

}  // namespace vx::app
