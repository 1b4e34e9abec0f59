#include "vx/cloud/client.hpp"

#include "vx/diag/log.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::cloud {

std::optional<CloudSettings> cloud_settings_from(std::string_view base_url, std::string_view publishable_key) {
  const std::string_view url = vx::db::trim_white_space(base_url);
  const std::string_view key = vx::db::trim_white_space(publishable_key);
  if (url.empty() || key.empty() || !url.starts_with("https://")) return std::nullopt;
  return CloudSettings{std::string(url), std::string(key)};
}

// The atomic starts at 0 and is held through a shared pointer, so copies of the client work on the
// same counter.
CloudClient cloud_client_new(CloudSettings settings, std::shared_ptr<vx::platform::Transport> transport) {
  return CloudClient{std::move(settings), std::move(transport), std::make_shared<std::atomic<std::int64_t>>(0),
                     std::make_shared<vx::platform::UnixClock>(vx::platform::system_clock())};
}

// The path must bring its own leading slash, since none is added: a base ending in "//" joined
// with "/rest" keeps one slash.
std::string service_url(const CloudSettings& settings, std::string_view path) {
  std::string_view base = settings.base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string url(base);
  url += path;
  return url;
}

CloudResult<vx::platform::HttpResponse> cloud_send(const CloudClient& client, const vx::platform::HttpRequest& request,
                                                   std::string_view what) {
  auto response = client.transport->send(request);
  if (!response) {
    vx::diag::log_write(vx::diag::LogLevel::Warn, "cloud",
                        std::string(what) + " failed: " + response.error().message);
    return std::unexpected(cloud_error_from_transport(response.error()));
  }
  // The log line gets the status and the caller's label, not the body.
  if (response->status < 200 || response->status > 299) {
    vx::diag::log_write(vx::diag::LogLevel::Info, "cloud",
                        std::string(what) + " answered status=" + std::to_string(response->status));
  }
  return std::move(*response);
}

}  // namespace vx::cloud
