/*
 * Chooses the cloud service, its key and the doctors' page from build settings and environment
 * variables, and opens the client. cloud_start only merges the sources; start_cloud_client then
 * validates the result and sets up the transport, so a value from the environment passes the same
 * checks as a built-in one. The built_in functions are the ones that read the process's
 * environment, which leaves the others working purely on their arguments.
 */
#include "cloud/cloud_client.hpp"

#include <algorithm>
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
#ifndef VX_DOCTORS_PAGE_URL
#define VX_DOCTORS_PAGE_URL "https://doctors.quillora.app"
#endif

namespace vx::app {

CloudStart cloud_start(std::string_view build_url, std::string_view build_key, const char* env_url,
                       const char* env_key, const char* env_ca) {
  CloudStart start{std::string(build_url), std::string(build_key), std::nullopt};
  // Address and key are replaced as a pair: with only one variable set, both build values stay, so
  // an address is never combined with the key of another source. A variable set to an empty text
  // still counts as set here.
  if (env_url != nullptr && env_key != nullptr) {
    start.base_url = env_url;
    start.publishable_key = env_key;
  }
  if (env_ca != nullptr && *env_ca != '\0') start.ca_file = std::filesystem::path(env_ca);
  return start;
}

std::optional<CloudClient> start_cloud_client(const CloudStart& start) {
  // The settings are checked first, so an unconfigured build opens no HTTP session and logs no
  // warning.
  auto settings = vx::cloud::cloud_settings_from(start.base_url, start.publishable_key);
  if (!settings) return std::nullopt;
  auto transport = vx::platform::open_http_session(vx::platform::HttpSessionOptions{start.ca_file});
  if (!transport) {
    vx::diag::log_write(vx::diag::LogLevel::Warn, "cloud", transport.error());
    return std::nullopt;
  }
  return vx::cloud::cloud_client_new(std::move(*settings), std::move(*transport));
}

namespace {

// Plain ASCII ranges keep the answer independent of the locale and refuse every non-ASCII byte.
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "https://" and a host of letters, digits, dots and hyphens (neither first
// nor last), with an optional port: the build setting's own rule.
bool https_origin(std::string_view url) {
  if (!url.starts_with("https://")) return false;
  std::string_view host = url.substr(8);
  const auto colon = host.find(':');
  // For a rest of "host:8443" the port is "8443" and the host "host". A path, query or fragment
  // needs no test of its own: its "/", "?" or "#" fails the digit check after a colon, or the
  // character check in the host.
  if (colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    host = host.substr(0, colon);
  }
  // The empty test must come first, since front() and back() are undefined on an empty view.
  if (host.empty() || !alnum(host.front()) || !alnum(host.back())) return false;
  return std::all_of(host.begin(), host.end(), [](char c) { return alnum(c) || c == '.' || c == '-'; });
}

}  // namespace

std::string doctors_page_from(std::string_view build_page, const char* env_page) {
  // A value that fails the rule is passed over without a report, and the build's page is used as
  // it stands.
  if (env_page != nullptr && https_origin(env_page)) return env_page;
  return std::string(build_page);
}

std::string built_in_doctors_page() {
  return doctors_page_from(VX_DOCTORS_PAGE_URL, std::getenv("QUILLORA_DOCTORS_PAGE_URL"));
}

std::optional<CloudClient> built_in_cloud_client() {
  return start_cloud_client(cloud_start(VX_CLOUD_URL, VX_CLOUD_KEY, std::getenv("QUILLORA_CLOUD_URL"),
                                        std::getenv("QUILLORA_CLOUD_KEY"), std::getenv("QUILLORA_CLOUD_CA")));
}

}  // namespace vx::app
