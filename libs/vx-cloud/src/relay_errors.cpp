#include "vx/cloud/relay_errors.hpp"

#include <chrono>
#include <string_view>

namespace vx::cloud {

namespace {

using vx::sync::SyncError;

constexpr std::chrono::seconds kStorageGetTimeout{120};
constexpr std::chrono::seconds kStoragePutTimeout{300};
constexpr std::size_t kMaxFieldLength = 39;
constexpr const char* kCertificateUntrusted = "cloud_certificate_untrusted";

// A field name the relay may echo into a refusal: short ASCII letters,
// digits and underscores only, so nothing else rides along in the text.
bool plain_field(std::string_view field) {
  if (field.size() > kMaxFieldLength) return false;
  for (char c : field) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

SyncError storage_unreachable(const vx::platform::TransportError& error) {
  if (error.kind == vx::platform::TransportError::Kind::Untrusted) {
    return relay_error_from_answer(cloud_error_from_transport(error));
  }
  if (error.kind == vx::platform::TransportError::Kind::Unreachable) {
    return SyncError::offline("could not reach the server: " + error.message);
  }
  return SyncError::offline(error.message);
}

bool mentions_duplicate(const std::vector<std::uint8_t>& body) {
  // Both marks are ASCII, so looking in the raw bytes finds what a lossy
  // UTF-8 reading would.
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  return text.find("Duplicate") != std::string_view::npos || text.find("already exists") != std::string_view::npos;
}

}  // namespace

SyncError relay_error_from_answer(const CloudError& error) {
  // Trying again will not help a certificate this computer does not trust.
  if (error.kind == CloudError::Kind::Untrusted) return SyncError::code(kCertificateUntrusted);
  if (error.kind != CloudError::Kind::Service) return SyncError::offline(error.message);
  const std::string with_status = error.code + " (" + std::to_string(error.status) + ")";
  if (error.code == "internal" || error.code == "rate_limited" || error.status >= 500) {
    return SyncError::offline(with_status);
  }
  // A computer the owner revoked, or one never introduced to the service (a
  // clinic's computer joined by file whose owner never signed in on it):
  // each has a code that says what happened, not a bare refusal.
  if (error.code == "device_revoked") return SyncError::code("cloud_device_revoked");
  if (error.code == "unknown_device") return SyncError::code("cloud_device_not_introduced");
  if (error.code == "bad_request" && error.body.is_object()) {
    auto field = error.body.find("field");
    if (field != error.body.end() && field->is_string() && plain_field(field->get_ref<const std::string&>())) {
      return SyncError::refused("bad_request:" + field->get<std::string>());
    }
  }
  return SyncError::refused(error.code);
}

vx::sync::RelayResult<std::vector<std::uint8_t>> relay_storage_get(vx::platform::Transport& transport,
                                                                   const std::string& url) {
  vx::platform::HttpRequest request("GET", url);
  request.timeout = kStorageGetTimeout;
  auto response = transport.send(request);
  if (!response) return std::unexpected(storage_unreachable(response.error()));
  const std::uint16_t status = response->status;
  if (status == 200) return std::move(response->body);
  if (status == 404) return std::unexpected(SyncError::refused("not_found"));
  const std::string text = "storage " + std::to_string(status);
  if (status >= 500) return std::unexpected(SyncError::offline(text));
  return std::unexpected(SyncError::refused(text));
}

vx::sync::RelayResult<void> relay_storage_put(vx::platform::Transport& transport, const std::string& url,
                                              std::span<const std::uint8_t> bytes) {
  vx::platform::HttpRequest request("PUT", url);
  request.add_header("content-type", "application/octet-stream");
  request.add_header("cache-control", "max-age=3600");
  request.body.assign(bytes.begin(), bytes.end());
  request.timeout = kStoragePutTimeout;
  auto response = transport.send(request);
  if (!response) return std::unexpected(storage_unreachable(response.error()));
  const std::uint16_t status = response->status;
  if (status == 200 || status == 201) return {};
  if ((status == 400 || status == 409) && mentions_duplicate(response->body)) return {};
  if (status >= 500) return std::unexpected(SyncError::offline("storage " + std::to_string(status)));
  return std::unexpected(SyncError::refused("storage upload " + std::to_string(status)));
}

}  // namespace vx::cloud
