#include "request_bounds.hpp"

#include <algorithm>
#include <string_view>

#include "relay.hpp"

namespace vx::cloudsvc {

std::size_t body_bound(const Config& config, const Call& call, std::int64_t now_ms) {
  const std::size_t upload = std::min(kUploadBody, static_cast<std::size_t>(config.upload_max_mib) << 20);
  constexpr std::string_view kFunctions = "/functions/v1/";
  if (call.path.starts_with("/__storage/")) {
    // Only an address the service signed for a PUT, and not yet expired, carries an object.
    if (call.method != "PUT") return kSmallBody;
    return signed_storage(config, call, now_ms) ? upload : kSmallBody;
  }
  if (!call.path.starts_with(kFunctions) || call.method != "POST" || call.header("x-vx-auth").empty()) return kSmallBody;
  // The signature covers the body, so it is checked once the body is in
  // (what the header alone shows is checked before a large body is read):
  // a signed call's bound is what its function can need.
  const std::string_view name = std::string_view(call.path).substr(kFunctions.size());
  if (name == "sync-push" && call.header("content-type") == "application/octet-stream") return upload;
  if (name == "digest-publish") return upload;
  if (name == "diag-report") return kReportBody;
  return kSignedCallBody;
}

}  // namespace vx::cloudsvc
