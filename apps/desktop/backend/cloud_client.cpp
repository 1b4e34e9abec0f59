/*
 * Builds a cloud client from an address and a key, trimming both and refusing what is empty or not
 * https.
 */
#include "cloud_client.hpp"

// Build settings: a build for a clinic passes its service's address and key.
#ifndef VX_CLOUD_URL
#define VX_CLOUD_URL ""
#endif
#ifndef VX_CLOUD_KEY
#define VX_CLOUD_KEY ""
#endif

namespace vx::app {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = s.find_first_not_of(kSpace);
  // Without this return, a text of nothing but white space would make substr throw on npos.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<CloudClient> cloud_client_from_settings(std::string_view base_url, std::string_view publishable_key) {
  std::string_view url = trim(base_url);
  const std::string_view key = trim(publishable_key);
  if (url.empty() || key.empty()) return std::nullopt;
  if (!url.starts_with("https://")) return std::nullopt;
  while (url.ends_with('/')) url.remove_suffix(1);
  CloudClient client;
  // The offset cell keeps its default, a new cell at 0; copies of this client share it through the
  // shared_ptr.
  client.settings = CloudSettings{std::string(url), std::string(key)};
  return client;
}

std::optional<CloudClient> built_in_cloud_client() { return cloud_client_from_settings(VX_CLOUD_URL, VX_CLOUD_KEY); }

}  // namespace vx::app
